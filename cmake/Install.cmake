# Installing the programs like a Linux program, and packing them into a .deb.
#
# Layout under the prefix (`cmake --install <build> --prefix P`; the .deb uses /usr):
#   bin/brinehulk, bin/brinehulk-sim, bin/brinehulk-server (when that target is built)
#   share/brinehulk/          the balance tables and Audio/ (found from bin/ as ../share/brinehulk)
#   share/applications/brinehulk.desktop, share/icons/hicolor/<N>x<N>/apps/brinehulk.png
#   share/man/man6/brinehulk.6.gz, share/man/man1/brinehulk-sim.1.gz, brinehulk-server.1.gz
#   share/doc/brinehulk/      copyright and the licence texts
#   lib/systemd/system/brinehulk-server.service (with the server; never enabled by the package)
#   share/brinehulk/web/      the browser build, when one was made (the server serves it by default)
# bin/ and share/ are fixed rather than taken from GNUInstallDirs: the programs find their data
# through that relation.

set(BRINEHULK_PACKAGING ${CMAKE_SOURCE_DIR}/packaging)
set(BRINEHULK_PROGRAMS brinehulk)
set(BRINEHULK_MAN_PAGES brinehulk.6)
if(TARGET brinehulk-sim)
  list(APPEND BRINEHULK_PROGRAMS brinehulk-sim)
  list(APPEND BRINEHULK_MAN_PAGES brinehulk-sim.1)
endif()
if(TARGET brinehulk-server)
  list(APPEND BRINEHULK_PROGRAMS brinehulk-server)
  list(APPEND BRINEHULK_MAN_PAGES brinehulk-server.1)
endif()

# The icon, painted from the game's art at the sizes desktops use.
set(BRINEHULK_ICON_SIZES 16 24 32 48 64 128 256)
set(BRINEHULK_ICON_DIR ${CMAKE_BINARY_DIR}/share/icons/hicolor)
set(BRINEHULK_ICON_FILES)
foreach(size ${BRINEHULK_ICON_SIZES})
  list(APPEND BRINEHULK_ICON_FILES ${BRINEHULK_ICON_DIR}/${size}x${size}/apps/brinehulk.png)
endforeach()
add_custom_command(OUTPUT ${BRINEHULK_ICON_FILES}
  COMMAND paint_icon ${BRINEHULK_ICON_DIR}
  DEPENDS paint_icon
  COMMENT "Painting the desktop icon into ${BRINEHULK_ICON_DIR}"
  VERBATIM)
add_custom_target(desktop_icon ALL DEPENDS ${BRINEHULK_ICON_FILES})

# The man pages, with the project's version, compressed as Debian keeps them.
set(BRINEHULK_MAN_FILES)
foreach(page ${BRINEHULK_MAN_PAGES})
  string(REGEX REPLACE "^.*\\.([0-9])$" "\\1" section ${page})
  configure_file(${BRINEHULK_PACKAGING}/man/${page}.in ${CMAKE_BINARY_DIR}/packaging/${page} @ONLY)
  set(compressed ${CMAKE_BINARY_DIR}/share/man/man${section}/${page}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/share/man/man${section}
    COMMAND sh -c "gzip -9nc \"$0\" > \"$1\"" ${CMAKE_BINARY_DIR}/packaging/${page} ${compressed}
    DEPENDS ${CMAKE_BINARY_DIR}/packaging/${page}
    VERBATIM)
  list(APPEND BRINEHULK_MAN_FILES ${compressed})
  install(FILES ${compressed} DESTINATION share/man/man${section})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${BRINEHULK_MAN_FILES})

install(TARGETS ${BRINEHULK_PROGRAMS} RUNTIME DESTINATION bin)
install(FILES ${BRINEHULK_DATA_FILES} DESTINATION share/brinehulk)
install(DIRECTORY ${BRINEHULK_STAGED_ASSETS}/Audio DESTINATION share/brinehulk)
install(DIRECTORY ${BRINEHULK_ICON_DIR} DESTINATION share/icons)
install(FILES ${BRINEHULK_PACKAGING}/brinehulk.desktop DESTINATION share/applications)
install(FILES ${BRINEHULK_PACKAGING}/copyright DESTINATION share/doc/brinehulk)
install(DIRECTORY ${BRINEHULK_PACKAGING}/licences DESTINATION share/doc/brinehulk)

if(TARGET brinehulk-server)
  # The unit names the program by its installed path, known only at install time (a source install
  # and the package differ in prefix), so it is written then.
  install(CODE "
    set(BRINEHULK_SERVER_PROGRAM \"\${CMAKE_INSTALL_PREFIX}/bin/brinehulk-server\")
    configure_file(\"${BRINEHULK_PACKAGING}/brinehulk-server.service.in\"
      \"${CMAKE_BINARY_DIR}/packaging/brinehulk-server.service\" @ONLY)
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\" TYPE FILE
      FILES \"${CMAKE_BINARY_DIR}/packaging/brinehulk-server.service\")")
endif()

# The browser build (the `web` preset's page), when one is there at install time: a build made after
# this one was configured is taken, and a build without one installs and packs without it.
set(BRINEHULK_WEB_PAGE ${CMAKE_SOURCE_DIR}/build/web/page CACHE PATH
  "The browser build installed with the server into share/brinehulk/web, when it holds an index.html")
if(TARGET brinehulk-server)
  install(CODE "
    if(EXISTS \"${BRINEHULK_WEB_PAGE}/index.html\")
      file(INSTALL \"${BRINEHULK_WEB_PAGE}/\" DESTINATION \"\${CMAKE_INSTALL_PREFIX}/share/brinehulk/web\"
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
        REGEX \"/[.]\" EXCLUDE PATTERN \"*.part\" EXCLUDE)
    else()
      message(STATUS \"No browser build in ${BRINEHULK_WEB_PAGE}: installing without one\")
    endif()")
endif()

# Installing and packing take what the build made and build nothing themselves: the package test
# runs beside the other tests, which must not see their programs relinked under them.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

# The .deb: `cpack -G DEB` in the build tree (or `cpack --config <build>/CPackConfig.cmake`).
set(BRINEHULK_MAINTAINER "The Brinehulk developers <brinehulk@example.org>"
  CACHE STRING "The Maintainer field of the .deb")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brinehulk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Brinehulk developers")
set(CPACK_PACKAGE_CONTACT ${BRINEHULK_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tap-battle idle game: a sea monster against the armies of mankind")
# The summary is the Description's first line; this is the text under it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A sea monster woken by nuclear tests fights wave after wave of the world's armies: ten waves a
stage, 500 stages, a boss at every tenth wave. Tap to attack or let the automatic attack do it,
gather gold, buy upgrades and buffs, win evolution battles to unlock 36 monsters. Korean text.
.
The package holds the game (brinehulk), a headless simulator of the whole game (brinehulk-sim)
and, when built, the online server (brinehulk-server) with a systemd unit that is not enabled.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${BRINEHULK_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The shared libraries' packages come from dpkg-shlibdeps; the fonts are read at run time by path.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-nanum, fonts-noto-color-emoji")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)

# What an installation and the package need built, and nothing else (no tests, no benchmarks): the
# release step of the test command builds this and runs the tests labelled `shipped` on it.
add_custom_target(brinehulk_shipped)
add_dependencies(brinehulk_shipped ${BRINEHULK_PROGRAMS} desktop_icon man_pages audio_assets)

# The tests of the installed copy and of the package (labels: install, package; both also shipped).
# The simulator's rows of a day per strategy against their stored hashes, in an optimised build only
# (a debug build plays a day in minutes), labelled shipped too.
if(BRINEHULK_TEST_SOURCES AND TARGET brinehulk-sim AND CMAKE_BUILD_TYPE STREQUAL "Release")
  foreach(strategy active idle)
    add_test(NAME Sim.DayRowsMatchStoredHash.${strategy}
      COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:brinehulk-sim> -DSTRATEGY=${strategy}
              -DHASHES=${CMAKE_SOURCE_DIR}/tests/sim/day-rows.sha256
              -DOUTPUT=${CMAKE_BINARY_DIR}/sim-day-rows-${strategy}.txt -P ${CMAKE_SOURCE_DIR}/cmake/CheckSimRows.cmake)
    set_tests_properties(Sim.DayRowsMatchStoredHash.${strategy} PROPERTIES LABELS "sim;shipped" TIMEOUT 300)
  endforeach()
endif()
if(BRINEHULK_TEST_SOURCES)
  list(JOIN BRINEHULK_PROGRAMS " " programs)
  list(JOIN BRINEHULK_ICON_SIZES " " icon_sizes)
  list(JOIN BRINEHULK_MAN_PAGES " " man_pages)
  add_test(NAME Install.InstalledCopyRunsMovedAway
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/install/installed_copy.sh
            ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR} ${PROJECT_VERSION} "${programs}" "${icon_sizes}" "${man_pages}"
            $<IF:$<BOOL:${BRINEHULK_SANITIZE}>,sanitized,plain> ${BRINEHULK_WEB_PAGE})
  add_test(NAME Install.DebPackageContentsAndDependencies
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/install/deb_package.sh
            ${CMAKE_BINARY_DIR} ${PROJECT_VERSION} "${programs}" "${man_pages}" ${BRINEHULK_WEB_PAGE})
  set_tests_properties(Install.InstalledCopyRunsMovedAway PROPERTIES LABELS "install;shipped" TIMEOUT 300)
  set_tests_properties(Install.DebPackageContentsAndDependencies PROPERTIES LABELS "package;shipped" TIMEOUT 300)
  foreach(page ${BRINEHULK_MAN_PAGES})
    string(REGEX REPLACE "\\.[0-9]$" "" program ${page})
    add_test(NAME Install.ManPageMatchesHelp.${program}
      COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}> -DPAGE=${CMAKE_BINARY_DIR}/packaging/${page}
              -P ${CMAKE_SOURCE_DIR}/cmake/CheckManPage.cmake)
    set_tests_properties(Install.ManPageMatchesHelp.${program} PROPERTIES LABELS "install;shipped")
  endforeach()
endif()
