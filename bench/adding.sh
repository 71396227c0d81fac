#!/usr/bin/env bash
# Times the desk machine's keys: a 1,000,000-line tape of amounts with cents
# (up to 7 digits before them; two additions to one subtraction, a total
# after every 100 amounts) through a pipe, once with /adding /fix=a, the
# amounts typed in cents (1250+) and each total a T, and once without the
# options, the same amounts typed with their separator (12.50+) and each
# total an Enter on an empty entry. The two take turns in the same run,
# median of 11 runs each.
# Usage: bench/adding.sh [path/to/tally]    (default: build-release/tally)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
tally=${1:-$root/build-release/tally}
runs=11
[ -x "$tally" ] || { echo "no program at $tally (build it: cmake --preset release && cmake --build build-release --target tally)" >&2; exit 1; }
command -v bc > /dev/null || { echo "bc is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

awk -v cents="$work/cents" -v plain="$work/plain" 'BEGIN {
    srand(23)
    for (i = 1; i <= 1000000; i++) {
        whole = int(rand() * 10 ^ (1 + int(rand() * 7)))
        c = int(rand() * 100)
        op = (i % 3 == 0) ? "-" : "+"
        printf "%d%02d%s", whole, c, op > cents
        printf "%d.%02d%s", whole, c, op > plain
        if (i % 100 == 0) {
            printf "T" > cents
            printf "\r" > plain
        }
    }
    printf "\033" > cents
    printf "\033" > plain
}'

with="cat '$work/cents' | '$tally' /adding /fix=a | cat > /dev/null"
without="cat '$work/plain' | '$tally' | cat > /dev/null"

# Both tapes must come to the same figures before they are timed: each
# total the running result that the plain tape shows before its Enter.
"$tally" /quiet /adding /fix=a < "$work/cents" | awk '/^T/ { print $NF }' > "$work/totals"
"$tally" /quiet < "$work/plain" | awk 'NR % 100 == 0 { print $NF }' |
    awk '{ printf "%.2f\n", $1 }' > "$work/sums"
if ! cmp -s "$work/totals" "$work/sums"; then
    echo "the totals differ from the plain tape's sums" >&2
    exit 1
fi
[ "$(wc -l < "$work/totals")" -eq 10000 ] || { echo "not 10000 totals" >&2; exit 1; }

# median_in_turns COMMAND1 COMMAND2: both medians of $runs runs, in turns.
source "$(dirname "$0")/median.sh"

bash -c "$without" > /dev/null 2>&1  # warm-up: the program and the keys in the page cache
read -r plain_median adding_median < <(median_in_turns "$without" "$with")
ratio=$(echo "scale=3; $adding_median / $plain_median" | bc -l | sed 's/^\./0./')

echo "tally: $tally; median of $runs runs, seconds"
echo
printf '| %-48s | %9s |\n' "1,000,000 amounts and 10,000 totals, pipe" "seconds"
printf '|%s|%s|\n' "--------------------------------------------------" "-----------"
printf '| %-48s | %9s |\n' "without options (12.50+, Enter)" "$plain_median"
printf '| %-48s | %9s |\n' "/adding /fix=a (1250+, T)" "$adding_median"
printf '| %-48s | %9s |\n' "ratio" "$ratio"
