#!/usr/bin/env bash
# Times the whole program beside bc, both fed through a pipe on the same
# machine in the same run, median of 5 runs each:
#   - a 1,000,000-line tape of additions and subtractions (bc sums the same
#     numbers, one statement per line);
#   - four long powers as whole processes (bc computes them exactly and
#     prints only their length, so that its printing is not timed);
#   - the bases 1, -1 and 0 raised to 9999999999 (tally alone).
# Usage: bench/tape.sh [path/to/tally]    (default: build-release/tally)
# Uses hyperfine when it is installed, else a loop around date +%s.%N.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
tally=${1:-$root/build-release/tally}
runs=5
[ -x "$tally" ] || { echo "no program at $tally (build it: cmake --preset release && cmake --build build-release --target tally)" >&2; exit 1; }
command -v bc > /dev/null || { echo "bc is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The tape: operands such as 12345.678901, two additions to one subtraction,
# the same seeded numbers for both programs. tally keys: operand, operator,
# ..., ESC. bc: s=first, then s=s+x or s=s-x, then s.
awk -v keys="$work/keys" -v script="$work/bc" 'BEGIN {
    srand(7)
    print "s=0" > script
    for (i = 0; i < 1000000; i++) {
        x = sprintf("%d.%06d", int(rand() * 100000), int(rand() * 1000000))
        op = (i % 3 == 2) ? "-" : "+"
        printf "%s%s", x, op > keys
        if (i == 0) print "s=" x > script; else print "s=s" previous x > script
        previous = op
    }
    printf "\033" > keys
    print "s" > script
}'

# Both must agree on the sum before they are timed.
tally_sum=$("$tally" < "$work/keys" | tr -d '\r' | tail -n 2 | head -n 1 | sed 's/.*= *//')
bc_sum=$(bc < "$work/bc")
if [ "$tally_sum" != "$bc_sum" ]; then
    echo "the sums differ: tally $tally_sum, bc $bc_sum" >&2
    exit 1
fi

# median_of COMMAND: the median wall time in seconds of $runs runs.
source "$(dirname "$0")/median.sh"

row() {  # name, tally seconds, bc seconds
    local ratio="-"
    [ "$3" != "-" ] && ratio=$(echo "scale=3; $2 / $3" | bc -l | sed 's/^\./0./')
    printf '| %-32s | %9s | %9s | %7s |\n' "$1" "$2" "$3" "$ratio"
}

echo "tally: $tally; bc: $(bc --version | head -n 1); median of $runs runs, seconds"
echo
printf '| %-32s | %9s | %9s | %7s |\n' "work" "tally" "bc" "tally/bc"
printf '|%s|%s|%s|%s|\n' "----------------------------------" "-----------" "-----------" "---------"

row "1,000,000-line tape (+ and -)" \
    "$(median_of "cat '$work/keys' | '$tally'")" \
    "$(median_of "cat '$work/bc' | bc")"

# base, exponent, bc's scale (enough places for the exact power)
while read -r base exponent scale; do
    row "$base ^ $exponent" \
        "$(median_of "printf '%s^%s\r\033' '$base' '$exponent' | '$tally'")" \
        "$(median_of "echo 'scale=$scale; x=$base^$exponent; length(x)' | BC_LINE_LENGTH=0 bc")"
done << 'EOF'
2 108000 0
9999999999 3276 0
1.000001 5000 30000
123456789.123456 2000 12000
EOF

# The sign key is S: "1S" is -1.
while IFS='|' read -r name keys; do
    row "$name" "$(median_of "printf '$keys\r\033' | '$tally'")" "-"
done << 'EOF'
1 ^ 9999999999|1^9999999999
-1 ^ 9999999999|1S^9999999999
0 ^ 9999999999|0^9999999999
EOF
