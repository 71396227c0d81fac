#!/usr/bin/env bash
# Times /check=FILE against making the same tape, median of 5 runs each:
#   - a 1,000,000-line tape through a pipe without a log (the keys only);
#   - /check of the log that tape writes.
# The tape repeats seven lines that reach every operator and "%": a fresh
# start, + - * /, a power, a percentage (which ends the calculation), so
# that the numbers stay short however long the tape is.
# Then the peak resident size of the check for 100,000 and 1,000,000 lines:
# the log is streamed, so the two should be the same.
# Usage: bench/check.sh [path/to/tally]    (default: build-release/tally)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
tally=${1:-$root/build-release/tally}
runs=5
[ -x "$tally" ] || { echo "no program at $tally (build it: cmake --preset release && cmake --build build-release --target tally)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# keys LINES FILE: the tape's keys, ESC at the end. Seven lines a round:
# x+ x- x* x/ x^ n+ x%, where n is the exponent (2 to 4) and "%" ends the
# round, so that the next one starts afresh.
keys() {
    awk -v lines="$1" 'BEGIN {
        srand(11)
        split("+ - * / ^ + %", ends, " ")
        for (i = 0; i < lines; i++) {
            step = i % 7
            x = sprintf("%d.%06d", 1 + int(rand() * 99999), int(rand() * 1000000))
            if (step == 5) x = 2 + int(rand() * 3)
            printf "%s%s", x, ends[step + 1]
        }
        printf "\033"
    }' > "$2"
}

# median_of COMMAND: the median wall time in seconds of $runs runs.
source "$(dirname "$0")/median.sh"

# peak_kib COMMAND...: the peak resident size in KiB.
peak_kib() {
    /usr/bin/time -f '%M' -o "$work/peak" "$@" > /dev/null 2>&1 || true
    tail -n 1 "$work/peak"
}

for lines in 100000 1000000; do
    keys "$lines" "$work/keys$lines"
    LC_ALL=C "$tally" "/log=$work/log$lines" < "$work/keys$lines" > /dev/null
    # The check must agree with the log before it is timed.
    summary=$(LC_ALL=C "$tally" "/check=$work/log$lines")
    expected="$work/log$lines: $lines lines, all agree"
    [ "$summary" = "$expected" ] || { echo "the check does not agree: $summary" >&2; exit 1; }
done

echo "tally: $tally; median of $runs runs, seconds; log of $(wc -c < "$work/log1000000") bytes"
echo
tape=$(median_of "LC_ALL=C '$tally' < '$work/keys1000000'")
check=$(median_of "LC_ALL=C '$tally' '/check=$work/log1000000'")
printf '| %-40s | %9s |\n' "work" "seconds"
printf '|%s|%s|\n' "------------------------------------------" "-----------"
printf '| %-40s | %9s |\n' "1,000,000-line tape through a pipe" "$tape"
printf '| %-40s | %9s |\n' "/check of its log" "$check"
printf '| %-40s | %9s |\n' "ratio check / tape (at most 2)" "$(echo "scale=3; $check / $tape" | bc -l | sed 's/^\./0./')"
echo
printf '| %-40s | %9s |\n' "peak resident size of the check" "KiB"
printf '|%s|%s|\n' "------------------------------------------" "-----------"
for lines in 100000 1000000; do
    printf '| %-40s | %9s |\n' "$lines lines" "$(LC_ALL=C peak_kib "$tally" "/check=$work/log$lines")"
done
