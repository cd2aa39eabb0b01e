# The engine's include check, run at build time whenever one of its files changes: every quoted
# include in the engine's files must name another engine header, so that a line reaching into the
# game, the platform services or the service fails the build with the file and the header named.
# Included from CMakeLists.txt (defines brinehulk_check_engine_includes) and run as a script
# (cmake -DSOURCE_DIR=... -DFILES=a,b -DSTAMP=... -P EngineIncludes.cmake).

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_policy(VERSION 3.25)
  string(REPLACE "," ";" FILES "${FILES}")
  set(allowed "")
  foreach(name ${FILES})
    list(APPEND allowed "platform/${name}.h")
  endforeach()
  set(faults "")
  foreach(name ${FILES})
    foreach(ext h cpp)
      set(file ${SOURCE_DIR}/platform/${name}.${ext})
      if(NOT EXISTS ${file})
        continue()
      endif()
      file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
      foreach(line ${lines})
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
        if(NOT header IN_LIST allowed)
          string(APPEND faults "  platform/${name}.${ext} includes \"${header}\", which is not the engine's\n")
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(faults)
    message(FATAL_ERROR "the engine includes code outside it:\n${faults}"
            "(the engine's files are listed in BRINEHULK_ENGINE_FILES in CMakeLists.txt)")
  endif()
  file(TOUCH ${STAMP})
  return()
endif()

function(brinehulk_check_engine_includes files)
  set(inputs "")
  foreach(name ${files})
    foreach(ext h cpp)
      if(EXISTS ${CMAKE_SOURCE_DIR}/platform/${name}.${ext})
        list(APPEND inputs ${CMAKE_SOURCE_DIR}/platform/${name}.${ext})
      endif()
    endforeach()
  endforeach()
  set(stamp ${CMAKE_BINARY_DIR}/engine_includes.stamp)
  string(REPLACE ";" "," file_list "${files}")
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} "-DFILES=${file_list}" -DSTAMP=${stamp}
            -P ${CMAKE_SOURCE_DIR}/cmake/EngineIncludes.cmake
    DEPENDS ${inputs} ${CMAKE_SOURCE_DIR}/cmake/EngineIncludes.cmake
    COMMENT "Checking that the engine includes only itself"
    VERBATIM)
  add_custom_target(engine_includes DEPENDS ${stamp})
  add_dependencies(brinehulk_engine engine_includes)
endfunction()
