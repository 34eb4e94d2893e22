#!/usr/bin/env bash
# readme_block_test.sh README HEADING BUILD_DIR: runs the first ```sh block below HEADING in
# README as a user would, from the top of a tree whose build/ is BUILD_DIR, every command
# checked (bash -e). Scratch folders the block makes (mktemp) go into a folder of the test's
# own, removed at the end.
set -euo pipefail

readme=$1 heading=$2 build=$3
work=$(mktemp -d /tmp/readme-block.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/tree" "$work/tmp"
ln -s "$build" "$work/tree/build"

awk -v heading="$heading" '$0 == heading { section = 1; next }
     section && /^```sh$/ { inside = 1; next }
     inside && /^```$/ { exit }
     inside' "$readme" >"$work/block.sh"
[ -s "$work/block.sh" ] || { echo "readme_block_test: no sh block below '$heading'" >&2; exit 1; }

cd "$work/tree"
TMPDIR=$work/tmp bash -e -x "$work/block.sh"
