#!/usr/bin/env bash
# Builds the libFuzzer targets in build-fuzz and runs each for DURATION
# seconds (default 60), starting from a copy of its committed corpus so that
# the corpus in the tree stays small. Exits non-zero when any target finds
# something; the inputs that failed are kept in fuzz/findings/ and their
# paths are printed.
#
# usage: fuzz/run.sh [DURATION]
set -euo pipefail

duration=${1:-60}
case $duration in
    '' | *[!0-9]*)
        echo "usage: $0 [DURATION in seconds]" >&2
        exit 2
        ;;
esac

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$source_dir/build-fuzz
findings=$source_dir/fuzz/findings
targets=(fuzz_text fuzz_arith fuzz_tape fuzz_check)

# Per target: the longest input tried and the slowest single input allowed
# (a slower one is a hang). The tape and the check run a whole program twice
# per input.
declare -A max_len=([fuzz_text]=40000 [fuzz_arith]=4096 [fuzz_tape]=2048 [fuzz_check]=4096)
declare -A unit_timeout=([fuzz_text]=10 [fuzz_arith]=10 [fuzz_tape]=30 [fuzz_check]=30)

if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    CC=clang CXX=clang++ cmake -S "$source_dir" -B "$build_dir" -DTALLY_FUZZ=ON \
        -DTALLY_TESTS=OFF -DTALLY_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build_dir" --target "${targets[@]}" -j4 >/dev/null

mkdir -p "$findings"
work=$(mktemp -d "${TMPDIR:-/tmp}/tally-fuzz.XXXXXX")
cleanup() { rm -rf "$work"; }
trap cleanup EXIT

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

failed=0
for target in "${targets[@]}"; do
    corpus=$work/$target
    mkdir -p "$corpus"
    cp "$source_dir/fuzz/corpus/$target/"* "$corpus/"
    log=$work/$target.log
    echo "== $target: ${duration}s"
    status=0
    # The working directory keeps the fuzzer's own crash files out of the tree.
    (cd "$work" && "$build_dir/fuzz/$target" -max_total_time="$duration" \
        -max_len="${max_len[$target]}" -timeout="${unit_timeout[$target]}" \
        -artifact_prefix="$findings/$target-" -print_final_stats=1 "$corpus") >"$log" 2>&1 ||
        status=$?
    grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$log" | sed 's/^/   /' || true
    if [ "$status" -ne 0 ]; then
        failed=1
        grep -E "^fuzz_|ERROR: |SUMMARY: " "$log" | head -n 5 | sed 's/^/   /' || true
        artifact=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -n 1)
        echo "FINDING in $target (status $status): ${artifact:-no input saved; see the log below}"
        [ -n "$artifact" ] || tail -n 30 "$log"
    else
        echo "   no finding"
    fi
done
exit "$failed"
