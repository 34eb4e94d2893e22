#!/usr/bin/env bash
# test.sh [CMAKE_ARGS...]: builds with AddressSanitizer and UndefinedBehaviorSanitizer into a
# folder of its own, build/test/ (build/ stays the release build the tools are used from), and
# runs every test. JOBS limits the parallel build and test jobs (default: the cores).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh
jobs=${JOBS:-$(nproc)}
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON "$@" >/dev/null
cmake --build build/test -j "$jobs"
# The package library keeps its staging files in the user's caches folder; a bare environment
# (no HOME) would leave it without one.
export HOME="${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build/test --output-on-failure -j "$jobs"
