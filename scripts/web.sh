#!/usr/bin/env bash
# Builds the browser page (its libraries first, once per machine) and the server, then serves the
# page from brinehulk-server on 127.0.0.1, so that it plays online (its store in build/web-server).
#   scripts/web.sh [--port N] [--seconds S]   (default 8080, and an hour; then it stops by itself)
set -euo pipefail
cd "$(dirname "$0")/.."
port=8080
seconds=3600
while [ $# -gt 0 ]; do
    case $1 in
        --port) port=$2; shift 2 ;;
        --seconds) seconds=$2; shift 2 ;;
        *) echo "usage: scripts/web.sh [--port N] [--seconds S]" >&2; exit 2 ;;
    esac
done
scripts/web-deps.sh
cmake --preset web >/dev/null
cmake --build --preset web
cmake --build --preset release --target brinehulk-server
mkdir -p build/web-server
echo "the page on http://127.0.0.1:$port/ for $seconds s"
exec timeout --signal=TERM "$seconds" build/release/brinehulk-server --listen "127.0.0.1:$port" \
    --web-root build/web/page --data-dir build/web-server
