#!/usr/bin/env bash
# Formats the project's C++ sources (every tracked .h and .cpp) with .clang-format, or with --check
# lists the files whose formatting differs and exits 1 when there is any. The version is pinned
# (clang-format 14, Debian's; CLANG_FORMAT names another program), as versions format differently.
set -euo pipefail
cd "$(dirname "$0")/.."
format=${CLANG_FORMAT:-clang-format-14}
case "${1:-}" in
    "") mode=apply ;;
    --check) mode=check ;;
    *) echo "usage: scripts/format.sh [--check]" >&2; exit 2 ;;
esac
command -v "$format" >/dev/null || { echo "format.sh: $format not found (scripts/deps.sh installs it)" >&2; exit 2; }

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -d '' files < <(git ls-files -z -- '*.h' '*.cpp')
else  # an unpacked source tree without git
    mapfile -d '' files < <(find . -path ./build -prune -o \( -name '*.h' -o -name '*.cpp' \) -type f -print0)
fi

if [ "$mode" = apply ]; then
    printf '%s\0' "${files[@]}" | xargs -0 -n 32 -P 4 "$format" -i --style=file
    exit 0
fi
# One line per file that would change.
export format
changed=$(printf '%s\0' "${files[@]}" | xargs -0 -n 1 -P 4 sh -c '"$format" --style=file "$1" | cmp -s - "$1" || echo "$1"' sh | sort)
if [ -n "$changed" ]; then
    count=$(printf '%s\n' "$changed" | wc -l)
    printf '%s\n' "$changed"
    echo "format.sh: $count of ${#files[@]} files differ from .clang-format; scripts/format.sh formats them" >&2
    exit 1
fi
echo "format.sh: the ${#files[@]} files follow .clang-format"
