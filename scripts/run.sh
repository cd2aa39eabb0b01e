#!/usr/bin/env bash
# Installs what is missing, builds the release game and runs it; arguments go to the game.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target brinehulk
exec build/release/brinehulk "$@"
