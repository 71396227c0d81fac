# Sourced by the bench scripts: median_of COMMAND gives the median wall time
# in seconds of $runs runs, with hyperfine when it is installed (its JSON goes
# to $work), else a loop around date +%s.%N.
median_of() {
    if command -v hyperfine > /dev/null; then
        hyperfine --runs "$runs" --warmup 1 --style none --export-json "$work/h.json" \
            --shell=bash "$1" > /dev/null 2>&1
        python3 -c 'import json,sys; print("%.4f" % json.load(open(sys.argv[1]))["results"][0]["median"])' "$work/h.json"
    else
        local times=()
        for _ in $(seq "$runs"); do
            local start end
            start=$(date +%s.%N)
            bash -c "$1" > /dev/null 2>&1
            end=$(date +%s.%N)
            times+=("$(echo "$end - $start" | bc -l)")
        done
        printf '%s\n' "${times[@]}" | sort -g | sed -n "$(((runs + 1) / 2))p" | xargs printf '%.4f\n'
    fi
}

# median_in_turns COMMAND1 COMMAND2 [SETUP] gives the median wall times of
# both, in seconds, on one line: $runs rounds in which each runs once, one
# after the other, so that a change in the machine's load meets both alike.
# SETUP, when given, runs before each of them, outside the time (removing
# the files a run leaves, which for tens of megabytes takes tens of
# milliseconds).
median_in_turns() {
    local first=() second=() start end
    for _ in $(seq "$runs"); do
        for which in 1 2; do
            [ -n "${3:-}" ] && bash -c "$3" > /dev/null 2>&1
            start=$(date +%s.%N)
            if [ "$which" = 1 ]; then bash -c "$1" > /dev/null 2>&1; else bash -c "$2" > /dev/null 2>&1; fi
            end=$(date +%s.%N)
            if [ "$which" = 1 ]; then first+=("$(echo "$end - $start" | bc -l)"); else second+=("$(echo "$end - $start" | bc -l)"); fi
        done
    done
    local middle=$(((runs + 1) / 2))
    printf '%s %s\n' \
        "$(printf '%s\n' "${first[@]}" | sort -g | sed -n "${middle}p" | xargs printf '%.4f')" \
        "$(printf '%s\n' "${second[@]}" | sort -g | sed -n "${middle}p" | xargs printf '%.4f')"
}
