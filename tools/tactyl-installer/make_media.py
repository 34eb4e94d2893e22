#!/usr/bin/env python3
"""make_media.py: lays out an installation medium for the installer hook.

    make_media.py BUNDLE OUTDIR

OUTDIR receives "Plugins.qdmg", the plug-in disk image (a ZIP archive holding the Draftel
loader bundle BUNDLE as "OrvexVumosLoader.aip" and a placeholder "OrvexRTLXLoader.plugin" for
the Rastelle loader, which this product does not build), and "Setup.xml", the file the
installer names in its "mediaPath" property. Both are replaced atomically.
"""
import os
import sys
import zipfile

PLACEHOLDER = {
    "OrvexRTLXLoader.plugin/Contents/Info.txt":
        "Placeholder of the Rastelle tablet-document loader.\n",
}
SETUP = """<?xml version="1.0" encoding="UTF-8"?>
<setup product="Orvex Tablet Document Loaders" image="Plugins.qdmg"/>
"""


def add_tree(archive, folder, name):
    archive.write(folder, name + "/")
    for base, dirs, files in os.walk(folder):
        dirs.sort()
        rel = os.path.relpath(base, folder)
        prefix = name if rel == "." else name + "/" + rel.replace(os.sep, "/")
        if rel != ".":
            archive.write(base, prefix + "/")
        for f in sorted(files):
            archive.write(os.path.join(base, f), prefix + "/" + f, zipfile.ZIP_DEFLATED)


def replace(path, write):
    temp = path + ".part"
    try:
        write(temp)
        os.replace(temp, path)
    finally:
        if os.path.exists(temp):
            os.remove(temp)


def main(argv):
    if len(argv) != 3 or not os.path.isdir(argv[1]):
        sys.stderr.write("make_media.py: usage: make_media.py BUNDLE OUTDIR\n")
        return 1
    bundle, out = argv[1], argv[2]
    os.makedirs(out, exist_ok=True)

    def write_image(path):
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
            add_tree(archive, bundle, "OrvexVumosLoader.aip")
            archive.writestr("OrvexRTLXLoader.plugin/", "")
            archive.writestr("OrvexRTLXLoader.plugin/Contents/", "")
            for name, text in PLACEHOLDER.items():
                archive.writestr(name, text, zipfile.ZIP_DEFLATED)

    def write_setup(path):
        with open(path, "w") as f:
            f.write(SETUP)

    replace(os.path.join(out, "Plugins.qdmg"), write_image)
    replace(os.path.join(out, "Setup.xml"), write_setup)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
