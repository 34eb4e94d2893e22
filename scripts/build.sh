#!/usr/bin/env bash
# Builds everything into build/ (release, no sanitizers). Extra arguments go to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE=OFF "$@" >/dev/null
cmake --build build -j "$(nproc)"
