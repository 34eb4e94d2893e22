#!/usr/bin/env bash
# Builds everything and runs the main job on the bundled example.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
echo
echo "Built:"
for f in build/bin/* build/lib/*.so build/plugins/* build/examples/*; do
    [ -e "$f" ] && echo "  $f"
done
exit 0
