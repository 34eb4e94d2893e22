#!/usr/bin/env bash
# Builds with AddressSanitizer and UndefinedBehaviorSanitizer into build/ and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON "$@" >/dev/null
cmake --build build -j "$(nproc)"
# The package library keeps its staging files in the user's caches folder; a bare environment
# (no HOME) would leave it without one.
export HOME="${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build --output-on-failure -j "$(nproc)"
