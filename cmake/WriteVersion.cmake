# Writes the version header: the project's one version number and, when built from a git checkout,
# the commit. Run at every build; the header is replaced only when its text changes, so nothing
# rebuilds for an unchanged commit.
execute_process(COMMAND git -C "${SOURCE_DIR}" rev-parse --short=12 HEAD
  OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
if(failed)
  set(commit "")
else()
  execute_process(COMMAND git -C "${SOURCE_DIR}" status --porcelain --untracked-files=no
    OUTPUT_VARIABLE dirty OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(dirty)
    string(APPEND commit "-modified")
  endif()
endif()
set(text "// Made by the build from the project's version and git commit.\n#pragma once\n\n")
string(APPEND text "#define BRINEHULK_VERSION \"${VERSION}\"\n#define BRINEHULK_COMMIT \"${commit}\"\n")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
