#!/usr/bin/env bash
# The installed copy works on its own: installs the build into a temporary prefix, moves the whole
# tree elsewhere, keeps the build tree's data out of reach, and plays from the moved copy: --version,
# a headless run and a simulation equal to the build tree's, a screenshot. It also checks the files a
# desktop needs, that no installed binary holds a build path, that a program without its data
# says where it looked, and that the installed server serves the web build installed with it (or,
# when none was made, the API alone).
# Usage: installed_copy.sh BUILD_DIR SOURCE_DIR VERSION "PROGRAMS" "ICON_SIZES" "MAN_PAGES" plain|sanitized WEB_PAGE
set -uo pipefail
build=$1 source=$2 version=$3 kind=$7 web_page=${8:-}
read -ra programs <<<"$4"
read -ra icon_sizes <<<"$5"
read -ra man_pages <<<"$6"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

work=$(mktemp -d "${TMPDIR:-/tmp}/brinehulk-install-XXXXXX")
trap 'rm -rf "$work"' EXIT
# Nothing of the caller's environment may point at data: only the installed tree can supply it.
run() { env -u DISPLAY -u BRINEHULK_AUDIO -u BRINEHULK_DATA_DIR BRINEHULK_ASSETS=/nonexistent/assets \
            HOME="$work/home" XDG_DATA_HOME= "$@"; }

if ! cmake --install "$build" --prefix "$work/first/usr" >"$work/install.log" 2>&1; then
    cat "$work/install.log"
    echo "FAIL: cmake --install"
    exit 1
fi
mv "$work/first" "$work/moved"  # the prefix it was installed for no longer exists
prefix=$work/moved/usr

# The files, each with what it must be.
expect_file() { [ -f "$prefix/$1" ] || fail "not installed: $1"; }
for p in "${programs[@]}"; do [ -x "$prefix/bin/$p" ] || fail "not installed: bin/$p"; done
for csv in "$source"/data/*.csv; do expect_file "share/brinehulk/$(basename "$csv")"; done
for clip in Audio/BGM/ManiBGM.ogg Audio/BGM/TitleBGM.ogg Audio/BGM/EvolutionFanfare.wav Audio/Attack.wav; do expect_file "share/brinehulk/$clip"; done
stale_music=$(find "$prefix/share/brinehulk/Audio/BGM" -name '*BGM.wav' 2>/dev/null)
[ -z "$stale_music" ] || fail "a music loop installed as WAV: $stale_music"
for page in "${man_pages[@]}"; do expect_file "share/man/man${page##*.}/$page.gz"; done
for f in share/applications/brinehulk.desktop share/doc/brinehulk/copyright \
         share/doc/brinehulk/licences/OFL-1.1.txt share/doc/brinehulk/licences/Apache-2.0.txt; do
    expect_file "$f"
done
desktop-file-validate "$prefix/share/applications/brinehulk.desktop" || fail "the desktop entry does not validate"
grep -q '^Name\[ko\]=' "$prefix/share/applications/brinehulk.desktop" || fail "the desktop entry has no Korean name"
for size in "${icon_sizes[@]}"; do
    icon=$prefix/share/icons/hicolor/${size}x${size}/apps/brinehulk.png
    if [ ! -f "$icon" ]; then fail "no ${size}x${size} icon"; continue; fi
    header=$(xxd -p -l 24 "$icon")
    [ "${header:0:16}" = 89504e470d0a1a0a ] || fail "$icon is not a PNG"
    [ "$((16#${header:32:8}))x$((16#${header:40:8}))" = "${size}x${size}" ] ||
        fail "$icon is $((16#${header:32:8}))x$((16#${header:40:8}))"
done
for page in "${man_pages[@]}"; do
    zcat "$prefix/share/man/man${page##*.}/$page.gz" | groff -man -ww -z 2>&1 | grep . && fail "groff warns about $page"
done
leftovers=$(find "$prefix" -type l -o -name '*.stamp' -o -name 'brinehulk-assets.path')
[ -z "$leftovers" ] || fail "build-tree files installed: $leftovers"

# No build path in any installed binary. The sanitizers keep the source locations of their checks
# in their own data, which the compiler's path mapping does not reach: such a build is for testing,
# never shipped, and is not held to this.
[ "$kind" = sanitized ] && echo "note: a sanitizer build; its binaries are not checked for build paths"
[ "$kind" = sanitized ] || for p in "${programs[@]}"; do
    hits=$(strings -a "$prefix/bin/$p" | grep -F -e "$source" -e "$build" | head -3)
    [ -z "$hits" ] || fail "bin/$p holds build paths: $hits"
done

for p in "${programs[@]}"; do
    out=$(run "$prefix/bin/$p" --version 2>&1)
    status=$?
    [ $status -eq 0 ] && [[ "$out" == "$p $version"* ]] || fail "$p --version: status $status, '$out'"
done

# A headless run reports what the build tree's program reports (but for the save's path).
args=(--headless --seconds 40 --seed 3)
installed=$(run "$prefix/bin/brinehulk" "${args[@]}" --data-dir "$work/save-installed" 2>&1)
status=$?
[ $status -eq 0 ] || fail "headless run of the installed copy: status $status"$'\n'"$installed"
reference=$(env -u DISPLAY -u BRINEHULK_ASSETS -u BRINEHULK_AUDIO "$build/brinehulk" "${args[@]}" \
                --data-dir "$work/save-build" 2>&1)
[[ "$installed" == *"player state: created (first run)"* ]] || fail "headless run: no first run"$'\n'"$installed"
[ "$(grep -v '^save:' <<<"$installed")" = "$(grep -v '^save:' <<<"$reference")" ] ||
    fail "the installed headless run differs from the build tree's:"$'\n'"$installed"$'\n'"---"$'\n'"$reference"

if [ -x "$prefix/bin/brinehulk-sim" ]; then
    sim_args=(--seconds 1800 --row-every 300 --seed 2)
    [ "$(run "$prefix/bin/brinehulk-sim" "${sim_args[@]}" 2>/dev/null)" = \
      "$(env -u BRINEHULK_ASSETS "$build/brinehulk-sim" "${sim_args[@]}" 2>/dev/null)" ] ||
        fail "the installed simulator's rows differ from the build tree's"
fi

shot=$work/title.png
out=$(run "$prefix/bin/brinehulk" --screenshot "$shot" --script title --seconds 4 2>&1)
status=$?
if [ $status -ne 0 ] || [ ! -f "$shot" ]; then
    fail "screenshot of the installed copy: status $status"$'\n'"$out"
else
    header=$(xxd -p -l 24 "$shot")
    [ "$((16#${header:32:8}))x$((16#${header:40:8}))" = 1280x720 ] || fail "the screenshot is not 1280x720"
fi

# A program copied away from its data says where it looked and stops; $BRINEHULK_ASSETS then serves.
mkdir -p "$work/lonely/bin"
cp "$prefix/bin/brinehulk" "$work/lonely/bin/"
out=$(env -u DISPLAY -u BRINEHULK_ASSETS HOME="$work/home" \
          "$work/lonely/bin/brinehulk" --headless --seconds 5 --data-dir "$work/save-lonely" 2>&1)
status=$?
[ $status -eq 1 ] || fail "a program without its data: status $status"
[[ "$out" == *"no game data found"*"$work/lonely/share/brinehulk"* ]] || fail "no clear error without data: $out"
[ "$(wc -l <<<"$out")" -eq 1 ] || fail "the error is not one line: $out"
out=$(env -u DISPLAY BRINEHULK_ASSETS="$prefix/share/brinehulk" HOME="$work/home" \
          "$work/lonely/bin/brinehulk" --headless --seconds 5 --data-dir "$work/save-lonely" 2>&1)
[ $? -eq 0 ] || fail "BRINEHULK_ASSETS did not serve the data: $out"

# The installed server, moved with its prefix, finds the web build beside it and serves it at /.
if [ -x "$prefix/bin/brinehulk-server" ]; then
    web=$prefix/share/brinehulk/web
    if [ -f "$web_page/index.html" ]; then
        for f in index.html brinehulk.js brinehulk.wasm; do expect_file "share/brinehulk/web/$f"; done
    else
        [ ! -e "$web" ] || fail "a web build was installed though none was made"
    fi
    log=$work/server.log
    run timeout 30 "$prefix/bin/brinehulk-server" --listen 127.0.0.1:0 --data-dir "$work/server-data" 2>"$log" &
    server=$!
    url=
    for _ in $(seq 150); do
        url=$(grep -o 'listening on http://[^ ]*' "$log" | sed 's/^listening on //')
        [ -n "$url" ] && break
        sleep 0.1
    done
    if [ -z "$url" ]; then
        fail "the installed server did not start: $(cat "$log")"
    elif [ -f "$web_page/index.html" ]; then
        grep -qF "web root $web;" "$log" || fail "the installed server does not serve its web build: $(cat "$log")"
        answer=$(python3 - "$url/" <<'EOF'
import sys
import urllib.request
with urllib.request.urlopen(sys.argv[1], timeout=5) as r:
    sys.stdout.write(r.headers['Content-Type'] + '\n' + r.read().decode())
EOF
)
        [ "$answer" = "text/html; charset=utf-8"$'\n'"$(cat "$web/index.html")" ] ||
            fail "GET / from the installed server: $answer"
    else
        grep -qF "no web root" "$log" || fail "the installed server names no web root: $(cat "$log")"
    fi
    kill "$server" 2>/dev/null
    wait "$server"
fi

[ $failures -eq 0 ] || { echo "$failures failures"; exit 1; }
echo "the installed copy runs from $prefix"
