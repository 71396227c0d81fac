#!/usr/bin/env bash
# Times a bookkeeper's tape with and without the tape log, in the same run on
# the same machine: 1,000,000 lines of amounts of up to 7 digits with cents,
# every operator (mostly additions and subtractions; multiplications,
# divisions and percentages; now and then a square; Enter starts a new
# calculation), keys through a pipe, the screen into a pipe. Median of 7 runs
# each, taking turns; the log goes to a new file on the folder's disk every
# run.
# Usage: bench/log.sh [path/to/tally] [folder for the log]
#   (defaults: build-release/tally, a new folder under /tmp)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
tally=${1:-$root/build-release/tally}
runs=7
[ -x "$tally" ] || { echo "no program at $tally (build it: cmake --preset release && cmake --build build-release --target tally)" >&2; exit 1; }
command -v bc > /dev/null || { echo "bc is not installed" >&2; exit 1; }

work=$(mktemp -d "${2:-/tmp}/tally-log-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

awk -v keys="$work/keys" -f "$root/bench/bookkeeper.awk"

log="$work/tape.log"
plain="cat '$work/keys' | '$tally' | cat > /dev/null"
logged="cat '$work/keys' | '$tally' '/log=$log' | cat > /dev/null"

# The log must be whole before it is timed: one line per tape line and the
# closing line.
rm -f "$log"
bash -c "$logged"
lines=$(wc -l < "$log")
[ "$lines" -eq 1000001 ] || { echo "the log has $lines lines, not 1000001" >&2; exit 1; }

# The two take turns, a run of each in every round, so that a change in the
# machine's load meets both alike; the log is removed before each run,
# outside the time.
time_once() {
    local start end
    start=$(date +%s.%N)
    bash -c "$1" > /dev/null 2>&1
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}
median() { sort -g | sed -n "$(((runs + 1) / 2))p" | xargs printf '%.4f\n'; }

bash -c "$plain" > /dev/null 2>&1  # warm-up: the program and the keys in the page cache
plain_times=()
logged_times=()
for _ in $(seq "$runs"); do
    plain_times+=("$(time_once "$plain")")
    rm -f "$log"
    logged_times+=("$(time_once "$logged")")
done
without=$(printf '%s\n' "${plain_times[@]}" | median)
with=$(printf '%s\n' "${logged_times[@]}" | median)
ratio=$(echo "scale=3; $with / $without" | bc -l | sed 's/^\./0./')

echo "tally: $tally; log on $(df -P "$work" | awk 'NR == 2 { print $1 }'); median of $runs runs, seconds"
echo
printf '| %-42s | %9s |\n' "1,000,000-line bookkeeper's tape" "seconds"
printf '|%s|%s|\n' "--------------------------------------------" "-----------"
printf '| %-42s | %9s |\n' "without a log" "$without"
printf '| %-42s | %9s |\n' "with /log=" "$with"
printf '| %-42s | %9s |\n' "with a log / without" "$ratio"
