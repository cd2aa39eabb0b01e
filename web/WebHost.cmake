# The native half of the browser build: web_art paints the sprite catalog as the native game does
# and writes it in the art cache's format under a key of the page's own; the target web_assets
# makes that file and the sound clips, which the `web` preset's build packs into the page's data.
# Included from CMakeLists.txt in the native builds.
add_executable(web_art web/tools/WebArt.cpp)
target_link_libraries(web_art PRIVATE brinehulk_window brinehulk_warnings)
target_include_directories(web_art PRIVATE ${CMAKE_SOURCE_DIR})
set(BRINEHULK_WEB_ART ${CMAKE_BINARY_DIR}/web-assets/art.bin)
add_custom_command(OUTPUT ${BRINEHULK_WEB_ART}
  COMMAND web_art ${BRINEHULK_WEB_ART}
  DEPENDS web_art
  COMMENT "Painting the art for the browser into ${BRINEHULK_WEB_ART}" VERBATIM)
add_custom_target(web_assets DEPENDS ${BRINEHULK_WEB_ART} audio_assets)
