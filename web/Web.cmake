# The browser build (the `web` preset, emscripten's toolchain): the same engine, platform services,
# game and scenes as the native programs, with the browser's driver of web/ in place of the window
# program, on the libraries scripts/web-deps.sh builds from Debian's source packages. What the page
# ships besides the code (the painted art, the balance tables, the sound clips, the font) is made
# natively by a host build of this source tree and packed into one data file.
# Included from CMakeLists.txt when the compiler is emscripten's; defines no native target.

set(BRINEHULK_WEB_DEPS ${CMAKE_SOURCE_DIR}/build/web-deps/prefix CACHE PATH
  "Where scripts/web-deps.sh installed the browser's libraries")
set(BRINEHULK_HOST_PRESET release CACHE STRING
  "The native preset whose build makes the page's data (the painted art and the sound clips)")
if(NOT EXISTS ${BRINEHULK_WEB_DEPS}/lib/libSDL2.a OR NOT EXISTS ${BRINEHULK_WEB_DEPS}/lib/libcrypto.a)
  message(FATAL_ERROR "the browser's libraries are missing in ${BRINEHULK_WEB_DEPS}: run scripts/web-deps.sh")
endif()

add_library(brinehulk_web_deps INTERFACE)
target_include_directories(brinehulk_web_deps SYSTEM INTERFACE
  ${BRINEHULK_WEB_DEPS}/include ${BRINEHULK_WEB_DEPS}/include/SDL2)
target_link_libraries(brinehulk_web_deps INTERFACE
  ${BRINEHULK_WEB_DEPS}/lib/libSDL2_mixer.a ${BRINEHULK_WEB_DEPS}/lib/libSDL2_ttf.a
  ${BRINEHULK_WEB_DEPS}/lib/libfreetype.a ${BRINEHULK_WEB_DEPS}/lib/libSDL2.a
  ${BRINEHULK_WEB_DEPS}/lib/libsqlite3.a ${BRINEHULK_WEB_DEPS}/lib/libutf8proc.a
  ${BRINEHULK_WEB_DEPS}/lib/libcrypto.a)
# The browser's standard library lacks <coroutine> and the floating-point <charconv>: small
# stand-ins come first on the path; and emscripten's PAGE_SIZE macro is taken back.
target_include_directories(brinehulk_web_deps SYSTEM BEFORE INTERFACE ${CMAKE_SOURCE_DIR}/web/compat)
target_compile_options(brinehulk_web_deps INTERFACE -include ${CMAKE_SOURCE_DIR}/web/compat/Prelude.h
  -DUTF8PROC_STATIC -Wno-deprecated-experimental-coroutine)

# The native build's warnings; clang's unused-constant one, which GCC does not have, stays off.
add_library(brinehulk_warnings INTERFACE)
target_compile_options(brinehulk_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
  -Woverloaded-virtual -Wno-unused-const-variable $<$<BOOL:${BRINEHULK_WERROR}>:-Werror>)
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}/= -ffile-prefix-map=${CMAKE_BINARY_DIR}/=)

set(BRINEHULK_VERSION_HEADER ${CMAKE_BINARY_DIR}/generated/brinehulk/Version.h)
add_custom_target(version_header
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DVERSION=${PROJECT_VERSION}
          -DOUTPUT=${BRINEHULK_VERSION_HEADER} -P ${CMAKE_SOURCE_DIR}/cmake/WriteVersion.cmake
  BYPRODUCTS ${BRINEHULK_VERSION_HEADER} VERBATIM)

# Everything the native game links, but the HTTP transport (Boost.Asio: the page reaches its server
# through the browser's own fetch and WebSocket, web/BrowserTransport) and the service itself.
file(GLOB web_engine CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/kit/*.cpp ${CMAKE_SOURCE_DIR}/engine/*.cpp)
file(GLOB web_platform CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/*.cpp)
list(REMOVE_ITEM web_platform ${CMAKE_SOURCE_DIR}/platform/HttpTransport.cpp)
file(GLOB_RECURSE web_game CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/core/*.cpp ${CMAKE_SOURCE_DIR}/battle/*.cpp
  ${CMAKE_SOURCE_DIR}/ui/*.cpp ${CMAKE_SOURCE_DIR}/online/*.cpp ${CMAKE_SOURCE_DIR}/ads/*.cpp
  ${CMAKE_SOURCE_DIR}/util/*.cpp ${CMAKE_SOURCE_DIR}/scenes/*.cpp)
# The scripted players (the pictures' scenarios) and the window's hand for them.
file(GLOB web_play CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/play/*.cpp)
# The window driver's drawing, text, sound and input; not its window program, its SDL start (with
# SDL_image, which the page does without) nor the art painting (cairo): the art comes painted.
set(web_window AppLifecycle AudioPlayer EventInput Finger RichText SceneDrawer TextCache art/ArtCache)
list(TRANSFORM web_window PREPEND ${CMAKE_SOURCE_DIR}/window/)
list(TRANSFORM web_window APPEND .cpp)
add_library(brinehulk_web_game STATIC ${web_engine} ${web_platform} ${web_game} ${web_window} ${CMAKE_SOURCE_DIR}/app/SaveTransfer.cpp ${web_play} ${CMAKE_SOURCE_DIR}/app/ScenarioInput.cpp)
target_include_directories(brinehulk_web_game PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(brinehulk_web_game PUBLIC brinehulk_web_deps PRIVATE brinehulk_warnings)
add_dependencies(brinehulk_web_game version_header)

# The page's data, made by the host build: the painted art (web_assets) and the sound clips.
set(host_build ${CMAKE_SOURCE_DIR}/build/${BRINEHULK_HOST_PRESET})
set(web_data_dir ${CMAKE_BINARY_DIR}/data)
add_custom_target(web_host_assets
  COMMAND test -f ${host_build}/build.ninja || ${CMAKE_COMMAND} --preset ${BRINEHULK_HOST_PRESET}
  COMMAND ${CMAKE_COMMAND} --build ${host_build} --target web_assets brinehulk
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  COMMENT "Painting the art and synthesizing the sound in the native build ${host_build}" VERBATIM)
find_program(BRINEHULK_PYTHON python3 REQUIRED)
set(web_font_source /usr/share/fonts/truetype/nanum/NanumGothicBold.ttf)
add_custom_target(web_data
  COMMAND ${BRINEHULK_PYTHON} ${CMAKE_SOURCE_DIR}/web/tools/pack_data.py --source ${CMAKE_SOURCE_DIR}
          --host ${host_build} --font ${web_font_source} --out ${web_data_dir}
          --packager ${EMSCRIPTEN_ROOT_PATH}/tools/file_packager.py
  DEPENDS web_host_assets
  COMMENT "Packing the page's data" VERBATIM)

add_executable(brinehulk_web web/WebMain.cpp web/WebSession.cpp web/ShippedArt.cpp web/SaveSync.cpp
  web/BrowserTransport.cpp)
target_link_libraries(brinehulk_web PRIVATE brinehulk_web_game brinehulk_warnings)
set_target_properties(brinehulk_web PROPERTIES OUTPUT_NAME brinehulk SUFFIX .js
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/page)
target_link_options(brinehulk_web PRIVATE
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=134217728 -sTOTAL_STACK=1048576
  -sFORCE_FILESYSTEM=1 -lidbfs.js
  -sEXPORTED_RUNTIME_METHODS=FS,ccall,cwrap,UTF8ToString
  -sEXPORTED_FUNCTIONS=_main,_WebSetPaused,_WebBack,_WebQuit,_WebGold,_WebDiamonds,_WebSavesWritten,_WebScene,_WebFrames,_WebFrameStats,_WebExportSave,_WebCheckImport,_WebStatus,_WebWhere,_WebGoldBox,_WebTutorial,_WebBattleRunning,_WebOnline,_WebLoggedIn,_WebAccount,_WebNickname,_WebChatJoined,_WebChatLines,_WebReconnections,_WebRankLines,_WebShowRanking,_WebOpenChat,_WebSendChat,_WebSetNickname,_WebNetCallDone,_WebNetProbeDone,_WebNetChatMessage,_WebNetChatClosed,_malloc,_free
  -sENVIRONMENT=web -sEXIT_RUNTIME=0 -sMIN_WEBGL_VERSION=1 -sMAX_WEBGL_VERSION=2
  --js-library ${CMAKE_SOURCE_DIR}/web/PageLibrary.js)
set_property(TARGET brinehulk_web APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/web/PageLibrary.js)

# The page: its HTML, script and style beside the code and the data, its manifest and icons; then
# the service worker, written with every kept file's hash (so a new build is a new worker), and a
# gzip copy of each large file for a server that sends the compressed one to a browser that accepts it.
set(web_page_sources index.html page.js page.css manifest.webmanifest)
list(TRANSFORM web_page_sources PREPEND ${CMAKE_SOURCE_DIR}/web/page/)
set(web_icon_dir ${host_build}/web-assets/icons)
set(web_icons icon-192.png icon-512.png icon-maskable-512.png apple-touch-icon.png)
set(web_kept index.html page.js page.css manifest.webmanifest brinehulk.js brinehulk.wasm assets.data assets.js
  ${web_icons})
list(TRANSFORM web_icons PREPEND ${web_icon_dir}/)
add_custom_target(web_page ALL
  COMMAND ${CMAKE_COMMAND} -E copy ${web_page_sources} ${CMAKE_BINARY_DIR}/page/
  COMMAND ${CMAKE_COMMAND} -E copy ${web_data_dir}/assets.data ${web_data_dir}/assets.js ${CMAKE_BINARY_DIR}/page/
  COMMAND ${CMAKE_COMMAND} -E copy ${web_icons} ${CMAKE_BINARY_DIR}/page/
  COMMAND ${BRINEHULK_PYTHON} ${CMAKE_SOURCE_DIR}/web/tools/page_cache.py --page ${CMAKE_BINARY_DIR}/page
          --worker ${CMAKE_SOURCE_DIR}/web/page/sw.js --colour ${web_icon_dir}/sea-colour.txt ${web_kept}
  COMMAND ${BRINEHULK_PYTHON} ${CMAKE_SOURCE_DIR}/web/tools/compress.py ${CMAKE_BINARY_DIR}/page
  DEPENDS brinehulk_web web_data ${web_page_sources} ${CMAKE_SOURCE_DIR}/web/page/sw.js
          ${CMAKE_SOURCE_DIR}/web/tools/page_cache.py
  COMMENT "Laying out the page in ${CMAKE_BINARY_DIR}/page" VERBATIM)

# The browser tests: the page played in Debian's headless chromium over the DevTools protocol, on a
# loopback server the test starts; the native program draws the reference picture.
enable_testing()
add_test(NAME BrowserTest COMMAND ${BRINEHULK_PYTHON} ${CMAKE_SOURCE_DIR}/tests/web/browser_test.py
  --page ${CMAKE_BINARY_DIR}/page --native ${host_build}/brinehulk)
set_tests_properties(BrowserTest PROPERTIES TIMEOUT 1500)
# The page online against a real brinehulk-server of the host build on loopback.
add_test(NAME OnlineBrowserTest COMMAND ${BRINEHULK_PYTHON} ${CMAKE_SOURCE_DIR}/tests/web/online_test.py
  --page ${CMAKE_BINARY_DIR}/page --server ${host_build}/brinehulk-server)
set_tests_properties(OnlineBrowserTest PROPERTIES TIMEOUT 900)

# The installable page: its manifest and icons, its offline start from the service worker, and a
# new build taking over at the next start, on loopback servers the test starts and stops.
add_test(NAME PageInstallTest COMMAND ${BRINEHULK_PYTHON} ${CMAKE_SOURCE_DIR}/tests/web/pwa_test.py
  --page ${CMAKE_BINARY_DIR}/page --server ${host_build}/brinehulk-server)
set_tests_properties(PageInstallTest PROPERTIES TIMEOUT 900)

# Two browser profiles and a desktop game meeting through one brinehulk-server that serves the page:
# their sign-ins and nicknames, one ranking in stage order, and the chat between them.
add_test(NAME MeetingBrowserTest COMMAND ${BRINEHULK_PYTHON} ${CMAKE_SOURCE_DIR}/tests/web/meet_test.py
  --page ${CMAKE_BINARY_DIR}/page --server ${host_build}/brinehulk-server --game ${host_build}/brinehulk)
set_tests_properties(MeetingBrowserTest PROPERTIES TIMEOUT 900)
