#!/usr/bin/env bash
# Installs the Debian packages the project builds and tests with, only when one is missing.
# Safe to run again and again; it reaches no network when everything is already there.
set -euo pipefail

packages=(
    build-essential cmake pkg-config
    zlib1g-dev libisal-dev libbz2-dev liblzma-dev libzstd-dev libtinyxml-dev libexpat1-dev
    libboost-dev libboost-filesystem-dev libboost-system-dev
    libsqlite3-dev libgtest-dev libgmock-dev libbenchmark-dev
    python3 zip unzip sqlite3 p7zip-full libarchive-tools zstd xz-utils
    clang libclang-rt-14-dev time
    librsvg2-bin fonts-dejavu-core groff-base
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup-deps: installing ${missing[*]}" >&2
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
