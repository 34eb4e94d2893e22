#!/usr/bin/env bash
# fuzz.sh [SECONDS] [TARGET...]: builds the libFuzzer targets with clang into build/fuzz/ (every
# library instrumented, AddressSanitizer and UndefinedBehaviorSanitizer on) and runs each target
# for SECONDS (default 60) on its seed corpus fuzz/corpus/<target>/. New inputs collect in
# build/fuzz/corpus/<target>/, crashes, leaks and timeouts in build/fuzz/artifacts/<target>/.
# JOBS (or FUZZ_BUILD_JOBS) limits the parallel build jobs (default 6), FUZZ_BUILD_DIR moves
# the build folder.
# Exits non-zero when any target found something. FUZZ_SKIP_BUILD=1 runs what is already built
# (so that several targets can run side by side, one invocation each).
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-60}
shift || true
build=${FUZZ_BUILD_DIR:-$root/build/fuzz}
jobs=${JOBS:-${FUZZ_BUILD_JOBS:-6}}

if [ "${FUZZ_SKIP_BUILD:-0}" != 1 ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_PROJECT_Orvex_INCLUDE="$root/fuzz/FuzzProject.cmake" >/dev/null || exit 2
    cmake --build "$build" -j "$jobs" --target fuzz_all || exit 2
fi

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for bin in "$build"/fuzz/bin/fuzz_*; do targets+=("$(basename "$bin" | sed 's/^fuzz_//')"); done
fi

asan=detect_leaks=1:allocator_may_return_null=1
export ASAN_OPTIONS=${ASAN_OPTIONS:-$asan}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
failed=0
for target in "${targets[@]}"; do
    bin=$build/fuzz/bin/fuzz_$target
    [ -x "$bin" ] || { echo "fuzz.sh: no target $target" >&2; failed=1; continue; }
    corpus=$build/corpus/$target
    artifacts=$build/artifacts/$target
    mkdir -p "$corpus" "$artifacts"
    seeds=()
    [ -d fuzz/corpus/$target ] && seeds+=("fuzz/corpus/$target")
    [ -d tests/data/fuzz-regressions/$target ] && seeds+=("tests/data/fuzz-regressions/$target")
    options=(-max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=65536
        -print_final_stats=1 -artifact_prefix="$artifacts/")
    [ -f fuzz/dict/$target.dict ] && options+=(-dict="fuzz/dict/$target.dict")
    mkdir -p "$build/tmp/$target"
    log=$build/fuzz-$target.log
    echo "fuzz.sh: $target for ${seconds}s" >&2
    TMPDIR=$build/tmp/$target "$bin" "${options[@]}" "$corpus" "${seeds[@]}" >"$log" 2>&1
    status=$?
    execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$')
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*')
    ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*')
    echo "$target: status $status, executions ${execs:-?}, coverage ${cov:-?} edges, ${ft:-?} features, corpus $(ls "$corpus" | wc -l) files"
    if [ $status -ne 0 ]; then
        failed=1
        grep -m5 -E 'ERROR|SUMMARY|Test unit written' "$log" >&2
    fi
done
exit $failed
