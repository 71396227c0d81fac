#!/usr/bin/env bash
# Runs a few whole tapes through a pipe into BUILD_DIR/tally under memcheck
# and fails on any invalid access, use of undefined memory or definite leak.
#
# usage: tests/valgrind.sh BUILD_DIR
# Needs valgrind, and a build without the sanitizers (they do not mix).
set -euo pipefail

if [ $# -ne 1 ]; then
    echo "usage: $0 BUILD_DIR" >&2
    exit 2
fi
build_dir=$(cd "$1" && pwd)
tally=$build_dir/tally
[ -x "$tally" ] || {
    echo "FAIL: no program at $tally" >&2
    exit 1
}
if grep -q '^TALLY_SANITIZE:BOOL=ON' "$build_dir/CMakeCache.txt" 2>/dev/null; then
    echo "FAIL: $build_dir is a sanitizer build; memcheck needs a plain one" >&2
    exit 1
fi
command -v valgrind >/dev/null || {
    echo "FAIL: valgrind is not installed" >&2
    exit 1
}

work=$(mktemp -d "${TMPDIR:-/tmp}/tally-valgrind.XXXXXX")
cleanup() { rm -rf "$work"; }
trap cleanup EXIT

# 10,000 keys from a seeded generator: operands, operators and some noise
# (never ESC, never "^": powers of huge numbers would only slow memcheck), then one ESC.
random_keys() {
    awk 'BEGIN {
        srand(20240611)
        operators = "+-*/%\r\r"
        while (length(keys) < 10000) {
            n = int(rand() * 11)
            for (i = 0; i < n; i++) keys = keys int(rand() * 10)
            if (rand() < 0.25) keys = keys "." int(rand() * 1000)
            if (rand() < 0.1) keys = keys "S"
            if (rand() < 0.05) keys = keys substr("abc,.\010 xyz", int(rand() * 11) + 1, 1)
            keys = keys substr(operators, int(rand() * length(operators)) + 1, 1)
        }
        printf "%s\033", substr(keys, 1, 10000)
    }'
}

failed=0
# run NAME KEYS [ARGUMENTS...]: one tape (KEYS as printf's %b reads them, or
# @FILE); its screen must end with Goodbye. Memcheck's findings give status
# 99; the program's own 1 is right only where a key from the pipe was refused
# and standard error said so.
run() {
    local name=$1 keys=$2
    shift 2
    local log=$work/$name.memcheck screen=$work/$name.screen input=$work/$name.keys status=0
    if [ "${keys#@}" != "$keys" ]; then
        cp "${keys#@}" "$input"
    else
        printf '%b' "$keys" >"$input"
    fi
    valgrind --tool=memcheck --error-exitcode=99 --leak-check=full \
        --errors-for-leak-kinds=definite --log-file="$log" "$tally" "$@" <"$input" >"$screen" 2>&1 ||
        status=$?
    local expected=0
    grep -q ': dropped "' "$screen" && expected=1
    if [ "$status" -ne "$expected" ] || ! grep -q '= Goodbye' "$screen"; then
        echo "FAIL $name (status $status)"
        sed -n '/ERROR SUMMARY\|Invalid\|uninitialised\|definitely lost/p' "$log" | head -n 20
        tail -n 5 "$screen"
        failed=1
        return
    fi
    echo "ok   $name: $(sed -n 's/.*\(ERROR SUMMARY: [0-9]* errors\).*/\1/p' "$log")"
}

run example '12+3*2\r\033'
run percent '200+10%\r200-10%\r50%\033'
run division-by-zero '5/0\r0/0\r1/3\r\033'
run power '2^64\r3^2S\r0^2S\r\033'
run log-file '12+3*2\r5/0\r9999999999*9999999999*9999999999*9999999999*9999999999*9999999999*\033' \
    "/log=$work/tape.log"
[ -s "$work/tape.log" ] || {
    echo "FAIL log-file: nothing in the log"
    failed=1
}
random_keys >"$work/random"
run random-keys "@$work/random"

[ "$failed" -eq 0 ] && echo "valgrind: all tapes clean"
exit "$failed"
