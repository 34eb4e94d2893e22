#!/usr/bin/env bash
# consumer_test.sh BUILD_DIR APP_DIR CMAKE CXX README: installs BUILD_DIR into a temporary
# prefix, checks the installed layout and that every public header compiles on its own, then
# builds APP_DIR against the prefix three ways (CMake package, shared and static; pkg-config)
# and runs each program. The README's example program must be the one built here. Everything
# happens in its own temporary folder, removed at the end.
set -euo pipefail

build=$1 app=$2 cmake=$3 cxx=$4 readme=$5
work=$(mktemp -d /tmp/pkglib-consumer.XXXXXX)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM
prefix=$work/prefix

fail() {
    echo "consumer_install: $*" >&2
    exit 1
}

# The first C++ block after the heading "## Using the package library".
awk '/^## Using the package library$/ { section = 1 }
     section && /^```cpp$/ { inside = 1; next }
     inside && /^```$/ { exit }
     inside' "$readme" >"$work/readme_example.cpp"
diff -u "$app/hello_package.cpp" "$work/readme_example.cpp" >&2 ||
    fail "the example in README.md differs from $app/hello_package.cpp"

"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" ||
    { cat "$work/install.log" >&2; fail "cmake --install failed (is $build fully built?)"; }

for path in include/pkglib/Package.h lib/libpkglib.so lib/libpkglib.a \
    lib/cmake/pkglib/pkglibConfig.cmake lib/cmake/pkglib/pkglibConfigVersion.cmake \
    lib/pkgconfig/pkglib.pc bin/pkgtool bin/vumo-host bin/tactyl-installer bin/hdiutil \
    lib/TactylPlugin.so \
    lib/orvex/plugins/OrvexVumosLoader.aip/Contents/Linux/OrvexVumosLoader.so \
    lib/orvex/plugins/OrvexVumosLoader.aip/Contents/Resources/16050.txt \
    share/orvex/media/Plugins.qdmg share/orvex/media/Setup.xml share/orvex/examples/sketch.vumo; do
    [ -e "$prefix/$path" ] || fail "not installed: $path"
done

# The installed tools find what they need inside the prefix (the bundle, the hook library).
[ "$("$prefix/bin/vumo-host" check "$prefix/share/orvex/examples/sketch.vumo")" = 0 ] ||
    fail "the installed vumo-host does not check the installed example with the installed bundle"
info=$("$prefix/bin/pkgtool" info "$prefix/share/orvex/examples/sketch.vumo") &&
    [[ $info == "mimetype: "?* ]] || fail "the installed pkgtool does not read the installed example"

# Public headers reach only each other, the standard library and Boost.
for header in "$prefix"/include/pkglib/*.h; do
    name=pkglib/${header##*/}
    printf '#include <%s>\n' "$name" |
        "$cxx" -std=c++17 -fsyntax-only -Wall -Wextra -Werror -I"$prefix/include" -x c++ - ||
        fail "installed header does not compile on its own: <$name>"
done

# check_package PROGRAM LABEL runs PROGRAM in the work folder and checks its output and the
# package it made, read back independently by Python's zipfile.
check_package() {
    local package=$work/$2.pkg
    local output
    output=$("$1" "$package") || fail "$2: the program failed"
    [ "$output" = "text/x-hello: Hello, package!" ] || fail "$2: unexpected output: $output"
    python3 - "$package" <<'PY' || fail "$2: the package is not what was written"
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    infos = z.infolist()
    assert [i.filename for i in infos] == ["mimetype", "greeting.txt"], infos
    assert infos[0].compress_type == zipfile.ZIP_STORED
    assert z.read("mimetype") == b"text/x-hello"
    assert z.read("greeting.txt") == b"Hello, package!\n"
    assert z.testzip() is None
PY
}

for variant in pkglib pkglib_static; do
    "$cmake" -S "$app" -B "$work/build-$variant" -DCMAKE_CXX_COMPILER="$cxx" \
        -DCMAKE_PREFIX_PATH="$prefix" -DPKGLIB_TARGET="pkglib::$variant" \
        >"$work/configure-$variant.log" 2>&1 ||
        { cat "$work/configure-$variant.log" >&2; fail "$variant: configure failed"; }
    "$cmake" --build "$work/build-$variant" >"$work/build-$variant.log" 2>&1 ||
        { cat "$work/build-$variant.log" >&2; fail "$variant: build failed"; }
    program=$work/build-$variant/hello_package
    # Output is taken whole before it is searched: `grep -q` quitting early would make ldd
    # die of SIGPIPE, which pipefail reports as a failure.
    libraries=$(ldd "$program")
    if [ "$variant" = pkglib ]; then
        [[ $libraries == *"$prefix/lib/libpkglib.so.1"* ]] ||
            fail "pkglib::pkglib: the program does not load the installed libpkglib.so.1:" \
                "$libraries"
    elif [[ $libraries == *libpkglib* ]]; then
        fail "pkglib::pkglib_static: the program still needs libpkglib.so: $libraries"
    fi
    check_package "$program" "$variant"
done

# pkg-config, with the shared library found at run time through the rpath.
flags=$(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --cflags --libs pkglib) ||
    fail "pkg-config does not know pkglib"
# shellcheck disable=SC2086
"$cxx" -std=c++17 -Wall -Wextra -Werror "$app/hello_package.cpp" -o "$work/hello_pc" $flags \
    -Wl,-rpath,"$prefix/lib" || fail "pkg-config: build failed"
check_package "$work/hello_pc" pkg-config

echo "consumer_install: installed to a temporary prefix and built and ran the consumer 3 ways"
