#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: a debug build and a sanitizer
# (address + undefined behaviour) build; then the thread sanitizer build of the test binary runs the
# tests labelled `threads` (the suites each test folder's CMakeLists.txt names); then the release
# build of what ships runs the tests labelled `shipped`: the simulator's rows of a day per strategy
# against their stored hashes, the installed copy and the package; last the browser build (its
# libraries built once per machine by scripts/web-deps.sh) is played in a headless chromium (tests/web).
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
shipped() {
    cmake --preset release >/dev/null
    cmake --build --preset release --target brinehulk_shipped
    ctest --preset release -L shipped
}
for preset in debug asan tsan; do step "$preset" run_preset "$preset"; done
step release shipped
web() {
    scripts/web-deps.sh
    cmake --preset web >/dev/null
    cmake --build --preset web
    ctest --preset web
}
step web web
