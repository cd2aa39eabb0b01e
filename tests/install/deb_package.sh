#!/usr/bin/env bash
# The .deb: builds it with CPack from the build tree, then checks its control fields (name, version,
# section, maintainer, the declared dependencies: the libraries the programs link and the fonts they
# read), its file list (everything the install puts under /usr, nothing of the build tree), and
# that the programs unpacked from it run; the web build goes in when one was made.
# Usage: deb_package.sh BUILD_DIR VERSION "PROGRAMS" "MAN_PAGES" WEB_PAGE
set -uo pipefail
build=$1 version=$2 web_page=${5:-}
read -ra programs <<<"$3"
read -ra man_pages <<<"$4"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

work=$(mktemp -d "${TMPDIR:-/tmp}/brinehulk-deb-XXXXXX")
trap 'rm -rf "$work"' EXIT
# Packed with gzip instead of the package's xz: the same files and fields, several times faster
# (a sanitizer build's programs are large).
if ! cpack -G DEB -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip --config "$build/CPackConfig.cmake" -B "$work" \
        >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    echo "FAIL: cpack"
    exit 1
fi
debs=("$work"/brinehulk_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { ls "$work"; echo "FAIL: no single brinehulk_*.deb"; exit 1; }
deb=${debs[0]}
[ "$(basename "$deb")" = "brinehulk_${version}_$(dpkg --print-architecture).deb" ] || fail "file name $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = brinehulk ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Section)" = games ] || fail "Section: $(field Section)"
[[ "$(field Maintainer)" =~ ^.+\ \<.+@.+\>$ ]] || fail "Maintainer: $(field Maintainer)"
[ -n "$(field Description)" ] || fail "no Description"
depends=$(field Depends)
# Each package the programs need, by the start of its name (library packages carry an ABI suffix).
for needed in fonts-nanum fonts-noto-color-emoji libsdl2-2.0 libsdl2-ttf libsdl2-image libsdl2-mixer \
              libsqlite3 libssl libcairo2 libutf8proc libstdc++6 libc6; do
    sed 's/, /\n/g' <<<"$depends" | grep -qF -- "$needed" || fail "Depends lacks $needed: $depends"
done

dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|' >"$work/files"
expect() { grep -qxF "$1" "$work/files" || fail "the package lacks $1"; }
for p in "${programs[@]}"; do expect "/usr/bin/$p"; done
for page in "${man_pages[@]}"; do expect "/usr/share/man/man${page##*.}/$page.gz"; done
for f in /usr/share/brinehulk/MonsterInfo.csv /usr/share/brinehulk/Audio/BGM/ManiBGM.ogg \
         /usr/share/applications/brinehulk.desktop /usr/share/icons/hicolor/256x256/apps/brinehulk.png \
         /usr/share/icons/hicolor/16x16/apps/brinehulk.png /usr/share/doc/brinehulk/copyright; do
    expect "$f"
done
grep -Eq '^/usr/share/brinehulk/Audio/BGM/.*BGM\.wav$' "$work/files" && fail "the package holds a music loop as WAV"
if [[ " ${programs[*]} " == *" brinehulk-server "* ]] && [ -f "$web_page/index.html" ]; then
    for f in index.html brinehulk.js brinehulk.wasm; do expect "/usr/share/brinehulk/web/$f"; done
else
    grep -q '^/usr/share/brinehulk/web/.' "$work/files" && fail "the package holds a web build though none was made"
fi
strays=$(grep -v '/$' "$work/files" | grep -Ev '^/usr/(bin|share|lib/systemd/system)/')
[ -z "$strays" ] || fail "files outside /usr/bin, /usr/share and the unit folder: $strays"
grep -Eq 'brinehulk_tests|brinehulk_bench|brinehulk-assets\.path|\.stamp$' "$work/files" &&
    fail "the package holds build-tree files"

# Unpacked, the programs run; nothing is enabled by maintainer scripts.
dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -Eq 'postinst|preinst' && fail "the package has maintainer scripts"
dpkg-deb -x "$deb" "$work/root"
for p in "${programs[@]}"; do
    "$work/root/usr/bin/$p" --version >/dev/null 2>&1 || fail "$p --version from the package"
done
# The server's unit runs the packaged program as a dynamic user with a state folder.
if [[ " ${programs[*]} " == *" brinehulk-server "* ]]; then
    unit=$work/root/usr/lib/systemd/system/brinehulk-server.service
    expect /usr/lib/systemd/system/brinehulk-server.service
    for line in 'ExecStart=/usr/bin/brinehulk-server --data-dir /var/lib/brinehulk-server' DynamicUser=yes \
                StateDirectory=brinehulk-server WantedBy=multi-user.target; do
        grep -qxF "$line" "$unit" || fail "the unit lacks $line"
    done
    if command -v systemd-analyze >/dev/null; then
        sed "s|=/usr/bin/|=$work/root/usr/bin/|" "$unit" >"$work/brinehulk-server.service"
        systemd-analyze verify --man=no "$work/brinehulk-server.service" || fail "systemd-analyze verify"
    fi
fi
out=$(env -u DISPLAY -u BRINEHULK_ASSETS -u BRINEHULK_AUDIO HOME="$work/home" \
          "$work/root/usr/bin/brinehulk" --headless --seconds 10 --data-dir "$work/save" 2>&1)
[ $? -eq 0 ] || fail "a headless run from the package: $out"

[ $failures -eq 0 ] || { echo "$failures failures"; exit 1; }
echo "$(basename "$deb"): $depends"
