#!/usr/bin/env bash
# Times the tape's negative powers of long values as whole processes fed
# through a pipe, median of 11 runs each: .5 ^ 30000 S Enter (0.5 to the
# power -30000) and .2 ^ 19999 S Enter, whose reciprocals divide 1 by values
# of 30000 and 19999 places. Before timing, each tape must show the row it
# has always shown. An adding machine answers at once: each should take at
# most 0.15 s.
# Usage: bench/reciprocal.sh [path/to/tally]    (default: build-release/tally)
# Uses hyperfine when it is installed, else a loop around date +%s.%N.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
tally=${1:-$root/build-release/tally}
runs=11
target=0.15
[ -x "$tally" ] || { echo "no program at $tally (build it: cmake --preset release && cmake --build build-release --target tally)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# median_of COMMAND: the median wall time in seconds of $runs runs.
source "$(dirname "$0")/median.sh"

echo "tally: $tally; median of $runs runs, seconds; target at most $target s"
echo
printf '| %-22s | %8s | %-4s |\n' "tape" "seconds" ""
printf '|%s|%s|%s|\n' "------------------------" "----------" "------"

status=0
# keys (the sign key is S), the power's row on the tape
while IFS='|' read -r name keys row; do
    shown=$(printf "$keys"'\r\033' | "$tally" | tr -d '\r' | grep -F -- '^      -' || true)
    if [ "$shown" != "$row" ]; then
        echo "$name: the tape shows \"$shown\", not \"$row\"" >&2
        status=1
        continue
    fi
    seconds=$(median_of "printf '$keys\r\033' | '$tally'")
    verdict=ok
    if [ "$(echo "$seconds > $target" | bc -l)" = 1 ]; then
        verdict=SLOW
        status=1
    fi
    printf '| %-22s | %8s | %-4s |\n' "$name" "$seconds" "$verdict"
done << 'EOF'
.5 ^ 30000 S Enter|.5^30000S|^      -30000        = 79409035191329603241325178434927025139937281252086928...
.2 ^ 19999 S Enter|.2^19999S|^      -19999        = 50247761153974891703602700842672201206672631991918720...
EOF
exit $status
