#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: a debug build and a
# sanitizer (address + undefined behaviour) build; then the thread sanitizer build of the test
# binary alone runs the tests labelled `threads` (the suites listed in CMakeLists.txt); last the
# browser build (its libraries built once per machine by scripts/web-deps.sh) is played in a headless
# chromium (tests/web).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
for preset in debug asan tsan; do
    echo "== $preset =="
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
    ctest --preset "$preset"
done
echo "== web =="
scripts/web-deps.sh
cmake --preset web >/dev/null
cmake --build --preset web
ctest --preset web
