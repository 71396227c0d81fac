#!/usr/bin/env bash
# tally.exe under wine beside tally built for this machine: the same keys give
# the same tape rows and the same log bytes, through a pipe and in a tmux pane.
# Then what a Windows user meets: file names in Greek, Japanese and accents,
# a log saved with a byte-order mark, devices refused as logs, a closed
# output pipe, a live log checked, typing with output redirected, a paste,
# Ctrl-C with a row open, and the correction view in its screen buffer.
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

# Runs one program on the keys in the file $2, in folder $3, with the
# options in the array `options` and the log a.log; leaves out (its output),
# status and a.log there.
options=()
run_piped() {
    local program=$1 keys=$2 folder=$3
    mkdir -p "$folder"
    (cd "$folder" && LC_ALL=C timeout 60 "${@:4}" "$program" ${options[@]+"${options[@]}"} \
        /log=a.log <"$keys" >out 2>&1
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
# The desk machine's keys and options: each case is the options, "|", the
# status (1 where a key from the pipe is refused) and "|" and the keys.
option_cases=(
    '/adding /fix=a|1|1250+725+310+=1999+T2512#99\rG1234567890123+5%\033'
    '/fix=2 /round=up|0|10/3*3\rS1/3\r19.99+7.5%2^S3\r\033'
    '/adding /fix=0 /round=down|0|7/2\r2.5*3\rTt=Gg#\033'
)
pipe_statuses=(0 0 0 0 0 0 0 0 1)
index=0
compare_piped() {
    local keys=$1 expected=$2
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
}
for keys in "${pipe_cases[@]}"; do
    compare_piped "$keys" "${pipe_statuses[$index]}"
done
for case in "${option_cases[@]}"; do
    read -r -a options <<<"${case%%|*}"
    rest=${case#*|}
    compare_piped "${rest#*|}" "${rest%%|*}"
done
options=()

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

# /append onto a log that a broken pipe left inside a line, with no closing
# line: the line is ended and the tape closed first, in the same bytes on
# both, and the log then checks under wine.
folder=$work/append
for side in host wine; do
    mkdir -p "$folder/$side"
    printf '          12        = 12\r\n+          3        = 15' >"$folder/$side/a.log"
done
(cd "$folder/host" && printf '+7*2\r\033' | LC_ALL=C "$host" /log=a.log /append >out 2>&1
 echo $? >status)
(cd "$folder/wine" && printf '+7*2\r\033' | LC_ALL=C "$wine" "$exe" /log=a.log /append >out 2>&1
 echo $? >status)
(cd "$folder/wine" && "$wine" "$exe" /check=a.log >check 2>&1; echo $? >check.status)
if [ "$(cat "$folder/host/status")$(cat "$folder/wine/status")" != 00 ] ||
    ! cmp -s "$folder/host/a.log" "$folder/wine/a.log"; then
    fail "append: status $(cat "$folder/host/status")/$(cat "$folder/wine/status") or the log bytes differ"
elif [ "$(cat "$folder/wine/check.status")" != 0 ] ||
    [ "$(sed 's/\r$//' "$folder/wine/check")" != "a.log: 4 lines, all agree" ]; then
    fail "append: the check under wine says $(cat "$folder/wine/check")"
else
    pass
fi

# ---- What Windows adds, through pipes ----

# Names typed in any script: the log is created and checked under its name,
# and the report names it in UTF-8.
reference=$work/pipe1/host/a.log
names=('Αλφάβητο.log' 'テープ.log' 'café.log')
folder=$work/names
mkdir -p "$folder"
for name in "${names[@]}"; do
    (cd "$folder" && printf '12+3*2\r\033' | "$wine" "$exe" "/log=$name" >/dev/null 2>&1
     echo $? >status)
    (cd "$folder" && "$wine" "$exe" "/check=$name" >check.out 2>&1; echo $? >check.status)
    if [ "$(cat "$folder/status")" != 0 ] || ! cmp -s "$folder/$name" "$reference"; then
        fail "name $name: status $(cat "$folder/status"), or the log under that name differs"
    elif [ "$(cat "$folder/check.status")" != 0 ] ||
        [ "$(cat "$folder/check.out")" != "$name: 3 lines, all agree"$'\r' ]; then
        fail "name $name: /check said $(cat "$folder/check.out")"
    else
        pass
    fi
done
(cd "$folder" && "$wine" "$exe" '/check=Ωμέγα.log' >missing.out 2>&1; echo $? >missing.status)
if [ "$(cat "$folder/missing.status")" != 2 ] ||
    [ "$(cat "$folder/missing.out")" != 'tally: Ωμέγα.log: No such file or directory'$'\r' ]; then
    fail "missing Greek name: status $(cat "$folder/missing.status"), $(cat "$folder/missing.out")"
else
    pass
fi

# A log saved with a byte-order mark, as Notepad saves one: it checks as the
# file without the mark does, a changed result is named by its own line's
# number, and /append ends and closes its one line in the same bytes on both.
folder=$work/marked
mkdir -p "$folder/host" "$folder/wine"
printf '\xEF\xBB\xBF' | cat - "$reference" >"$folder/wine/clean.log"
sed '2s/= 15/= 16/' "$folder/wine/clean.log" >"$folder/wine/changed.log"
for side in host wine; do
    printf '\xEF\xBB\xBF          12        = 12' >"$folder/$side/a.log"
done
(cd "$folder/wine" && "$wine" "$exe" /check=clean.log >clean.out 2>&1; echo $? >clean.status)
(cd "$folder/wine" && "$wine" "$exe" /check=changed.log >changed.out 2>&1
 echo $? >changed.status)
(cd "$folder/host" && printf '+7*2\r\033' | LC_ALL=C "$host" /log=a.log /append >out 2>&1
 echo $? >status)
(cd "$folder/wine" && printf '+7*2\r\033' | LC_ALL=C "$wine" "$exe" /log=a.log /append >out 2>&1
 echo $? >status)
(cd "$folder/wine" && "$wine" "$exe" /check=a.log >check.out 2>&1; echo $? >check.status)
if [ "$(cat "$folder/wine/clean.status")" != 0 ] ||
    [ "$(cat "$folder/wine/clean.out")" != 'clean.log: 3 lines, all agree'$'\r' ]; then
    fail "marked log: /check said $(cat "$folder/wine/clean.out")"
elif [ "$(cat "$folder/wine/changed.status")" != 1 ] ||
    [ "$(tr -d '\r' <"$folder/wine/changed.out")" != 'changed.log:2: logged 16, computes 15'$'\n''changed.log: 3 lines, 1 differs' ]; then
    fail "marked log with a changed result: /check said $(cat "$folder/wine/changed.out")"
elif [ "$(cat "$folder/host/status")$(cat "$folder/wine/status")" != 00 ] ||
    ! cmp -s "$folder/host/a.log" "$folder/wine/a.log" ||
    ! grep -q '= Goodbye' <(head -n 2 "$folder/wine/a.log"); then
    fail "marked log continued: status $(cat "$folder/host/status")/$(cat "$folder/wine/status"), or its bytes differ, or its tape is left open"
elif [ "$(cat "$folder/wine/check.status")" != 0 ] ||
    [ "$(cat "$folder/wine/check.out")" != 'a.log: 3 lines, all agree'$'\r' ]; then
    fail "marked log continued: /check said $(cat "$folder/wine/check.out")"
else
    pass
fi

# A device is no log: refused at the start, before any tape line.
for device in NUL CON; do
    folder=$work/device-$device
    mkdir -p "$folder"
    (cd "$folder" && printf '1+1\r\033' | "$wine" "$exe" "/log=$device" >out 2>err
     echo $? >status)
    if [ "$(cat "$folder/status")" != 1 ] || ! grep -q 'ERROR: failed to create log file.' "$folder/out" ||
        grep -q 'Enter an operand' "$folder/out" ||
        [ "$(cat "$folder/err")" != "tally: $device: Not a regular file"$'\r' ]; then
        fail "/log=$device: status $(cat "$folder/status"), $(cat "$folder/out" "$folder/err")"
    else
        pass
    fi
done

# The reader of the output goes away: both end quietly, with the status a
# shell gives a program ended by SIGPIPE.
folder=$work/closed-pipe
mkdir -p "$folder"
for ((i = 0; i < 20000; i++)); do printf '1+'; done >"$folder/keys"
printf '\033' >>"$folder/keys"
"$host" <"$folder/keys" 2>"$folder/host.err" | head -n 1 >/dev/null
host_status=${PIPESTATUS[0]}
"$wine" "$exe" <"$folder/keys" 2>"$folder/wine.err" | head -n 1 >/dev/null
wine_status=${PIPESTATUS[0]}
if [ "$host_status" != 141 ] || [ "$wine_status" != 141 ] || [ -s "$folder/host.err" ] ||
    [ -s "$folder/wine.err" ]; then
    fail "tally | head -1: status $host_status here, $wine_status under wine; $(cat "$folder/wine.err")"
else
    pass
fi

# ---- In a tmux pane ----

# The pane in use: each program gets a tmux server of its own.
pane=host
tmux_() { tmux -L "$socket-$pane" -f /dev/null "$@"; }

# A new session on a server of its own. The server killed just before may
# still be on its way out, wine's processes with it, on a loaded machine: a
# session it takes is lost with it ("server exited unexpectedly"), so the
# old one's end is waited for and a lost session made again.
new_session() {
    local tries
    for tries in $(seq 50); do
        tmux_ has-session >/dev/null 2>&1 || break
        sleep 0.1
    done
    for tries in 1 2 3 4 5; do
        # tmux_flags: client flags before the command (-u), or none
        tmux_ ${tmux_flags:-} new-session -d "$@" && return 0
        sleep 1
    done
    return 1
}

# Starts a program in a fresh 80 x 40 pane (server $1; pane_rows=N for
# another height) in folder $2, with
# /log=a.log and what $3 adds to the command (a redirection); the pane's
# shell saves stty -g before and after it, then its status, then prints
# NEXT. The shell outlives a Ctrl-C sent to the program: tmux's terminal
# sends SIGINT to the shell too, and a trapped signal is the default again
# in the program it starts.
start_pane() {
    pane=$1
    local folder=$2 redirect=$3
    shift 3
    tmux_ kill-server >/dev/null 2>&1
    mkdir -p "$folder"
    {
        echo 'export LC_ALL=C'
        echo 'trap : INT'
        echo 'stty -g > before'
        printf '%q ' "$@"
        echo "/log=a.log $redirect"
        echo 'code=$?'
        echo 'stty -g > after'
        # wine's console process gives the terminal its modes back after the
        # program has ended, at times only after the shell has gone on: one
        # more look, a moment later, before the modes count as left changed.
        echo 'cmp -s before after || { sleep 1; stty -g > after; }'
        echo 'echo $code > status.tmp && mv status.tmp status'
        echo 'echo NEXT'
        echo 'exec sleep 600'
    } >"$folder/run.sh"
    new_session -x 80 -y "${pane_rows:-40}" -c "$folder" 'sh ./run.sh'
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

# Waits until the pane shows text $1, or file $2 holds it, looking every 10
# ms (the paste below is timed by them); false after 60 s.
wait_closely() {
    local deadline=$((SECONDS + 60))
    while [ $SECONDS -lt $deadline ]; do
        screen | grep -qF -- "$1" && return 0
        sleep 0.01
    done
    return 1
}
wait_for_file() {
    local deadline=$((SECONDS + 60))
    while [ $SECONDS -lt $deadline ]; do
        grep -qF -- "$2" "$1" 2>/dev/null && return 0
        sleep 0.01
    done
    return 1
}
now() { date +%s.%N; }
seconds() { awk -v from="$1" -v to="$2" 'BEGIN { printf "%.3f", to - from }'; }

# The tape rows and log of the first pipe case, without the closing line: what
# a run ended by Ctrl-C after the same keys leaves.
rows_before_goodbye() { sed '$d' "$work/pipe1/host/out"; }
log_before_goodbye() { sed '$d' "$work/pipe1/host/a.log"; }

windows_panes() {
    local folder
    # Typing with output redirected: the console echoes the keys and hands
    # over the line at Enter; the file gets the tape. Meanwhile the log is
    # checked from a second process. (wine's line editing keeps ESC and
    # Ctrl-Z to itself: Ctrl-C ends the program here.)
    folder=$work/tty-redirected
    start_pane wine "$folder" '> out.txt' "$wine" "$exe"
    if ! wait_for_file "$folder/out.txt" 'Press S to change sign.'; then
        fail "redirected output: no instructions in the file"
    else
        tmux_ send-keys -t 0 -l '12+3*2'
        wait_for '12+3*2' || fail "redirected output: the typed keys are not shown"
        tmux_ send-keys -t 0 Enter
        wait_for_file "$folder/a.log" '= 30' || fail "redirected output: the line was not taken"
        (cd "$folder" && "$wine" "$exe" /check=a.log >check.out 2>&1; echo $? >check.status)
        tmux_ send-keys -t 0 C-c
        wait_for_status "$folder" || fail "redirected output: no status after Ctrl-C"
        if [ "$(cat "$folder/check.status")" != 0 ] ||
            [ "$(cat "$folder/check.out")" != 'a.log: 3 lines, all agree'$'\r' ]; then
            fail "live log: /check said $(cat "$folder/check.out")"
        else
            pass
        fi
        if ! diff <(rows_before_goodbye) <(sed 's/\r$//' "$folder/out.txt") >"$work/redirected.diff"; then
            fail "redirected output: the tape in the file differs"
            cat "$work/redirected.diff"
        elif ! cmp -s <(log_before_goodbye) "$folder/a.log"; then
            fail "redirected output: the log differs"
        elif ! cmp -s "$folder/before" "$folder/after"; then
            fail "redirected output: the terminal's modes are not those before"
        else
            pass
        fi
    fi

    # Ctrl-C with a row open: the shell's next words start a line of their own.
    folder=$work/tty-interrupted
    start_pane wine "$folder" '' "$wine" "$exe"
    wait_for 'Press S to change sign.' || fail "Ctrl-C: no instructions"
    tmux_ send-keys -t 0 -l '5+12'
    wait_for '+          12' || fail "Ctrl-C: no operand row"
    tmux_ send-keys -t 0 C-c
    wait_for_status "$folder" && wait_for NEXT || fail "Ctrl-C: tally did not end"
    screen >"$folder/screen"
    if ! grep -qx '+          12' <(sed 's/ *$//' "$folder/screen") || ! grep -qx NEXT "$folder/screen"; then
        fail "Ctrl-C: the row is not ended before the shell goes on"
        cat "$folder/screen"
    elif ! cmp -s "$folder/before" "$folder/after"; then
        fail "Ctrl-C: the terminal's modes are not those before"
    else
        pass
    fi

    # A paste of 3000 keys is drawn once per burst: it takes at most twice as
    # long as the same keys read from the console with no row drawn (output
    # redirected, the line handed over at Enter). Each is timed twice and
    # the better time counts, so that a busy machine does not decide.
    local keys best_paste='' best_read='' run start took
    keys=$(for ((i = 0; i < 1000; i++)); do printf '12+'; done)
    for run in 1 2; do
        folder=$work/tty-paste$run
        start_pane wine "$folder" '' "$wine" "$exe"
        wait_for 'Press S to change sign.' || fail "paste: no instructions"
        start=$(now)
        tmux_ send-keys -t 0 -l "$keys"
        wait_closely '= 12000' || fail "paste: the last row is not shown"
        took=$(seconds "$start" "$(now)")
        tmux_ send-keys -t 0 Escape
        wait_for_status "$folder" || fail "paste: no status after ESC"
        cmp -s "$folder/before" "$folder/after" || fail "paste: the terminal's modes changed"
        best_paste=$(awk -v a="$took" -v b="${best_paste:-$took}" 'BEGIN { print (a < b ? a : b) }')

        folder=$work/tty-read$run
        start_pane wine "$folder" '> out.txt' "$wine" "$exe"
        wait_for_file "$folder/out.txt" 'Press S to change sign.' || fail "reading: no instructions"
        start=$(now)
        tmux_ send-keys -t 0 -l "$keys"
        tmux_ send-keys -t 0 Enter
        wait_for_file "$folder/a.log" '= 12000' || fail "reading: the last line is not in the log"
        took=$(seconds "$start" "$(now)")
        tmux_ send-keys -t 0 C-c
        wait_for_status "$folder" || fail "reading: no status after Ctrl-C"
        best_read=$(awk -v a="$took" -v b="${best_read:-$took}" 'BEGIN { print (a < b ? a : b) }')
    done
    echo "paste of 3000 keys: ${best_paste} s drawn, ${best_read} s read without drawing"
    if awk -v p="$best_paste" -v r="$best_read" 'BEGIN { exit !(p <= 2 * r) }'; then
        pass
    else
        fail "paste: ${best_paste} s, more than twice the ${best_read} s of reading the keys"
    fi

    # Names on the console as typed, in the report and on standard error.
    folder=$work/names
    pane=wine
    tmux_ kill-server >/dev/null 2>&1
    {
        echo 'export LC_ALL=C.UTF-8'
        printf '%q ' "$wine" "$exe" '/check=テープ.log'
        echo
        printf '%q ' "$wine" "$exe" '/check=Ωμέγα.log'
        echo
        echo 'echo done > status'
        echo 'exec sleep 600'
    } >"$folder/names.sh"
    rm -f "$folder/status"
    LC_ALL=C.UTF-8 tmux_flags=-u new_session -x 80 -y 40 -c "$folder" 'sh ./names.sh'
    wait_for_status "$folder" || fail "names on the console: no end"
    LC_ALL=C.UTF-8 tmux_ -u capture-pane -p -t 0 >"$folder/screen"
    if ! grep -qx 'テープ.log: 3 lines, all agree' "$folder/screen" ||
        ! grep -qx 'tally: Ωμέγα.log: No such file or directory' "$folder/screen"; then
        fail "names on the console are not shown as typed"
        cat "$folder/screen"
    else
        pass
    fi
}

# The pane's row $2 (from 0) in file $1, without its trailing blanks.
row_of() { sed -n "$(($2 + 1))p" "$1" | sed 's/ *$//'; }

# The correction view in a 24-row pane: it opens on the last row, Home
# reaches the first, a change says what it did, and ESC gives the tape back
# with the marker and the rows shown again and "+" pending; Ctrl-C inside
# the view gives the tape's screen back too. The modes are the same after
# both. (wine's console takes Home and End only as ESC [H and ESC [F, not as
# tmux's own ESC [1~ and ESC [4~.)
edit_view_panes() {
    local folder=$work/tty-view keys marker
    keys=$(for ((i = 1; i <= 30; i++)); do printf '%d+' "$i"; done)
    pane_rows=24 start_pane wine "$folder" '' "$wine" "$exe" /edit
    wait_for 'Press S to change sign.' || fail "view: no instructions"
    tmux_ send-keys -t 0 -l "$keys"
    wait_for '= 465' || fail "view: no tape"
    tmux_ send-keys -t 0 Up
    wait_for 'line 30 of 30' || fail "view: not opened"
    screen >"$folder/opened"
    tmux_ send-keys -t 0 -l $'\e[H'
    wait_for 'line 1 of 30' || fail "view: Home did not reach the first row"
    screen >"$folder/home"
    tmux_ send-keys -t 0 -l $'\e[F'
    wait_for 'line 30 of 30' || fail "view: End did not reach the last row"
    tmux_ send-keys -t 0 Up
    wait_for 'line 29 of 30' || fail "view: Up did not move"
    tmux_ send-keys -t 0 -l '%'
    wait_for '2 rows computed again' || fail "view: the change is not shown"
    screen >"$folder/changed"
    tmux_ send-keys -t 0 Escape
    wait_for '-- corrected from line 29 --' || fail "view: no marker after ESC"
    sleep 0.3  # the rows after the marker come in the same burst
    screen >"$folder/back"
    tmux_ send-keys -t 0 Escape
    wait_for_status "$folder" || fail "view: no status after ESC"
    marker=$(grep -n -- '^-- corrected from line 29 --' "$folder/back" | cut -d: -f1)
    if [ "$(row_of "$folder/opened" 0)" != 'line 30 of 30' ] ||
        [ "$(row_of "$folder/opened" 1)" != ' +           9        = 45' ] ||
        [ "$(row_of "$folder/opened" 22)" != '>+          30        = 465' ] ||
        [ "$(row_of "$folder/opened" 23 | cut -c1-29)" != 'Up Dn PgUp PgDn Home End move' ]; then
        fail "view: opened wrong"
        cat "$folder/opened"
    elif [ "$(row_of "$folder/home" 1)" != '>            1        = 1' ] ||
        [ "$(row_of "$folder/home" 2)" != ' +           2        = 3' ]; then
        fail "view: the first row is not shown at Home"
        cat "$folder/home"
    elif [ "$(row_of "$folder/changed" 0)" != 'line 29 of 30 - 2 rows computed again' ] ||
        [ "$(row_of "$folder/changed" 21)" != '>+          29%       = 523.74' ] ||
        [ "$(row_of "$folder/changed" 22)" != ' +          30        = 553.74' ]; then
        fail "view: the change is drawn wrong"
        cat "$folder/changed"
    elif [ -z "$marker" ] || grep -q -e '^>' -e '^line ' -e '^Up Dn' "$folder/back" ||
        [ "$(row_of "$folder/back" $((marker - 2)))" != '+          30        = 465' ] ||
        [ "$(row_of "$folder/back" "$marker")" != '+          29%       = 523.74' ] ||
        [ "$(row_of "$folder/back" $((marker + 1)))" != '+          30        = 553.74' ] ||
        [ "$(row_of "$folder/back" $((marker + 2)))" != '+' ]; then
        fail "view: ESC did not bring the tape back with the rows shown again"
        cat "$folder/back"
    elif [ "$(cat "$folder/status")" != 0 ] || ! cmp -s "$folder/before" "$folder/after"; then
        fail "view: status $(cat "$folder/status") or the terminal's modes changed"
    else
        pass
    fi

    folder=$work/tty-view-interrupted
    pane_rows=24 start_pane wine "$folder" '' "$wine" "$exe" /edit
    wait_for 'Press S to change sign.' || fail "view, Ctrl-C: no instructions"
    tmux_ send-keys -t 0 -l '1+2+3+'
    wait_for '= 6' || fail "view, Ctrl-C: no tape"
    tmux_ send-keys -t 0 Up
    wait_for 'line 3 of 3' || fail "view, Ctrl-C: not opened"
    tmux_ send-keys -t 0 C-c
    wait_for_status "$folder" && wait_for NEXT || fail "view, Ctrl-C: tally did not end"
    screen >"$folder/screen"
    if grep -q -e '^>' -e '^line 3 of 3' "$folder/screen" ||
        ! grep -qx '+           3        = 6' <(sed 's/ *$//' "$folder/screen") ||
        ! grep -qx NEXT "$folder/screen"; then
        fail "view, Ctrl-C: the tape's screen is not back"
        cat "$folder/screen"
    elif ! cmp -s "$folder/before" "$folder/after"; then
        fail "view, Ctrl-C: the terminal's modes are not those before"
    else
        pass
    fi
}

if command -v tmux >/dev/null; then
    start_pane host "$work/tty-host" '' "$host"
    drive_pane "$work/tty-host"
    start_pane wine "$work/tty-wine" '' "$wine" "$exe"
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

    windows_panes
    edit_view_panes
else
    echo "tmux is missing: the pane comparison is skipped"
fi

echo "$checks checks passed, $failures failed"
[ "$failures" -eq 0 ]
