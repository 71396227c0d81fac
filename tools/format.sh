#!/usr/bin/env bash
# Formats the C++ sources of the tree with clang-format and the tree's
# .clang-format, in place. With --check it changes nothing and fails when a
# file is not formatted, naming the file and the lines (what CI runs).
# Given FILEs, it formats (or checks) only those.
#
# usage: tools/format.sh [--check] [FILE...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

clang_format=${CLANG_FORMAT:-clang-format}
mode=(-i)
if [ "${1:-}" = --check ]; then
    mode=(--dry-run -Werror)
    shift
fi
case ${1:-} in
    -*)
        echo "usage: $0 [--check] [FILE...]" >&2
        exit 2
        ;;
esac

if [ $# -gt 0 ]; then
    files=("$@")
else
    # Relative names in the messages, as in the tree.
    cd "$root"
    mapfile -t files < <(find apm tape console frontend tests bench fuzz -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
fi
if [ ${#files[@]} -eq 0 ]; then
    echo "no sources to format" >&2
    exit 1
fi
"$clang_format" --style=file "${mode[@]}" "${files[@]}"
