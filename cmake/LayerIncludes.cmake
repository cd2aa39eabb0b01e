# The layers' include check, run at build time whenever one of the checked files changes: every
# quoted include in a layer's files must name a header that layer may use (the engine only itself;
# the window driver itself and the engine; the platform services themselves, the engine and the
# service kit), so that a line reaching into the game, the service or the program fails the build
# with the file and the header named.
# Included from CMakeLists.txt (defines brinehulk_check_includes) and run as a script:
#   cmake -DSOURCE_DIR=... -DWHAT=... -DFILES=a.h,b.cpp -DALLOWED=x.h,dir/ -DSTAMP=... -P LayerIncludes.cmake
# FILES are relative to SOURCE_DIR; an ALLOWED entry ending in "/" admits every header under it.

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_policy(VERSION 3.25)
  string(REPLACE "," ";" FILES "${FILES}")
  string(REPLACE "," ";" ALLOWED "${ALLOWED}")
  set(faults "")
  foreach(file ${FILES})
    file(STRINGS ${SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
      set(ok FALSE)
      foreach(entry ${ALLOWED})
        if(header STREQUAL entry)
          set(ok TRUE)
        elseif(entry MATCHES "/$")
          string(FIND "${header}" "${entry}" at)
          if(at EQUAL 0)
            set(ok TRUE)
          endif()
        endif()
      endforeach()
      if(NOT ok)
        string(APPEND faults "  ${file} includes \"${header}\", which is outside ${WHAT}\n")
      endif()
    endforeach()
  endforeach()
  if(faults)
    message(FATAL_ERROR "${WHAT} includes code it may not:\n${faults}"
            "(the layers and what each may use are in CMakeLists.txt and docs/architecture.md)")
  endif()
  file(TOUCH ${STAMP})
  return()
endif()

# Checks the quoted includes of `files` (relative to the source tree) against `allowed` before
# `target` builds.
function(brinehulk_check_includes target what files allowed)
  set(inputs "")
  foreach(file ${files})
    list(APPEND inputs ${CMAKE_SOURCE_DIR}/${file})
  endforeach()
  set(stamp ${CMAKE_BINARY_DIR}/${target}_includes.stamp)
  string(REPLACE ";" "," file_list "${files}")
  string(REPLACE ";" "," allowed_list "${allowed}")
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} "-DWHAT=${what}" -DFILES=${file_list}
            -DALLOWED=${allowed_list} -DSTAMP=${stamp} -P ${CMAKE_SOURCE_DIR}/cmake/LayerIncludes.cmake
    DEPENDS ${inputs} ${CMAKE_SOURCE_DIR}/cmake/LayerIncludes.cmake
    COMMENT "Checking the includes of ${what}"
    VERBATIM)
  add_custom_target(${target}_includes DEPENDS ${stamp})
  add_dependencies(${target} ${target}_includes)
endfunction()
