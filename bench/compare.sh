#!/usr/bin/env bash
# compare.sh IN [SCENARIO...]: times our tools against their peers on the inputs made by
# bench/inputs.sh IN and prints the tables of medians, ratios and peak RSS (see compare.py).
# BUILD (default: build/ of this checkout) must be a Release build without sanitizers; when its
# tools are missing they are configured and built there. ROUNDS sets the counted rounds (5),
# ROUNDS_<SCENARIO> those of one scenario (see bench/README.md).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
[ $# -ge 1 ] || { echo "usage: bench/compare.sh IN [SCENARIO...]" >&2; exit 1; }
in=$(cd "$1" && pwd); shift
build=${BUILD:-$root/build}

"$root/scripts/setup-deps.sh"
for f in mixed.zip many.zip one-big.zip stored.zip big.vumo; do
    [ -f "$in/$f" ] || { echo "compare: $in/$f missing; run bench/inputs.sh $in first" >&2; exit 1; }
done
if [ ! -x "$build/bin/pkgtool" ] || [ ! -x "$build/bin/vumo-host" ]; then
    [ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build" -j"$(nproc)" --target pkgtool vumo-host OrvexVumosLoader >/dev/null ||
        echo "compare: warning: could not build every tool in $build; their scenarios are skipped" >&2
fi
cache="$build/CMakeCache.txt"
if ! grep -Eq '^CMAKE_BUILD_TYPE:STRING=(Release|RelWithDebInfo)$' "$cache" || grep -q '^SANITIZE:BOOL=ON' "$cache"; then
    echo "compare: warning: $build is not a Release build without sanitizers; figures mean little" >&2
fi
mkdir -p "$build/bench"
cc -O2 -o "$build/bench/rawunzip" "$here/rawunzip.c" -lz

echo "machine: $(nproc) CPUs, $(free -g | awk '/^Mem:/{print $2}') GiB RAM, $(df -h "$in" | awk 'NR==2{print $1" "$2}'), $(uname -sr)"
echo "peers: $(unzip -v | head -1); $(zip -v | sed -n 2p); python $(python3 -c 'import sys,zlib;print(sys.version.split()[0], "zlib", zlib.ZLIB_RUNTIME_VERSION)'); $(bsdtar --version); $(7z | sed -n 2p)"
exec python3 "$here/compare.py" "$in" "$build" "$build/bench/rawunzip" "$@"
