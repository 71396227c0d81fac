#!/usr/bin/env bash
# Times tapes whose amounts vary, through a pipe, beside bc (sums only, as
# bench/tape.sh does) and beside a small GMP program that reads the same keys,
# does the same sums and writes a line for each (bench/gmp_tape.cpp: the
# floor). Median of 5 runs each; 1,000,000 lines a shape:
#   amounts  1 to 10 integer digits and 0 to 6 decimals, "+" and "-"
#   cents    1 to 7 integer digits and 2 decimals, "+" and "-"
#   long     a running result of 60 digits, then "+" and "-" of amounts
#   mixed    every operator and "%", a new calculation every 8 lines
# Usage: bench/varied.sh [path/to/tally] [path/to/gmp_tape]
#   (defaults: build-release/tally, build-release/bench/gmp_tape)
# Uses hyperfine when it is installed, else a loop around date +%s.%N.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
tally=${1:-$root/build-release/tally}
floor=${2:-$root/build-release/bench/gmp_tape}
runs=5
lines=${TALLY_BENCH_LINES:-1000000}
[ -x "$tally" ] || { echo "no program at $tally (build it: cmake --preset release && cmake --build build-release --target tally gmp_tape)" >&2; exit 1; }
[ -x "$floor" ] || { echo "no program at $floor (build it: cmake --build build-release --target gmp_tape)" >&2; exit 1; }
command -v bc > /dev/null || { echo "bc is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Each shape: tally's keys in $work/SHAPE.keys, bc's statements in
# $work/SHAPE.bc (s is the running result; scale=20 for the quotients).
awk -v dir="$work" -v lines="$lines" '
function amount(maxInteger, minDecimals, maxDecimals,    n, d, text, i) {
    n = 1 + int(rand() * maxInteger)
    d = minDecimals + int(rand() * (maxDecimals - minDecimals + 1))
    text = ""
    for (i = 0; i < n; i++) text = text int(rand() * 10)
    sub(/^0+/, "", text)
    if (text == "") text = "1"
    if (d > 0) {
        text = text "."
        for (i = 0; i < d; i++) text = text int(rand() * 10)
    }
    return text
}
# One line: the amount x ended by op, after the pending operator.
function line(shape, x, op) {
    printf "%s%s", x, op > (dir "/" shape ".keys")
    if (pending[shape] == "%" || pending[shape] == "") pending[shape] = " "
    p = pending[shape]
    if (op == "%") {
        if (p == "+" || p == "-") x = "(s*" x "/100)"; else x = "(" x "/100)"
    }
    if (p == " ") print "s=" x > (dir "/" shape ".bc")
    else print "s=s" p x > (dir "/" shape ".bc")
    pending[shape] = (op == "\r") ? " " : op
}
function start(shape) { print "scale=20" > (dir "/" shape ".bc") }
function finish(shape) {
    printf "\033" > (dir "/" shape ".keys")
    print "s" > (dir "/" shape ".bc")
}
BEGIN {
    srand(29)
    split("amounts cents long mixed", shapes, " ")
    for (k in shapes) start(shapes[k])
    for (i = 0; i < lines; i++) line("amounts", amount(10, 0, 6), i % 2 ? "-" : "+")
    for (i = 0; i < lines; i++) line("cents", amount(7, 2, 2), rand() < 0.6 ? "+" : "-")
    for (i = 0; i < 6; i++) line("long", "9999999999", "*")
    for (i = 6; i < lines; i++) line("long", amount(8, 0, 4), rand() < 0.5 ? "+" : "-")
    for (i = 0; i < lines; i++) {
        if (i % 8 == 7) { line("mixed", amount(6, 0, 4), "\r"); continue }
        r = rand()
        op = r < 0.3 ? "+" : r < 0.5 ? "-" : r < 0.7 ? "*" : r < 0.85 ? "/" : "%"
        line("mixed", amount(op == "/" ? 3 : 6, 0, 4), op)
    }
    for (k in shapes) finish(shapes[k])
}'

# The last result each program gives: tally and the floor must agree on every
# shape; bc, whose quotients are cut rather than rounded, on the sums.
# A result longer than 56 characters shows its first 53 and "...", as tally's row does.
as_shown() { if [ ${#1} -gt 56 ]; then echo "${1:0:53}..."; else echo "$1"; fi; }
last_of_tally() { "$tally" < "$work/$1.keys" | tr -d '\r' | tail -n 2 | head -n 1 | sed 's/.*= *//'; }
last_of_floor() { as_shown "$("$floor" < "$work/$1.keys" | tail -n 1 | sed 's/.*= *//')"; }
for shape in amounts cents long mixed; do
    t=$(last_of_tally "$shape")
    f=$(last_of_floor "$shape")
    if [ "$t" != "$f" ]; then
        echo "$shape: tally ends at $t, the GMP program at $f" >&2
        exit 1
    fi
done
for shape in amounts cents long; do
    t=$(last_of_tally "$shape")
    b=$(as_shown "$(BC_LINE_LENGTH=0 bc < "$work/$shape.bc")")
    if [ "$t" != "$b" ]; then
        echo "$shape: tally ends at $t, bc at $b" >&2
        exit 1
    fi
done

source "$(dirname "$0")/median.sh"

ratio() { echo "scale=3; $1 / $2" | bc -l | sed 's/^\./0./'; }

echo "tally: $tally; bc: $(bc --version | head -n 1); $lines lines a shape; median of $runs runs, seconds"
echo
printf '| %-8s | %8s | %8s | %8s | %8s | %8s |\n' shape tally bc GMP tally/bc tally/GMP
printf '|%s|%s|%s|%s|%s|%s|\n' ---------- ---------- ---------- ---------- ---------- ----------
for shape in amounts cents long mixed; do
    t=$(median_of "cat '$work/$shape.keys' | '$tally'")
    b=$(median_of "cat '$work/$shape.bc' | bc")
    g=$(median_of "cat '$work/$shape.keys' | '$floor'")
    printf '| %-8s | %8s | %8s | %8s | %8s | %8s |\n' "$shape" "$t" "$b" "$g" "$(ratio "$t" "$b")" "$(ratio "$t" "$g")"
done
