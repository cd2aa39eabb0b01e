# The native half of the browser build: web_art paints the sprite catalog as the native game does
# and writes it in the art cache's format under a key of the page's own; paint_icon paints the
# page's icons and finds the sea's colour for its manifest; the target web_assets makes these and
# the sound clips, which the `web` preset's build packs into the page and its data.
# Included from CMakeLists.txt in the native builds.
add_executable(web_art web/tools/WebArt.cpp)
target_link_libraries(web_art PRIVATE brinehulk_window brinehulk_warnings)
target_include_directories(web_art PRIVATE ${CMAKE_SOURCE_DIR})
set(BRINEHULK_WEB_ART ${CMAKE_BINARY_DIR}/web-assets/art.bin)
add_custom_command(OUTPUT ${BRINEHULK_WEB_ART}
  COMMAND web_art ${BRINEHULK_WEB_ART}
  DEPENDS web_art
  COMMENT "Painting the art for the browser into ${BRINEHULK_WEB_ART}" VERBATIM)
set(BRINEHULK_WEB_ICON_DIR ${CMAKE_BINARY_DIR}/web-assets/icons)
set(BRINEHULK_WEB_ICONS icon-192.png icon-512.png icon-maskable-512.png apple-touch-icon.png sea-colour.txt)
list(TRANSFORM BRINEHULK_WEB_ICONS PREPEND ${BRINEHULK_WEB_ICON_DIR}/)
add_custom_command(OUTPUT ${BRINEHULK_WEB_ICONS}
  COMMAND paint_icon --web ${BRINEHULK_WEB_ICON_DIR}
  DEPENDS paint_icon
  COMMENT "Painting the page's icons into ${BRINEHULK_WEB_ICON_DIR}" VERBATIM)
add_custom_target(web_assets DEPENDS ${BRINEHULK_WEB_ART} ${BRINEHULK_WEB_ICONS} audio_assets)
