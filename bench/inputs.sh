#!/usr/bin/env bash
# inputs.sh OUT [NAME...]: writes the deterministic benchmark inputs (mixed.zip, many.zip,
# one-big.zip, stored.zip, big.vumo, the placed-*.vumo documents, the 1 GiB text file
# big-text.txt and add-2g.zip, a 2 GiB package of 10,000 entries for adding to) into OUT, about
# 4 GB in all. Inputs that already exist are kept; delete one to make it again. Keep OUT out of
# the source tree (e.g. build-b1/bench-in).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
[ $# -ge 1 ] || { echo "usage: bench/inputs.sh OUT [NAME...]" >&2; exit 1; }
"$here/../scripts/setup-deps.sh"
exec python3 "$here/make_inputs.py" "$@"
