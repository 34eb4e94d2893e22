#!/usr/bin/env bash
# Builds the deliverables (release, in build/): every tool, the hook, the plug-in bundle, the
# installation medium and the examples, all that the README's commands use and that
# `cmake --install build` installs. Then runs the main job: the stand-in host Draftel loads the
# plug-in bundle and opens the example sketch, the way the real host does when the user opens a
# .vumo file. JOBS limits the parallel build jobs (default: the cores).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh deliverables

out=build/demo
mkdir -p "$out"
leftovers() { find /tmp -maxdepth 1 -name 'OrvexVumos.*' -type d 2>/dev/null | sort; }
before=$(leftovers)

echo
echo "== vumo-host open build/examples/sketch.vumo --export $out/sketch.svg"
build/bin/vumo-host open build/examples/sketch.vumo --export "$out/sketch.svg"

echo
echo "== what the host answers when it checks each example"
for doc in build/examples/*.vumo; do
    printf '  %-32s %s\n' "$doc" "$(build/bin/vumo-host check "$doc" 2>/dev/null)"
done

if [ "$(leftovers)" != "$before" ]; then
    echo "demo: a temporary OrvexVumos.* folder was left in /tmp" >&2
    exit 1
fi
cat <<TEXT

What you see above: the plug-in started, answered the check with 0, and opened the sketch:
six objects (sky, hill, pond, caption and the two placed images sun and leaf, now embedded
raster objects; the path shown is where each image lay while the document was unpacked) and
the four swatches of its colour theme. That unpacked folder is gone: no OrvexVumos.* folder is
left in /tmp. Open $out/sketch.svg in a browser to see the artwork with its images inline. The check
answers are 0 for the sketch and the colour-theme-only document and CANT for the version-2
package, which this loader refuses.
TEXT
