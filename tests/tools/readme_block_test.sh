#!/usr/bin/env bash
# readme_block_test.sh README HEADING BUILD_DIR: runs the first ```sh block below HEADING in
# README as a user would, from the top of a tree whose build/ is BUILD_DIR, every command
# checked (bash -e). Scratch folders the block makes (mktemp) go into a folder of the test's
# own, removed at the end.
#
# readme_block_test.sh --fresh-clone SOURCE_DIR WORK_PARENT: clones SOURCE_DIR (what is
# committed there) into a folder under WORK_PARENT and runs every ```sh block of the clone's
# README.md, in order, in one shell from the top of the clone, as a new user would: first the
# two commands, so that scripts/demo.sh builds build/ from nothing (scripts/test.sh, which runs
# this very test, is left out), then every block below them. `cmake --install` stages into a
# folder of the test's own (DESTDIR), so nothing lands in the prefix the README names. At the
# end the checkout must hold nothing the blocks left behind. Where the process may (the
# super-user, neither folder in /tmp), it runs with an empty /tmp of its own in a private mount
# namespace, so that the demo's check for plug-in folders left in /tmp sees no other test's;
# elsewhere it holds the lock on /tmp that the plug-in tests take. Exit 77 (skipped) when
# SOURCE_DIR is not a git checkout.
set -euo pipefail

# extract_blocks README [HEADING]: the ```sh blocks of README, or the first one below HEADING.
extract_blocks() {
    awk -v heading="${2-}" '
        heading != "" && $0 == heading { section = 1; next }
        heading != "" && !section { next }
        /^```sh$/ { inside = 1; print "# ---- README block " ++n; next }
        inside && /^```$/ { inside = 0; if (heading != "") exit; next }
        inside && /^bash scripts\/test\.sh/ {
            print "echo \"readme_block_test: scripts/test.sh runs this test; not run again here\""
            next
        }
        inside' "$1"
}

under_tmp() {
    local real
    real=$(realpath -m "$1")
    [ "$real" = /tmp ] || [[ $real == /tmp/* ]]
}

if [ "${1-}" != --fresh-clone ]; then
    readme=$1 heading=$2 build=$3
    work=$(mktemp -d /tmp/readme-block.XXXXXX)
    trap 'rm -rf "$work"' EXIT
    mkdir "$work/tree" "$work/tmp"
    ln -s "$build" "$work/tree/build"
    extract_blocks "$readme" "$heading" >"$work/block.sh"
    grep -qv '^# ---- ' "$work/block.sh" ||
        { echo "readme_block_test: no sh block below '$heading'" >&2; exit 1; }
    cd "$work/tree"
    TMPDIR=$work/tmp bash -e -x "$work/block.sh"
    exit 0
fi

source_dir=$2 parent=$3
git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1 ||
    { echo "readme_block_test: $source_dir is not a git checkout; skipped" >&2; exit 77; }

if [ -z "${README_TEST_ISOLATED:-}" ]; then
    if [ "$(id -u)" = 0 ] && command -v unshare >/dev/null && ! under_tmp "$source_dir" &&
        ! under_tmp "$parent"; then
        status=0
        README_TEST_ISOLATED=1 unshare --mount --propagation private \
            bash -c 'mount -t tmpfs -o mode=1777 tmpfs /tmp || exit 97; exec bash "$0" "$@"' \
            "$0" "$@" || status=$?
        [ "$status" = 97 ] || exit "$status"
        echo "readme_block_test: no private /tmp here; taking the lock on /tmp instead" >&2
    fi
    exec 9</tmp
    flock 9
fi

[ -z "$(git -C "$source_dir" status --porcelain --untracked-files=no)" ] ||
    echo "readme_block_test: $source_dir has uncommitted changes; the clone holds HEAD only" >&2
mkdir -p "$parent"
work=$(mktemp -d "$(realpath "$parent")/readme-clone.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/tmp" "$work/staged"
git clone --quiet "$source_dir" "$work/clone"
extract_blocks "$work/clone/README.md" >"$work/readme.sh"
echo "readme_block_test: $(grep -c '^# ---- ' "$work/readme.sh") blocks of README.md, in order" >&2

cd "$work/clone"
TMPDIR=$work/tmp DESTDIR=$work/staged JOBS=${JOBS:-4} bash -e -x "$work/readme.sh"

fail() {
    echo "readme_block_test: $*" >&2
    exit 1
}
left=$(git -C "$work/clone" status --porcelain --ignored=no)
[ -z "$left" ] || fail "the README's commands left this in the checkout:"$'\n'"$left"
installed=$(find "$work/staged" -path '*/bin/pkgtool' | head -1)
[ -n "$installed" ] || fail "cmake --install put no bin/pkgtool under its DESTDIR"
echo "readme_block_test: every block of README.md ran in a fresh clone" >&2
