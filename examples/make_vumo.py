#!/usr/bin/env python3
"""make_vumo.py OUT.vumo SOURCE_DIR: packs a folder into a Vumo document.

The container conventions put an uncompressed "mimetype" entry first; the descriptor
META-INF/container.xml follows, then every other file (deflated) with a directory record for
each folder. Times are fixed so that the same sources always give the same bytes.
"""
import os
import sys
import zipfile

STAMP = (2026, 1, 1, 12, 0, 0)


def entry(name, method):
    info = zipfile.ZipInfo(name, STAMP)
    info.compress_type = method
    info.external_attr = (0o40755 << 16) | 0x10 if name.endswith("/") else 0o100644 << 16
    return info


def main(out, source):
    names = []
    for folder, dirs, files in os.walk(source):
        dirs.sort()
        rel = os.path.relpath(folder, source)
        if rel != ".":
            names.append(rel.replace(os.sep, "/") + "/")
        names.extend(os.path.normpath(os.path.join(rel, f)).replace(os.sep, "/") for f in sorted(files))
    first = ["mimetype", "META-INF/", "META-INF/container.xml"]
    names = [n for n in first if n in names] + sorted(n for n in names if n not in first)

    tmp = out + ".part"
    with zipfile.ZipFile(tmp, "w") as package:
        for name in names:
            if name.endswith("/"):
                package.writestr(entry(name, zipfile.ZIP_STORED), b"")
                continue
            with open(os.path.join(source, name), "rb") as f:
                data = f.read()
            method = zipfile.ZIP_STORED if name == "mimetype" else zipfile.ZIP_DEFLATED
            package.writestr(entry(name, method), data)
    os.replace(tmp, out)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: make_vumo.py OUT.vumo SOURCE_DIR")
    main(sys.argv[1], sys.argv[2])
