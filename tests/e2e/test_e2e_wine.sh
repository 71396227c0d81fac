#!/usr/bin/env bash
# tally.exe under wine beside tally built for this machine: the same keys give
# the same tape rows and the same log bytes, through a pipe and in a tmux pane.
#
#   test_e2e_wine.sh SOURCE_DIR
# with TALLY_EXE (the Windows program), TALLY_WINE, and TALLY_HOST_BINARY (the
# program for this machine; when empty it is built into TALLY_HOST_BUILD).
# WINEPREFIX and WINEDEBUG come from the caller.
set -uo pipefail

source_dir=$1
wine=${TALLY_WINE:-wine}
exe=${TALLY_EXE:?the Windows program}
host=${TALLY_HOST_BINARY:-}
failures=0
checks=0

fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}
pass() { checks=$((checks + 1)); }

if [ -z "$host" ]; then
    build=${TALLY_HOST_BUILD:?a folder for the host build}
    cmake -S "$source_dir" -B "$build" -DTALLY_TESTS=OFF -DTALLY_BENCH=OFF >"$build.log" 2>&1 &&
        cmake --build "$build" --target tally -j4 >>"$build.log" 2>&1 ||
        { cat "$build.log"; echo "FAILED: the host build"; exit 1; }
    host=$build/tally
fi

work=$(mktemp -d /tmp/tally-wine-XXXXXX)
socket=tally-wine-$$
cleanup() {
    tmux -L "$socket-host" -f /dev/null kill-server >/dev/null 2>&1
    tmux -L "$socket-wine" -f /dev/null kill-server >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT

# ---- Through a pipe ----

# Runs one program on the keys in the file $2, in folder $3, with the log
# a.log; leaves out (its output), status and a.log there.
run_piped() {
    local program=$1 keys=$2 folder=$3
    mkdir -p "$folder"
    (cd "$folder" && LC_ALL=C timeout 60 "${@:4}" "$program" /log=a.log <"$keys" >out 2>&1
     echo $? >status)
}

# The key sequences: the everyday tape, every operator and the percent rule,
# editing keys, escape sequences the editor ignores, failures shown on the
# tape, results cut at their width, the end of input without ESC, and keys
# the operand refuses (told on standard error, status 1); the status of each.
pipe_cases=(
    '12+3*2\r\033'
    '200+10%200-10%200*10%200/10%50%\033'
    '12\177\b5\n*4\n/0\r1/3\r\033'
    '2^8\r2^S2.5\r7^.5\r0^0\r0^S2\r\033'
    '1.5*\033[A2\033[D\033OP\033[3~=\r-S.25\r\033'
    '9999999999*9999999999*9999999999*9999999999*9999999999*9999999999\r\033'
    '2^200\r1/7\r\033'
    '5-1.5'
    '123456789012.1234567+1\r\033'
)
pipe_statuses=(0 0 0 0 0 0 0 0 1)
index=0
for keys in "${pipe_cases[@]}"; do
    expected=${pipe_statuses[$index]}
    index=$((index + 1))
    folder=$work/pipe$index
    mkdir -p "$folder"
    printf '%b' "$keys" >"$folder/keys"
    run_piped "$host" "$folder/keys" "$folder/host"
    run_piped "$exe" "$folder/keys" "$folder/wine" "$wine"
    # Windows ends text lines with CR LF; the rows are compared without it.
    sed 's/\r$//' "$folder/wine/out" >"$folder/wine/rows"
    if [ "$(cat "$folder/host/status")" != "$expected" ] ||
        [ "$(cat "$folder/wine/status")" != "$expected" ]; then
        fail "pipe case $index: status $(cat "$folder/host/status") here, $(cat "$folder/wine/status") under wine"
    elif ! cmp -s "$folder/host/out" "$folder/wine/rows"; then
        fail "pipe case $index ($keys): the rows differ"
        diff "$folder/host/out" "$folder/wine/rows" | head -n 20
    elif grep -qv $'\r$' "$folder/wine/out"; then
        fail "pipe case $index: a row under wine does not end in CR LF"
    elif ! cmp -s "$folder/host/a.log" "$folder/wine/a.log"; then
        fail "pipe case $index ($keys): the log bytes differ"
        cmp "$folder/host/a.log" "$folder/wine/a.log"
    else
        pass
    fi
done

# A rejected command line: the help text and status 1 on both.
folder=$work/rejected
mkdir -p "$folder"
(cd "$folder" && "$host" /log </dev/null >host.out 2>&1; echo $? >host.status)
(cd "$folder" && "$wine" "$exe" /log </dev/null >wine.out 2>&1; echo $? >wine.status)
# The help names what each build needs to run; the rest is the same.
sed -e 's/\r$//' -e 's/Requires only a Windows console/Requires only a POSIX terminal/' \
    "$folder/wine.out" >"$folder/wine.rows"
if [ "$(cat "$folder/host.status")$(cat "$folder/wine.status")" != 11 ] ||
    ! cmp -s "$folder/host.out" "$folder/wine.rows"; then
    fail "rejected command line: status $(cat "$folder/host.status")/$(cat "$folder/wine.status") or the help text differs"
else
    pass
fi

# A log that exists already is never overwritten: status 1, the file kept.
folder=$work/existing
mkdir -p "$folder"
echo keep >"$folder/a.log"
(cd "$folder" && printf '1+1\r\033' | "$wine" "$exe" /log=a.log >out 2>&1; echo $? >status)
if [ "$(cat "$folder/status")" != 1 ] || [ "$(cat "$folder/a.log")" != keep ]; then
    fail "existing log: status $(cat "$folder/status"), contents $(cat "$folder/a.log")"
else
    pass
fi

# ---- In a tmux pane ----

# The pane in use: each program gets a tmux server of its own.
pane=host
tmux_() { tmux -L "$socket-$pane" -f /dev/null "$@"; }

# Starts a program in a fresh 80 x 40 pane (server $1) in folder $2; the
# pane's shell saves stty -g before and after it, then its status.
start_pane() {
    pane=$1
    local folder=$2
    shift 2
    mkdir -p "$folder"
    {
        echo 'export LC_ALL=C'
        echo 'stty -g > before'
        printf '%q ' "$@"
        echo '/log=a.log'
        echo 'code=$?'
        echo 'stty -g > after'
        echo 'echo $code > status.tmp && mv status.tmp status'
        echo 'exec sleep 600'
    } >"$folder/run.sh"
    tmux_ new-session -d -x 80 -y 40 -c "$folder" 'sh ./run.sh'
}

screen() { tmux_ capture-pane -p -t 0; }

# Waits until the pane shows text $1 (a fixed string); false after 60 s.
wait_for() {
    local deadline=$((SECONDS + 60))
    while [ $SECONDS -lt $deadline ]; do
        screen | grep -qF -- "$1" && return 0
        sleep 0.1
    done
    return 1
}

wait_for_status() {
    local deadline=$((SECONDS + 60))
    while [ $SECONDS -lt $deadline ]; do
        [ -f "$1/status" ] && return 0
        sleep 0.1
    done
    return 1
}

cursor() { tmux_ display-message -p -t 0 '#{cursor_x},#{cursor_y}'; }

# Types the keys of a tape into the pane, one line at a time, waiting for each
# row to be drawn; then leaves with ESC. Saves the screen and the cursor after
# the operand of the last line (before its operator) in $1.
drive_pane() {
    local folder=$1
    wait_for 'Press S to change sign.' || { fail "no instructions in $folder"; screen; return 1; }
    local line
    for line in '12+' '3*' '2.5/' '4%' '7^'; do
        tmux_ send-keys -t 0 -l "$line"
        wait_for "${line%?}" || true
    done
    # The last row's operand typed, before its operator: the screen and cursor.
    wait_for '            7        = 7' || fail "no result row in $folder"
    tmux_ send-keys -t 0 -l '2'
    wait_for '^           2' || fail "no operand in $folder"
    sleep 0.2  # the cursor moves after the cells are drawn
    screen >"$folder/screen"
    cursor >"$folder/cursor"
    tmux_ send-keys -t 0 Enter
    wait_for '= 49' || fail "no power result in $folder"
    tmux_ send-keys -t 0 Escape
    wait_for_status "$folder" || { fail "no status in $folder"; return 1; }
    screen >"$folder/final"
}

if command -v tmux >/dev/null; then
    start_pane host "$work/tty-host" "$host"
    drive_pane "$work/tty-host"
    start_pane wine "$work/tty-wine" "$wine" "$exe"
    drive_pane "$work/tty-wine"
    host_dir=$work/tty-host
    wine_dir=$work/tty-wine
    # The tape rows cell by cell (wine draws the program's own rows; the
    # shell's command line above them differs).
    tape_of() { sed -n '/Press S to change sign./,$p' "$1" | sed 's/ *$//'; }
    if [ "$(cat "$wine_dir/status")" != 0 ]; then
        fail "tmux: status $(cat "$wine_dir/status") after ESC under wine"
    elif ! diff <(tape_of "$host_dir/screen") <(tape_of "$wine_dir/screen") >"$work/tape.diff"; then
        fail "tmux: the tape rows differ"
        cat "$work/tape.diff"
    elif [ "$(cut -d, -f1 "$host_dir/cursor")" != "$(cut -d, -f1 "$wine_dir/cursor")" ]; then
        fail "tmux: cursor at $(cat "$wine_dir/cursor") under wine, $(cat "$host_dir/cursor") here"
    elif ! cmp -s "$host_dir/before" "$wine_dir/after"; then
        fail "tmux: the terminal's modes after wine tally.exe are not those before"
    elif ! cmp -s "$host_dir/a.log" "$wine_dir/a.log"; then
        fail "tmux: the log bytes differ"
        cmp "$host_dir/a.log" "$wine_dir/a.log"
    else
        pass
    fi
else
    echo "tmux is missing: the pane comparison is skipped"
fi

echo "$checks checks passed, $failures failed"
[ "$failures" -eq 0 ]
