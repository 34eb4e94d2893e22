#!/usr/bin/env bash
# consumer_test.sh BUILD_DIR APP_DIR CMAKE CXX README: installs BUILD_DIR into a temporary
# prefix, checks the installed layout, that every public header compiles on its own and that
# libpkglib.so exports the public interface only, then builds APP_DIR against the prefix three
# ways (CMake package, shared and static; pkg-config) and runs each program on a wheel made by
# Python's zipfile. The README's example program must be the one built here. Everything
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
diff -u "$app/package_tour.cpp" "$work/readme_example.cpp" >&2 ||
    fail "the example in README.md differs from $app/package_tour.cpp"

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
# Every tool has its man page, which formats without a warning, and its bash completion;
# pkgtool's page names every option that a verb's --help lists.
for tool in pkgtool vumo-host tactyl-installer hdiutil; do
    page=$prefix/share/man/man1/$tool.1 completion=$prefix/share/bash-completion/completions/$tool
    [ -e "$page" ] || fail "not installed: share/man/man1/$tool.1"
    [ -e "$completion" ] || fail "not installed: share/bash-completion/completions/$tool"
    warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
    [ -z "$warnings" ] || fail "$tool.1: $warnings"
    groff -man -Tascii -P-cbou "$page" 2>/dev/null >"$work/$tool.txt"
    bash -c '. "$1" && complete -p "$2"' _ "$completion" "$tool" >/dev/null ||
        fail "$completion registers no completion for $tool"
done
for verb in list info cat test extract create add remove save-as rewrite comment; do
    for option in $("$prefix/bin/pkgtool" "$verb" --help |
        sed -n 's/^  \(-[^ ,]*\)\(, \(--[^ ]*\)\)\{0,1\}.*/\1 \3/p'); do
        grep -q -- "$option" "$work/pkgtool.txt" || fail "pkgtool.1 does not name $verb $option"
    done
done
completed=$(PATH="$prefix/bin:$PATH" bash -c '. "$1"; COMP_WORDS=(pkgtool list --j); COMP_CWORD=2
    _pkgtool; echo "${COMPREPLY[*]}"' _ "$prefix/share/bash-completion/completions/pkgtool")
[ "$completed" = --json ] || fail "pkgtool list --j completes to '$completed', not --json"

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

# libpkglib.so exports functions and classes of namespace pkg only (mangled names that start
# so; a demangled one may start with a return type), each named in an installed header; none of
# the library's internals, the stand-ins' or the C++ library's templates.
exports=$(nm -D --defined-only "$prefix/lib/libpkglib.so" | awk '$2 != "A" { sub(/@.*/, "", $3); print $3 }')
[ -n "$exports" ] || fail "libpkglib.so exports nothing"
while read -r symbol; do
    case $symbol in
    _ZN3pkg* | _ZNK3pkg* | _ZT[ISVT]N3pkg* | _ZTh*_N3pkg* | _ZTh*_NK3pkg* | _ZTv*_N3pkg* | _ZTv*_NK3pkg*) ;;
    *) fail "libpkglib.so exports a symbol outside namespace pkg: $(c++filt "$symbol")" ;;
    esac
    demangled=$(c++filt "$symbol")
    name=$(grep -o 'pkg::\(zip::\)\?[A-Za-z_][A-Za-z_0-9]*' <<<"$demangled" | head -1)
    grep -qrw "${name##*::}" "$prefix/include/pkglib" ||
        fail "libpkglib.so exports what no installed header declares: $demangled"
done <<<"$exports"

# A wheel as Python writes one, the input of every build of the example.
python3 - "$work/tour.whl" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("tour/__init__.py", "print('hello')\n" * 40)
    z.writestr("tour-1.0.dist-info/METADATA", "Metadata-Version: 2.1\nName: tour\nVersion: 1.0\n")
    z.writestr("tour-1.0.dist-info/RECORD", "")
PY
tour_names="tour/__init__.py
tour-1.0.dist-info/METADATA
tour-1.0.dist-info/RECORD"

# check_program PROGRAM LABEL runs PROGRAM on the wheel and checks its output, the copy it
# saved (read back by Python's zipfile and Info-ZIP), the untouched original, and a failure.
check_program() {
    local copy=$work/$2-copy.whl
    local output expected
    output=$("$1" "$work/tour.whl" tour-1.0.dist-info/METADATA "$copy") ||
        fail "$2: the program failed"
    expected="$tour_names
Metadata-Version: 2.1
Name: tour
Version: 1.0"
    [ "$output" = "$expected" ] || fail "$2: unexpected output: $output"
    python3 - "$work/tour.whl" "$copy" <<'PY' || fail "$2: the copy is not what was written"
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as original, zipfile.ZipFile(sys.argv[2]) as z:
    assert z.namelist() == original.namelist() + ["NOTES.txt"], z.namelist()
    for name in original.namelist():
        assert z.read(name) == original.read(name), name
    assert z.read("NOTES.txt") == b"Checked by package_tour.\n"
    assert z.testzip() is None
PY
    unzip -tq "$copy" >/dev/null || fail "$2: unzip -t refuses the copy"
    local error
    error=$("$1" "$work/tour.whl" missing.txt "$work/$2-none.whl" 2>&1 >/dev/null) &&
        fail "$2: reading a missing entry succeeded"
    [ "$error" = "package_tour: $work/tour.whl: missing.txt: Package Entry not found" ] ||
        fail "$2: the failure does not name the package and the entry: $error"
}

for variant in pkglib pkglib_static; do
    "$cmake" -S "$app" -B "$work/build-$variant" -DCMAKE_CXX_COMPILER="$cxx" \
        -DCMAKE_PREFIX_PATH="$prefix" -DPKGLIB_TARGET="pkglib::$variant" \
        >"$work/configure-$variant.log" 2>&1 ||
        { cat "$work/configure-$variant.log" >&2; fail "$variant: configure failed"; }
    "$cmake" --build "$work/build-$variant" >"$work/build-$variant.log" 2>&1 ||
        { cat "$work/build-$variant.log" >&2; fail "$variant: build failed"; }
    program=$work/build-$variant/package_tour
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
    check_program "$program" "$variant"
done

# pkg-config, with the shared library found at run time through the rpath.
flags=$(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --cflags --libs pkglib) ||
    fail "pkg-config does not know pkglib"
# shellcheck disable=SC2086
"$cxx" -std=c++17 -Wall -Wextra -Werror "$app/package_tour.cpp" -o "$work/tour_pc" $flags \
    -Wl,-rpath,"$prefix/lib" || fail "pkg-config: build failed"
check_program "$work/tour_pc" pkg-config

echo "consumer_install: installed to a temporary prefix and built and ran the consumer 3 ways"
