#!/usr/bin/env python3
"""make_media.py: lays out an installation medium for the installer hook.

    make_media.py BUNDLE OUTDIR [--pkgtool PKGTOOL]

OUTDIR receives "Plugins.qdmg", the plug-in disk image (a ZIP package holding the Draftel
loader bundle BUNDLE as "OrvexVumosLoader.aip" and a placeholder "OrvexRTLXLoader.plugin" for
the Rastelle loader, which this product does not build), and "Setup.xml", the file the
installer names in its "mediaPath" property. Both are replaced atomically.

With --pkgtool the image is made by our own package tool and then checked with Python's
zipfile; should that fail, a warning says so and Python's zipfile makes the image instead.
"""
import os
import subprocess
import sys
import tempfile
import zipfile

IMAGE_MIMETYPE = "application/x-orvex-diskimage"
PLACEHOLDER = {
    "OrvexRTLXLoader.plugin/Contents/Info.txt":
        b"Placeholder of the Rastelle tablet-document loader.\n",
}
SETUP = """<?xml version="1.0" encoding="UTF-8"?>
<setup product="Orvex Tablet Document Loaders" image="Plugins.qdmg"/>
"""


def bundle_files(bundle, name):
    """(entry name, file path) of every file of the bundle, in a stable order."""
    files = []
    for base, dirs, names in os.walk(bundle):
        dirs.sort()
        rel = os.path.relpath(base, bundle)
        prefix = name if rel == "." else name + "/" + rel.replace(os.sep, "/")
        for f in sorted(names):
            files.append((prefix + "/" + f, os.path.join(base, f)))
    return files


def write_with_zipfile(path, files):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr(zipfile.ZipInfo("mimetype"), IMAGE_MIMETYPE, zipfile.ZIP_STORED)
        for name, source in files:
            archive.write(source, name)


def write_with_pkgtool(pkgtool, path, files):
    """True when pkgtool made a package that zipfile reads back with the same entries."""
    if os.path.exists(path):
        os.remove(path)
    command = [pkgtool, "create", path, IMAGE_MIMETYPE] + ["%s=%s" % f for f in files]
    if subprocess.run(command).returncode != 0:
        return False
    try:
        with zipfile.ZipFile(path) as archive:
            if archive.testzip() is not None:
                return False
            return archive.namelist() == ["mimetype"] + [name for name, _ in files]
    except zipfile.BadZipFile:
        return False


def replace(path, write):
    temp = path + ".part"
    try:
        write(temp)
        os.replace(temp, path)
    finally:
        if os.path.exists(temp):
            os.remove(temp)


def main(argv):
    args = argv[1:]
    pkgtool = None
    if len(args) == 4 and args[2] == "--pkgtool":
        pkgtool = args[3]
        args = args[:2]
    if len(args) != 2 or not os.path.isdir(args[0]):
        sys.stderr.write("make_media.py: usage: make_media.py BUNDLE OUTDIR [--pkgtool PKGTOOL]\n")
        return 1
    bundle, out = args
    os.makedirs(out, exist_ok=True)

    with tempfile.TemporaryDirectory(dir=out) as staging:
        files = bundle_files(bundle, "OrvexVumosLoader.aip")
        for name, text in PLACEHOLDER.items():
            source = os.path.join(staging, name.replace("/", "_"))
            with open(source, "wb") as f:
                f.write(text)
            files.append((name, source))

        def write_image(path):
            if pkgtool and write_with_pkgtool(pkgtool, path, files):
                return
            if pkgtool:
                sys.stderr.write("make_media.py: warning: %s did not make a readable image; "
                                 "made it with Python's zipfile instead\n" % pkgtool)
            write_with_zipfile(path, files)

        replace(os.path.join(out, "Plugins.qdmg"), write_image)

    def write_setup(path):
        with open(path, "w") as f:
            f.write(SETUP)

    replace(os.path.join(out, "Setup.xml"), write_setup)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
