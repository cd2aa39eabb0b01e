# Plays a simulated day of one strategy with the simulator and compares the SHA-256 of its rows (its
# standard output, the same byte for byte for a seed) with the one stored for that strategy. The rows
# change only when the game's balance or behaviour does: then store the new hash, after checking the
# rows, with -DUPDATE=ON (scripts/sim-hashes.sh does it for every strategy).
# Usage: cmake -DPROGRAM=<brinehulk-sim> -DSTRATEGY=active|idle -DHASHES=<file> -DOUTPUT=<rows file>
#        [-DUPDATE=ON] -P CheckSimRows.cmake
# The hash file holds one line per strategy: "<sha256>  <strategy> <simulator arguments>".
set(arguments --strategy ${STRATEGY} --hours 24 --seed 1)
execute_process(COMMAND ${PROGRAM} ${arguments} OUTPUT_VARIABLE rows ERROR_VARIABLE figures RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} ${arguments} exited with ${status}:\n${figures}")
endif()
file(WRITE ${OUTPUT} "${rows}")
string(SHA256 actual "${rows}")
list(JOIN arguments " " shown)
set(entry "${actual}  ${STRATEGY} ${shown}")

set(stored "")
set(others "")
if(EXISTS ${HASHES})
  file(STRINGS ${HASHES} lines)
  foreach(line ${lines})
    if(line MATCHES "^([0-9a-f]+)  ${STRATEGY} ")
      set(stored ${CMAKE_MATCH_1})
    elseif(NOT line STREQUAL "")
      list(APPEND others "${line}")
    endif()
  endforeach()
endif()

string(REGEX MATCH "end:[^\n]*" last "${rows}")
if(UPDATE)
  list(APPEND others "${entry}")
  list(SORT others COMPARE STRING ORDER ASCENDING)
  list(JOIN others "\n" text)
  file(WRITE ${HASHES} "${text}\n")
  message(STATUS "stored the rows of ${STRATEGY} (${last}): ${actual}")
elseif(stored STREQUAL "")
  message(FATAL_ERROR "${HASHES} holds no hash for the ${STRATEGY} strategy; the rows are in ${OUTPUT}")
elseif(NOT stored STREQUAL actual)
  message(FATAL_ERROR "the rows of a simulated day of the ${STRATEGY} strategy changed (${shown}):\n"
    "  stored  ${stored}\n  now     ${actual}\n  ${last}\n"
    "The rows are in ${OUTPUT}. If the balance or the game's behaviour changed on purpose, check the "
    "rows and store the new hash: scripts/sim-hashes.sh")
else()
  message(STATUS "the rows of a simulated day of the ${STRATEGY} strategy are the stored ones (${last})")
endif()
