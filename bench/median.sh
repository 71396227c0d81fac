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
