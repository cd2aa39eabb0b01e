#!/usr/bin/env bash
# Builds, once per machine, the libraries the browser build links, from Debian's source packages with
# emscripten, into build/web-deps/prefix (headers and static libraries): SDL2, freetype, SDL2_ttf,
# SDL2_mixer (Ogg Vorbis through its own stb_vorbis), the SQLite amalgamation, utf8proc and OpenSSL's
# libcrypto (the games service signs its ID tokens with it). The sources are fetched with apt-get
# through a sources file of our own, made at run time from the system's (same archives, same
# keyring, deb-src): the system's lists are not touched. A library is built again only when the
# checksum of its source files or of its recipe in this script changed. Prints the CPU time it took.
#   WEB_DEPS_DIR   where the cache lives (default: build/web-deps in the source tree)
#   WEB_DEPS_JOBS  parallel jobs (default: the cores, at most 8)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
deps=${WEB_DEPS_DIR:-$root/build/web-deps}
jobs=${WEB_DEPS_JOBS:-$(($(nproc) < 8 ? $(nproc) : 8))}
prefix=$deps/prefix
mkdir -p "$deps/src" "$deps/work" "$deps/stamp" "$prefix/include" "$prefix/lib"
# Debian's emscripten runs its JavaScript tools with the node on PATH; acorn and friends live here.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
command -v emcc >/dev/null || { echo "web-deps: emcc not found (Debian package emscripten)" >&2; exit 1; }

# --- fetching the sources ---------------------------------------------------------------------
apt_opts=()
apt_ready=false
prepare_apt() {
    $apt_ready && return
    local system=/etc/apt/sources.list.d/debian.sources
    local own=$deps/src/apt
    mkdir -p "$own/lists/partial"
    if [ -f "$system" ]; then
        sed 's/^Types:.*/Types: deb-src/' "$system" >"$own/sources.sources"
        apt_opts=(-o "Dir::Etc::SourceList=$own/sources.sources")
    elif [ -f /etc/apt/sources.list ]; then
        sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >"$own/sources.list"
        apt_opts=(-o "Dir::Etc::SourceList=$own/sources.list")
    else
        echo "web-deps: no apt sources on this machine to take the archives from" >&2
        exit 1
    fi
    apt_opts+=(-o Dir::Etc::SourceParts=/nonexistent -o "Dir::State::Lists=$own/lists"
               -o Dir::Cache::archives="$own/archives" -o APT::Sandbox::User=root)
    mkdir -p "$own/archives/partial"
    apt-get "${apt_opts[@]}" -qq update
    apt_ready=true
}

# fetch PACKAGE: the unpacked source tree (Debian's patches applied) in $deps/work/PACKAGE/tree;
# prints nothing, sets $tree and $sum (sha256 over the package's source files).
fetch() {
    local pkg=$1 dir=$deps/src/$1
    if ! ls "$dir"/*.dsc >/dev/null 2>&1; then
        prepare_apt
        rm -rf "$dir.part" && mkdir -p "$dir.part"
        (cd "$dir.part" && apt-get "${apt_opts[@]}" -qq source --download-only "$pkg" 2>&1 |
            grep -v 'unsandboxed' || true)
        ls "$dir.part"/*.dsc >/dev/null 2>&1 || { echo "web-deps: could not fetch the source of $pkg" >&2; exit 1; }
        rm -rf "$dir" && mv "$dir.part" "$dir"
    fi
    sum=$(cd "$dir" && find . -maxdepth 1 -type f ! -name '*.asc' -printf '%f\n' | sort | xargs sha256sum | sha256sum | cut -c1-64)
    tree=$deps/work/$pkg/tree
}

unpack() {
    local pkg=$1
    rm -rf "$deps/work/$pkg" && mkdir -p "$deps/work/$pkg"
    dpkg-source --no-check -x "$(ls "$deps/src/$pkg"/*.dsc | head -1)" "$tree" >/dev/null
}

# up_to_date NAME RECIPE: true when NAME was built from these sources and this recipe.
up_to_date() {
    [ -f "$deps/stamp/$1" ] && [ "$(cat "$deps/stamp/$1")" = "$sum $(echo "$2" | sha256sum | cut -c1-16)" ]
}
mark_built() { echo "$sum $(echo "$2" | sha256sum | cut -c1-16)" >"$deps/stamp/$1"; }

cmake_flags=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DCMAKE_INSTALL_PREFIX="$prefix"
             -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix" -DCMAKE_C_FLAGS=-O2)

# build_cmake NAME PACKAGE RECIPE-FLAGS...
build_cmake() {
    local name=$1 pkg=$2
    shift 2
    fetch "$pkg"
    local recipe="cmake $* ${cmake_flags[*]}"
    if up_to_date "$name" "$recipe"; then echo "web-deps: $name is up to date"; return; fi
    echo "web-deps: building $name from $(basename "$(ls "$deps/src/$pkg"/*.dsc | head -1)" .dsc)"
    unpack "$pkg"
    emcmake cmake -S "$tree" -B "$deps/work/$pkg/build" "${cmake_flags[@]}" "$@" >"$deps/work/$pkg/configure.log" 2>&1 ||
        { tail -n 30 "$deps/work/$pkg/configure.log" >&2; return 1; }
    cmake --build "$deps/work/$pkg/build" -j "$jobs" >"$deps/work/$pkg/build.log" 2>&1 ||
        { tail -n 30 "$deps/work/$pkg/build.log" >&2; return 1; }
    cmake --install "$deps/work/$pkg/build" >/dev/null
    mark_built "$name" "$recipe"
}

build_sdl2() { build_cmake sdl2 libsdl2 -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_THREADS=OFF; }
build_freetype() {
    build_cmake freetype freetype -DFT_DISABLE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON \
        -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
}
build_sdl2_ttf() {
    build_cmake sdl2_ttf libsdl2-ttf -DSDL2TTF_VENDORED=OFF -DSDL2TTF_HARFBUZZ=OFF -DSDL2TTF_SAMPLES=OFF \
        -DSDL2TTF_INSTALL=ON
}
build_sdl2_mixer() {
    build_cmake sdl2_mixer libsdl2-mixer -DSDL2MIXER_VENDORED=OFF -DSDL2MIXER_SAMPLES=OFF -DSDL2MIXER_INSTALL=ON \
        -DSDL2MIXER_OGG=ON -DSDL2MIXER_OGG_STB=ON -DSDL2MIXER_OGG_VORBIS=OFF -DSDL2MIXER_OGG_TREMOR=OFF \
        -DSDL2MIXER_FLAC=OFF -DSDL2MIXER_MOD=OFF -DSDL2MIXER_MIDI=OFF -DSDL2MIXER_OPUS=OFF -DSDL2MIXER_MP3=OFF \
        -DSDL2MIXER_WAVE=ON -DSDL2MIXER_CMD=OFF -DSDL2MIXER_WAVPACK=OFF
}
build_utf8proc() { build_cmake utf8proc utf8proc -DUTF8PROC_INSTALL=ON -DUTF8PROC_ENABLE_TESTING=OFF; }

# SQLite: its amalgamation is generated from the source tree by its own makefile (natively: the
# generator programs run here), then compiled for the browser. One thread, no extensions loaded,
# no WAL journal (its shared memory is a real mapping, which the browser's file system only copies).
build_sqlite() {
    fetch sqlite3
    local defines="-DSQLITE_THREADSAFE=0 -DSQLITE_OMIT_WAL -DSQLITE_OMIT_LOAD_EXTENSION -DSQLITE_DEFAULT_MEMSTATUS=0 -DSQLITE_DQS=0"
    if up_to_date sqlite "$defines"; then echo "web-deps: sqlite is up to date"; return; fi
    echo "web-deps: building sqlite from $(basename "$(ls "$deps/src/sqlite3"/*.dsc | head -1)" .dsc)"
    unpack sqlite3
    local work=$deps/work/sqlite3/amalgamation
    mkdir -p "$work"
    (cd "$work" && "$tree/configure" --disable-tcl >configure.log 2>&1 && make -j "$jobs" sqlite3.c >make.log 2>&1) ||
        { echo "web-deps: the SQLite amalgamation failed (see $work)" >&2; return 1; }
    (cd "$work" && emcc -O2 $defines -c sqlite3.c -o sqlite3.o && rm -f "$prefix/lib/libsqlite3.a" &&
        emar rcs "$prefix/lib/libsqlite3.a" sqlite3.o && cp sqlite3.h sqlite3ext.h "$prefix/include/")
    mark_built sqlite "$defines"
}

# OpenSSL's libcrypto alone: no assembly, no threads, no shared objects.
build_openssl() {
    fetch openssl
    local config="linux-generic32 no-asm no-threads no-shared no-dso no-engine no-tests no-afalgeng no-ui-console no-secure-memory no-sock"
    if up_to_date openssl "$config"; then echo "web-deps: openssl is up to date"; return; fi
    echo "web-deps: building openssl from $(basename "$(ls "$deps/src/openssl"/*.dsc | head -1)" .dsc)"
    unpack openssl
    # Configure takes emcc's "em" for a cross-compiler prefix; the makefile is told otherwise.
    (cd "$tree" && emconfigure ./Configure $config --prefix="$prefix" --libdir=lib \
        >"$deps/work/openssl/configure.log" 2>&1 && sed -i 's/^CROSS_COMPILE=.*/CROSS_COMPILE=/' Makefile &&
        emmake make -j "$jobs" build_generated >"$deps/work/openssl/build.log" 2>&1 &&
        emmake make -j "$jobs" libcrypto.a >>"$deps/work/openssl/build.log" 2>&1) ||
        { tail -n 30 "$deps/work/openssl/configure.log" "$deps/work/openssl/build.log" >&2; return 1; }
    cp "$tree/libcrypto.a" "$prefix/lib/"
    rm -rf "$prefix/include/openssl" && cp -r "$tree/include/openssl" "$prefix/include/"
    mark_built openssl "$config"
}

# Each library's configure step runs its compiler checks one at a time: the independent ones build
# side by side, the two that need SDL2 (and freetype) after them. Arguments name libraries to build
# alone (sdl2 freetype sdl2_ttf sdl2_mixer utf8proc sqlite openssl).
run_parallel() {
    local pids=() name failed=0
    for name in "$@"; do "build_$name" & pids+=($!); done
    for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
    [ $failed -eq 0 ] || { echo "web-deps: a library failed to build (its logs are under $deps/work)" >&2; exit 1; }
}
if [ $# -gt 0 ]; then
    run_parallel "$@"
else
    # The sources first, one after the other (apt-get keeps one list folder).
    for pkg in libsdl2 freetype libsdl2-ttf libsdl2-mixer utf8proc sqlite3 openssl; do fetch "$pkg"; done
    run_parallel sdl2 freetype utf8proc sqlite openssl
    run_parallel sdl2_ttf sdl2_mixer
fi

# nlohmann's JSON headers are used as Debian installs them, copied into a folder of their own: the
# system's /usr/include must never be on the browser compiler's path.
if [ -d /usr/include/nlohmann ]; then
    rm -rf "$prefix/include/nlohmann" && cp -r /usr/include/nlohmann "$prefix/include/"
else
    echo "web-deps: /usr/include/nlohmann missing (Debian package nlohmann-json3-dev)" >&2
    exit 1
fi

# The CPU time of everything this run started (the builtin runs in this shell, not a subshell).
times >"$deps/times.txt"
echo "web-deps: ready in $prefix (CPU time of this run: $(tr '\n' ' ' <"$deps/times.txt" | sed 's/m/ /g; s/s//g' |
    awk '{printf "%.1f min", ($5 * 60 + $6 + $7 * 60 + $8) / 60}'))"
