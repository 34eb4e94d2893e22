#!/usr/bin/env bash
# build.sh [TARGET...]: builds the release tree in build/ (no sanitizers): the given targets, or
# everything. JOBS limits the parallel jobs (default: the cores).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE=OFF >/dev/null
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build build -j "${JOBS:-$(nproc)}" "${targets[@]}"
