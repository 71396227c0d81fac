#!/usr/bin/env bash
# Times 100,000 keys pasted into tally on a pseudo-terminal beside the same
# keys through a pipe, median of 5 runs each, and checks that both leave the
# same final screen (each output shown in an 80 x 40 tmux pane).
#   - the keys: a tape of operands with decimals, the sign key and Backspace,
#     the six operators and Enter, ended by Ctrl-D (on a terminal the end of
#     the tape at once; through a pipe an ignored key before the end of input:
#     the same screen either way, where a last ESC would wait out its 50 ms);
#   - pty: bench/pty_paste.cpp (built here) writes them as fast as the
#     terminal takes them, as a terminal does with a paste, and reads what
#     tally draws;
#   - pipe: cat keys | tally.
# Usage: bench/paste.sh [path/to/tally]    (default: build-release/tally)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
tally=${1:-$root/build-release/tally}
runs=5
[ -x "$tally" ] || { echo "no program at $tally (build it: cmake --preset release && cmake --build build-release --target tally)" >&2; exit 1; }
for tool in hyperfine tmux python3 c++; do
    command -v "$tool" > /dev/null || { echo "$tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d)
socket="tally-paste-$$"
trap 'for s in pipe.out pty.out; do tmux -L "$socket-$s" kill-server 2> /dev/null || true; done; rm -rf "$work"' EXIT

c++ -O2 -std=c++20 -o "$work/pty_paste" "$root/bench/pty_paste.cpp" -lutil

# Exactly 100,000 keys, the last one Ctrl-D.
awk -v out="$work/keys" 'BEGIN {
    srand(11)
    ops = "+-*/ +"
    n = 0
    while (n < 99990) {
        line = sprintf("%d.%02d", int(rand() * 10000), int(rand() * 100))
        if (rand() < 0.2) line = line "S"
        if (rand() < 0.2) line = line "9\b"
        op = substr(ops, int(rand() * 6) + 1, 1)
        if (op == " ") op = "\r"
        line = line op
        printf "%s", line > out
        n += length(line)
    }
    while (n < 99999) { printf "1" > out; n++ }
    printf "\004" > out
}'
[ "$(wc -c < "$work/keys")" -eq 100000 ] || { echo "the keys are not 100,000" >&2; exit 1; }

cat "$work/keys" | "$tally" > "$work/pipe.out"
"$work/pty_paste" "$tally" "$work/keys" "$work/pty.out"

# final_screen FILE: the 80 x 40 pane after the file is written to it.
# A server of its own each time: a new one on a socket whose server is
# still going away can fail to start.
final_screen() {
    local server="$socket-$(basename "$1")"
    tmux -L "$server" -f /dev/null new-session -d -x 80 -y 40 "cat '$1'; touch '$1.done'; sleep 60"
    for _ in $(seq 500); do [ -e "$1.done" ] && break; sleep 0.02; done
    sleep 0.2
    tmux -L "$server" capture-pane -p -t 0
    tmux -L "$server" kill-server 2> /dev/null || true
}
final_screen "$work/pipe.out" > "$work/pipe.screen"
final_screen "$work/pty.out" > "$work/pty.screen"
grep -q "Goodbye" "$work/pty.screen" || { echo "the pty run did not end with Goodbye" >&2; exit 1; }
if ! cmp -s "$work/pipe.screen" "$work/pty.screen"; then
    echo "the final screens differ:" >&2
    diff "$work/pipe.screen" "$work/pty.screen" >&2 || true
    exit 1
fi

median_of() {
    hyperfine --runs "$runs" --warmup 1 --style none --export-json "$work/h.json" \
        --shell=bash "$1" > /dev/null 2>&1
    python3 -c 'import json,sys; print("%.4f" % json.load(open(sys.argv[1]))["results"][0]["median"])' "$work/h.json"
}

pipe=$(median_of "cat '$work/keys' | '$tally' > /dev/null")
pty=$(median_of "'$work/pty_paste' '$tally' '$work/keys' '$work/timed.out'")
ratio=$(echo "scale=2; $pty / $pipe" | bc -l | sed 's/^\./0./')

echo "tally: $tally; 100,000 keys; median of $runs runs, seconds; the same final screen"
echo
printf '| %-28s | %9s |\n' "keys" "seconds"
printf '|%s|%s|\n' "------------------------------" "-----------"
printf '| %-28s | %9s |\n' "through a pipe" "$pipe"
printf '| %-28s | %9s |\n' "pasted into a pty" "$pty"
printf '| %-28s | %9s |\n' "pty / pipe" "$ratio"
echo
echo "final screen, last lines:"
grep -v '^$' "$work/pty.screen" | tail -n 3
