#!/usr/bin/env bash
# install-demo.sh: a whole installation and removal of the tablet-document loaders in a sandbox.
# Two hosts (Orvex Draftel KX5.1 and Orvex Rastelle KX5.1) are recorded in the product database,
# the installer's install mode copies the loaders into both and makes them the console user's
# default editors; uninstall takes both away again. Each step is checked.
#
#   scripts/install-demo.sh [BUILD_DIR]      (default: build; built first when missing)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=$(cd "${1:-build}" 2>/dev/null && pwd || true)
if [ -z "$BUILD" ] || [ ! -x "$BUILD/bin/tactyl-installer" ] || [ ! -x "$BUILD/bin/hdiutil" ] ||
    [ ! -f "$BUILD/media/Plugins.qdmg" ]; then
    bash scripts/build.sh
    BUILD=$(pwd)/build
fi
INSTALLER=$BUILD/bin/tactyl-installer
MEDIA=$BUILD/media/Setup.xml
BUNDLE=$BUILD/plugins/OrvexVumosLoader.aip

ROOT=$(mktemp -d /tmp/orvex-demo.XXXXXX)
cleanup() {
    chmod -R u+w "$ROOT" 2>/dev/null || true
    rm -rf "$ROOT"
}
trap cleanup EXIT
chmod 755 "$ROOT"
# The sandbox's tmp and var/lib come with the stand-in system, as on a real machine; the console
# user's home is the user's own.

# The console user: "nobody" when run as the super-user (as the real installer is), else you.
if [ "$(id -u)" = 0 ]; then
    CONSOLE_UID=$(id -u nobody) CONSOLE_GID=$(id -g nobody)
else
    CONSOLE_UID=$(id -u) CONSOLE_GID=$(id -g)
fi
CONSOLE_HOME=$(getent passwd "$CONSOLE_UID" | cut -d: -f6)
mkdir -p "$ROOT$CONSOLE_HOME"
chown "$CONSOLE_UID:$CONSOLE_GID" "$ROOT$CONSOLE_HOME"
HANDLERS=$ROOT$CONSOLE_HOME/.config/orvex/default-handlers

# The hook runs the disk-image tool installed beside it ($BUILD/bin/hdiutil).
export ORVEX_ROOT=$ROOT
export ORVEX_CONSOLE_USER=$CONSOLE_UID:$CONSOLE_GID

APPS=$ROOT/Applications
DRAFTEL="$APPS/Orvex Draftel KX5.1/Plug-ins.localized/Draftel Formats.localized/OrvexVumosLoader.aip"
RASTELLE="$APPS/Orvex Rastelle KX5.1/Plug-ins/File Formats/OrvexRTLXFileLoader.plugin"

fail() {
    echo "install-demo: $*" >&2
    exit 1
}
no_temp_leftovers() {
    local left
    left=$(find "$ROOT/tmp" /tmp -maxdepth 1 -name 'ZQVHK-*' 2>/dev/null | head -1)
    [ -z "$left" ] || fail "temporary item left behind: $left"
}

echo "== sandbox $ROOT, console user $ORVEX_CONSOLE_USER"
"$INSTALLER" add-product "{E05B2F76-1C4A-4D92-A3E8-7B6C5D4E3F54}" "$APPS"
"$INSTALLER" add-product "{6E2B9D40-7A15-4C83-8F5E-1B0C2D3E4F21}" "$APPS"

echo "== tactyl-installer install --media $MEDIA"
"$INSTALLER" install --media "$MEDIA"
diff -r "$BUNDLE" "$DRAFTEL" || fail "the Draftel copy differs from $BUNDLE"
[ -d "$RASTELLE" ] || fail "no Rastelle copy at $RASTELLE"
grep -qx 'dyn.ah62d4rv4ge81k7dbsm=com.orvex.draftel' "$HANDLERS" || fail "vumo handler not set"
grep -qx 'dyn.ah62d4rv4ge81e7dxr3=com.orvex.rastelle' "$HANDLERS" || fail "rtlx handler not set"
no_temp_leftovers

echo "== tactyl-installer uninstall --media $MEDIA"
"$INSTALLER" uninstall --media "$MEDIA"
[ ! -e "$DRAFTEL" ] || fail "the Draftel copy is still there"
[ ! -e "$RASTELLE" ] || fail "the Rastelle copy is still there"
[ "$(grep -c '=com.apple.NoHandler$' "$HANDLERS")" = 2 ] || fail "handlers not reset"
no_temp_leftovers

echo "== install-demo: both hosts got the loaders and the associations, and lost them again"
