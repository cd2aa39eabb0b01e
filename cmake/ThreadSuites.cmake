# The suites of the test binary whose tests run code on more than one thread or fork: the test
# binary labels them `threads`, and the thread-sanitizer preset runs those only. Each test folder names
# its own suites in its CMakeLists.txt, next to their sources:
#   brinehulk_thread_suites(SaveWriterTest        # the save writer thread
#                           Stores/StoreConcurrencyTest)   # a parameterised suite: Prefix/Suite
# A name that no source of the folder defines stops the configure step, so a suite renamed or moved
# does not silently leave the selection.
function(brinehulk_thread_suites)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(text "")
  foreach(source ${sources})
    file(READ ${source} content)
    string(APPEND text "${content}")
  endforeach()
  foreach(suite ${ARGN})
    if(suite MATCHES "^([A-Za-z0-9_]+)/([A-Za-z0-9_]+)$")
      set(pattern "TEST_P\\(${CMAKE_MATCH_2},")
    else()
      set(pattern "TEST(_F|_P)?\\(${suite},")
    endif()
    if(NOT text MATCHES "${pattern}")
      file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
      message(FATAL_ERROR "${folder}/CMakeLists.txt names the thread suite ${suite}, which no test of ${folder}/ defines")
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY BRINEHULK_THREAD_SUITES ${ARGN})
endfunction()
