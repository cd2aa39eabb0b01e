# The layers' include rules.
#
# What the compiler enforces: brinehulk_layer(target dir...) gives a library an include root of its
# own in the build tree, roots/<target>/, holding a link to each of its folders and nothing else,
# PUBLIC so that what links the library sees the folders too. A file sees its own folder, the
# folders of its library and those of the libraries it links; `#include "core/X.h"` anywhere else
# fails with "No such file or directory". brinehulk_no_sdl(target...) puts a folder of stand-in
# SDL headers before the system's on those targets' paths: each stops the compile with #error, so
# `#include <SDL2/SDL.h>` fails in game code although /usr/include holds it.
#
# What the compiler cannot see, checked at build time by this file run as a script: a quoted
# include climbing out of its folder ("../") or naming an absolute path reaches any file whatever
# the roots say. brinehulk_check_paths(target) checks every source and header of that target.
#   cmake -DSOURCE_DIR=... -DWHAT=... -DFILES=a.h,b.cpp -DSTAMP=... -P LayerIncludes.cmake

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_policy(VERSION 3.25)
  string(REPLACE "," ";" FILES "${FILES}")
  set(faults "")
  foreach(file ${FILES})
    file(STRINGS ${SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*" "\\1" header "${line}")
      if(header MATCHES "(^|/)\\.\\.(/|$)" OR header MATCHES "^/")
        string(APPEND faults "  ${file} includes \"${header}\": a path out of the include roots\n")
      endif()
    endforeach()
  endforeach()
  if(faults)
    message(FATAL_ERROR "${WHAT} includes by a path the layers cannot check:\n${faults}"
            "(name a header by its folder, as \"engine/World.h\"; the layers are in docs/architecture.md)")
  endif()
  file(TOUCH ${STAMP})
  return()
endif()

function(brinehulk_layer target)
  set(root ${CMAKE_BINARY_DIR}/roots/${target})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root})
  foreach(dir ${ARGN})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${dir} ${root}/${dir} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC ${root})
  brinehulk_check_paths(${target})
endfunction()

# Stand-ins for every header of the system's SDL2, made once per configure.
set(BRINEHULK_NO_SDL_ROOT ${CMAKE_BINARY_DIR}/roots/no-sdl)
file(GLOB brinehulk_sdl_headers RELATIVE /usr/include /usr/include/SDL2/*.h)
file(MAKE_DIRECTORY ${BRINEHULK_NO_SDL_ROOT}/SDL2)
foreach(header ${brinehulk_sdl_headers})
  file(WRITE ${BRINEHULK_NO_SDL_ROOT}/${header}
    "#error \"SDL is the window driver's alone (window/): this library never includes it\"\n")
endforeach()

function(brinehulk_no_sdl)
  foreach(target ${ARGN})
    target_include_directories(${target} BEFORE PRIVATE ${BRINEHULK_NO_SDL_ROOT})
  endforeach()
endfunction()

# Checks the quoted and angled includes of every file of `target` for paths out of the roots
# before `target` builds.
function(brinehulk_check_paths target)
  get_target_property(sources ${target} SOURCES)
  set(files "")
  foreach(source ${sources})
    set(rel ${source})
    if(IS_ABSOLUTE ${source})
      file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${source})
    endif()
    get_filename_component(dir ${rel} DIRECTORY)
    list(APPEND files ${rel})
    # the headers beside each source belong to the same target
    file(GLOB headers RELATIVE ${CMAKE_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.h)
    list(APPEND files ${headers})
  endforeach()
  list(REMOVE_DUPLICATES files)
  set(inputs "")
  foreach(file ${files})
    list(APPEND inputs ${CMAKE_SOURCE_DIR}/${file})
  endforeach()
  set(stamp ${CMAKE_BINARY_DIR}/${target}_includes.stamp)
  string(REPLACE ";" "," file_list "${files}")
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} "-DWHAT=${target}" -DFILES=${file_list}
            -DSTAMP=${stamp} -P ${CMAKE_SOURCE_DIR}/cmake/LayerIncludes.cmake
    DEPENDS ${inputs} ${CMAKE_SOURCE_DIR}/cmake/LayerIncludes.cmake
    COMMENT "Checking the include paths of ${target}"
    VERBATIM)
  add_custom_target(${target}_includes DEPENDS ${stamp})
  add_dependencies(${target} ${target}_includes)
endfunction()
