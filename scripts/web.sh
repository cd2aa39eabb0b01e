#!/usr/bin/env bash
# Builds the browser page (its libraries first, once per machine) and serves it on 127.0.0.1.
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
exec python3 web/serve.py build/web/page --port "$port" --seconds "$seconds"
