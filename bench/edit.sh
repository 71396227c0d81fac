#!/usr/bin/env bash
# Times correcting a tape with /edit: a 1,000,000-line tape of amounts with
# cents and every operator through a pipe, once without /edit, once with it
# and no correction, and once with the first row changed (the tape, then Up,
# Home, a new amount, Enter, ESC), which computes and shows every row again.
# The runs take turns, median of 7 runs each, pinned to one core with
# taskset when it is there; the peak resident size of the corrected run comes
# from /usr/bin/time -v.
# Usage: bench/edit.sh [path/to/tally]    (default: build-release/tally)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
tally=${1:-$root/build-release/tally}
runs=7
[ -x "$tally" ] || { echo "no program at $tally (build it: cmake --preset release && cmake --build build-release --target tally)" >&2; exit 1; }
command -v bc > /dev/null || { echo "bc is not installed" >&2; exit 1; }
pin=""
command -v taskset > /dev/null && pin="taskset -c ${BENCH_CPU:-13}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Amounts with cents, two additions to one subtraction, and every 50th row
# a "*" or "/" by 1.01, so that the result stays short and a change on the
# first row reaches the last. The typed tape has the change made by hand.
awk -v tape="$work/tape" -v typed="$work/typed" 'BEGIN {
    srand(29)
    for (i = 1; i <= 1000000; i++) {
        amount = sprintf("%d.%02d", int(rand() * 10 ^ (1 + int(rand() * 5))), int(rand() * 100))
        if (i % 100 == 50) amount = "1.01"
        if (i % 100 == 0) amount = "1.01"
        op = (i % 100 == 49) ? "*" : (i % 100 == 99) ? "/" : (i % 3 == 0) ? "-" : "+"
        printf "%s%s", amount, op > tape
        printf "%s%s", (i == 1 ? "1" : amount), op > typed
    }
}'
printf '\033' > "$work/end"
printf '\033[A\033[H1\r\033' > "$work/correct"
cat "$work/tape" "$work/end" > "$work/plain"
cat "$work/tape" "$work/correct" > "$work/corrected"
cat "$work/end" >> "$work/typed"

# The corrected tape must end where the tape typed with the change ends.
"$tally" /quiet /edit < "$work/corrected" > "$work/shown"
"$tally" /quiet < "$work/typed" > "$work/typed.shown"
if [ "$(tail -1 "$work/shown")" != "$(tail -1 "$work/typed.shown")" ]; then
    echo "the corrected tape ends elsewhere than the tape typed with the change" >&2
    exit 1
fi
if [ "$(tail -1 "$work/shown")" = "$("$tally" /quiet < "$work/plain" | tail -1)" ]; then
    echo "the change on the first row does not reach the last" >&2
    exit 1
fi
[ "$(grep -c '^-- corrected from line 1 --$' "$work/shown")" -eq 1 ] || { echo "no marker" >&2; exit 1; }
[ "$(wc -l < "$work/shown")" -eq 2000001 ] || { echo "not every row shown again" >&2; exit 1; }

source "$(dirname "$0")/median.sh"

without="$pin '$tally' < '$work/plain' | cat > /dev/null"
unused="$pin '$tally' /edit < '$work/plain' | cat > /dev/null"
corrected="$pin '$tally' /edit < '$work/corrected' | cat > /dev/null"

bash -c "$without" > /dev/null 2>&1  # warm-up
read -r plain_median edit_median < <(median_in_turns "$without" "$unused")
read -r _ corrected_median < <(median_in_turns "$unused" "$corrected")
ratio=$(echo "scale=3; $edit_median / $plain_median" | bc -l | sed 's/^\./0./')
correction=$(echo "scale=4; $corrected_median - $edit_median" | bc -l | sed 's/^\./0./')
rss() { /usr/bin/time -v "$@" 2>&1 > /dev/null | awk '/Maximum resident/ { print $NF }'; }
rss_plain=$(rss "$tally" < "$work/plain")
rss_corrected=$(rss "$tally" /edit < "$work/corrected")

echo "tally: $tally; median of $runs runs, seconds${pin:+, $pin}"
echo
echo "| work                                               | seconds |"
echo "|----------------------------------------------------|---------|"
echo "| 1,000,000-line tape through a pipe                 | $plain_median |"
echo "| the same with /edit, no correction                 | $edit_median |"
echo "| the same with the first row changed                | $corrected_median |"
echo
echo "/edit without a correction / without /edit: $ratio (the bound is 1.2)"
echo "the first-row change, over the tape with /edit alone: $correction s (the bound is 1.5)"
echo "peak resident size: $rss_plain KiB without /edit, $rss_corrected KiB with the first row changed (the bound is 131072)"
