#!/usr/bin/env python3
"""make_seeds.py: writes the small seed inputs of the fuzz targets into fuzz/corpus/.

Package seeds cover the shapes the reader must handle: stored and deflated entries, directory
records, an archive comment, data descriptors, ZIP64 records, an empty archive, the example
documents. XML seeds (artwork, xmlguard) cover what the host's readers refuse or read past:
declared entities, internal subsets, and markup behind document type declarations, processing
instructions and names that start with ':'. Run again after changing it; the output is
deterministic.
"""
import io
import os
import struct
import sys
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
STAMP = (2026, 1, 1, 12, 0, 0)


def info(name, method=zipfile.ZIP_DEFLATED):
    i = zipfile.ZipInfo(name, STAMP)
    i.compress_type = method
    return i


def archive(entries, comment=b"", zip64=False):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        z.comment = comment
        for name, data, method in entries:
            if zip64:
                with z.open(info(name, method), "w", force_zip64=True) as f:
                    f.write(data)
            else:
                z.writestr(info(name, method), data)
    return out.getvalue()


def with_descriptor(name, data):
    """A single deflated entry written with general-purpose bit 3 and a data descriptor."""
    c = zlib.compressobj(-1, zlib.DEFLATED, -15)
    body = c.compress(data) + c.flush()
    crc = zlib.crc32(data)
    n = name.encode()
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 8, 8, 0, 0x5421, 0, 0, 0, len(n), 0) + n
    desc = struct.pack("<IIII", 0x08074B50, crc, len(body), len(data))
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 8, 8, 0, 0x5421, crc,
                          len(body), len(data), len(n), 0, 0, 0, 0, 0, 0) + n
    cd_offset = len(local) + len(body) + len(desc)
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), cd_offset, 0)
    return local + body + desc + central + end


def write(folder, name, data):
    path = os.path.join(HERE, "corpus", folder)
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, name), "wb") as f:
        f.write(data)


SVG = b'<svg xmlns="http://www.w3.org/2000/svg">'


def entity_chain(count):
    """Artwork whose internal subset chains `count` entities, each naming the one before."""
    text = b'<!DOCTYPE svg [<!ENTITY e0 "<rect/>">'
    for i in range(1, count):
        text += b'<!ENTITY e%d "&e%d;">' % (i, i - 1)
    return text + b"]>" + SVG + b"&e%d;</svg>" % (count - 1)


def laughs(levels):
    """Artwork with `levels` ten-fold levels of entities over "<rect/>"."""
    text = b'<!DOCTYPE svg [<!ENTITY a0 "<rect/>">'
    for i in range(1, levels + 1):
        text += b'<!ENTITY a%d "%s">' % (i, b"&a%d;" % (i - 1) * 10)
    return text + b"]><!--" + b" " * 64 + b"-->" + SVG + b"&a%d;</svg>" % levels


def xml_seeds():
    """Texts that declare entities or hide markup from a reading that is not expat's."""
    deep = b"<g>" * 8 + b"</g>" * 8
    return {
        "entity-chain": entity_chain(20),
        "laughs": laughs(3),
        "subset-no-entities": b"<!DOCTYPE svg [<!ELEMENT svg ANY>]>" + SVG + b"<rect/></svg>",
        "entity-opens-comment": b'<!DOCTYPE svg [<!ENTITY x "a>b<!--c">]>' + SVG + deep
                                + b"<!-- --></svg>",
        "literal-opens-comment": b'<!DOCTYPE svg SYSTEM "><!--">' + SVG + deep + b"<!-- --></svg>",
        "instruction-opens-comment": b"<?pi > <!-- ?>" + SVG + deep + b"<!-- --></svg>",
        "colon-names": SVG + b"<:g><:g><rect/></:g></:g></svg>",
        "public-doctype": b'<!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN" '
                          b'"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd">' + SVG
                          + b"<rect/></svg>",
    }


def main():
    mimetype = ("mimetype", b"application/vnd.orvex.vumo", zipfile.ZIP_STORED)
    text = b"The quick brown fox jumps over the lazy dog.\n" * 20
    write("package", "empty.zip", archive([]))
    write("package", "stored.zip", archive([mimetype, ("a.txt", b"hello", zipfile.ZIP_STORED)]))
    write("package", "deflated.zip", archive([mimetype, ("META-INF/", b"", zipfile.ZIP_STORED),
                                              ("META-INF/container.xml", text, zipfile.ZIP_DEFLATED),
                                              ("dir/sub/b.bin", bytes(range(256)), zipfile.ZIP_DEFLATED)],
                                             comment=b"a comment"))
    write("package", "zip64.zip", archive([("big.txt", text, zipfile.ZIP_DEFLATED),
                                           ("s.txt", b"xyz", zipfile.ZIP_STORED)], zip64=True))
    write("package", "descriptor.zip", with_descriptor("d.txt", text))
    write("package", "empty-entry.zip", archive([("zero", b"", zipfile.ZIP_DEFLATED),
                                                 ("zero-stored", b"", zipfile.ZIP_STORED)]))
    for example in ("sketch", "colours-only", "version2"):
        source = os.path.join(HERE, "..", "examples", example)
        entries = []
        for folder, dirs, files in sorted(os.walk(source)):
            dirs.sort()
            for f in sorted(files):
                full = os.path.join(folder, f)
                rel = os.path.relpath(full, source).replace(os.sep, "/")
                if os.path.getsize(full) > 4096:
                    continue
                with open(full, "rb") as fh:
                    method = zipfile.ZIP_STORED if rel == "mimetype" else zipfile.ZIP_DEFLATED
                    entries.append((rel, fh.read(), method))
        entries.sort(key=lambda e: (e[0] != "mimetype", e[0]))
        write("package", example + ".vumo", archive(entries))

    for name, text in xml_seeds().items():
        write("artwork", name + ".kvx", text)
        write("xmlguard", name + ".xml", text)
    write("artwork", "theme-entity.ctm", b'<!DOCTYPE colortheme [<!ENTITY n "Sea">]><colortheme>'
                                         b'<swatch name="&n;" rgb="#000080"/></colortheme>')

    for i, t in enumerate([b"", b"Zg==", b"Zm8=", b"Zm9vYmFy", b"/wD+", b" Zm9v\r\nYmFy\t",
                           b"Zm9v YmE=", b"Zg==Zg==", b"Z===", b"Zm9", b"@@@@", b"YWxpYXMgdGV4dA=="]):
        write("base64", "seed%02d.txt" % i, t)


if __name__ == "__main__":
    sys.exit(main())
