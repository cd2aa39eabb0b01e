#!/usr/bin/env bash
# Installs what is missing, builds the release server and runs it; arguments go to brinehulk-server
# (default: http://127.0.0.1:8470, its store in the game's data directory).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target brinehulk-server
exec build/release/brinehulk-server "$@"
