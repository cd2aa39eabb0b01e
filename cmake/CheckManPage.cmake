# Checks that a man page documents exactly the long options the program's --help lists.
# Usage: cmake -DPROGRAM=<program> -DPAGE=<roff page> -P CheckManPage.cmake
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help exited with ${status}")
endif()
file(READ ${PAGE} page)
string(REPLACE "\\-" "-" page "${page}")  # roff's escaped hyphens

foreach(source help page)
  string(REGEX MATCHALL "--[a-z][a-z0-9-]*[a-z0-9]" found "${${source}}")
  list(REMOVE_DUPLICATES found)
  list(SORT found)
  set(${source}_options ${found})
endforeach()

set(undocumented ${help_options})
list(REMOVE_ITEM undocumented ${page_options})
set(unknown ${page_options})
list(REMOVE_ITEM unknown ${help_options})
if(undocumented OR unknown)
  message(FATAL_ERROR "${PAGE} does not match ${PROGRAM} --help:\n"
    "  in --help, not in the page: ${undocumented}\n  in the page, not in --help: ${unknown}")
endif()
list(LENGTH help_options count)
message(STATUS "${PAGE}: the same ${count} options as --help")
