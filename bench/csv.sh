#!/usr/bin/env bash
# Times the tape as CSV: a 1,000,000-line bookkeeper's tape (as bench/log.sh
# makes it) through a pipe with /log= and /csv= against the same tape with
# neither, and the conversion of its log with /check= and /csv= against
# /check= alone. Each pair takes turns in the same run, pinned to one core
# with taskset when it is there; median of 7 runs each. The files are new
# every run, those of the run before removed outside the time.
# Usage: bench/csv.sh [path/to/tally] [folder for the files] [core]
#   (defaults: build-release/tally, a new folder under /tmp, core 13)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
tally=${1:-$root/build-release/tally}
core=${3:-13}
runs=7
[ -x "$tally" ] || { echo "no program at $tally (build it: cmake --preset release && cmake --build build-release --target tally)" >&2; exit 1; }
command -v bc > /dev/null || { echo "bc is not installed" >&2; exit 1; }
pin=""
command -v taskset > /dev/null && pin="taskset -c $core"

work=$(mktemp -d "${2:-/tmp}/tally-csv-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
source "$root/bench/median.sh"

awk -v keys="$work/keys" -f "$root/bench/bookkeeper.awk"

log="$work/tape.log"
csv="$work/tape.csv"
plain="cat '$work/keys' | $pin '$tally' | cat > /dev/null"
both="cat '$work/keys' | $pin '$tally' '/log=$log' '/csv=$csv' | cat > /dev/null"
check="$pin '$tally' '/check=$log' > /dev/null"
convert="$pin '$tally' '/check=$log' '/csv=$csv' > /dev/null"

# Both files whole before anything is timed: a row per tape line and the
# header, a log line per tape line and the closing line.
rm -f "$log" "$csv"
bash -c "$both"
[ "$(wc -l < "$log")" -eq 1000001 ] || { echo "the log is not whole" >&2; exit 1; }
[ "$(wc -l < "$csv")" -eq 1000001 ] || { echo "the CSV file is not whole" >&2; exit 1; }
cp "$csv" "$work/live.csv"
rm -f "$csv"
bash -c "$convert"
cmp -s "$csv" "$work/live.csv" || { echo "the converted CSV differs from the live one" >&2; exit 1; }

bash -c "$plain" > /dev/null 2>&1  # warm-up
read -r tape_plain tape_both <<< "$(median_in_turns "$plain" "$both" "rm -f '$log' '$csv'")"
read -r check_alone check_csv <<< "$(median_in_turns "$check" "$convert" "rm -f '$csv'")"
ratio() { echo "scale=3; $1 / $2" | bc -l | sed 's/^\./0./'; }

echo "tally: $tally; files on $(df -P "$work" | awk 'NR == 2 { print $1 }'); ${pin:-not pinned}; median of $runs runs, seconds"
echo
printf '| %-44s | %9s |\n' "1,000,000-line bookkeeper's tape" "seconds"
printf '|%s|%s|\n' "----------------------------------------------" "-----------"
printf '| %-44s | %9s |\n' "through a pipe, neither file" "$tape_plain"
printf '| %-44s | %9s |\n' "with /log= and /csv=" "$tape_both"
printf '| %-44s | %9s |\n' "ratio" "$(ratio "$tape_both" "$tape_plain")"
printf '| %-44s | %9s |\n' "/check= of its log" "$check_alone"
printf '| %-44s | %9s |\n' "/check= with /csv=" "$check_csv"
printf '| %-44s | %9s |\n' "ratio" "$(ratio "$check_csv" "$check_alone")"
