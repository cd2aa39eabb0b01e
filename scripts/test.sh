#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: first on the optimised release build,
# what ships (the whole suite, and the tests only a release build runs: the simulator's rows of a day
# per strategy against their stored hashes, the installed copy and the package); then on the
# sanitizer (address + undefined behaviour) build; then the thread sanitizer build of the test binary
# runs the tests labelled `threads` (the suites each test folder's CMakeLists.txt names); last the
# browser build (its libraries built once per machine by scripts/web-deps.sh, its data made by the
# release build) is played in a headless chromium (tests/web). The debug preset is the developers'
# own (the same tests, unoptimised, for a debugger); the test command leaves it out.
# Each step prints its CPU time (user + system, the step's builds and tests together).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
step() {
    local name=$1 start
    shift
    start=$(awk '{print $14 + $15 + $16 + $17}' /proc/$$/stat)
    echo "== $name =="
    "$@"
    awk -v name="$name" -v start="$start" -v hz="$(getconf CLK_TCK)" \
        '{printf "== %s: %.1f CPU-minutes ==\n", name, ($14 + $15 + $16 + $17 - start) / hz / 60}' /proc/$$/stat
}
run_preset() {
    cmake --preset "$1" >/dev/null
    cmake --build --preset "$1"
    ctest --preset "$1"
}
for preset in release asan tsan; do step "$preset" run_preset "$preset"; done
web() {
    scripts/web-deps.sh
    cmake --preset web >/dev/null
    cmake --build --preset web
    ctest --preset web
}
step web web
