#!/usr/bin/env bash
# Installs with apt-get whatever the build and the tests need and this machine lacks.
set -euo pipefail

packages=(g++ cmake ninja-build pkg-config libsqlite3-dev nlohmann-json3-dev
          libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev libsndfile1-dev libogg-dev
          libsdl2-dev libsdl2-ttf-dev libsdl2-image-dev libsdl2-mixer-dev fonts-noto-color-emoji fonts-nanum
          xvfb xauth libgl1-mesa-dri libcairo2-dev libutf8proc-dev libssl-dev openssl libboost1.81-dev
          postgresql redis-server libpqxx-dev libpq-dev libhiredis-dev libsodium-dev
          desktop-file-utils dpkg-dev binutils xz-utils groff-base xxd
          emscripten chromium fonttools tcl make python3 python3-brotli brotli wrk)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}"
