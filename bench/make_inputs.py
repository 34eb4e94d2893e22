#!/usr/bin/env python3
"""make_inputs.py OUT [NAME...]: writes the benchmark packages into OUT.

Every input is made from a fixed seed, so the same command always gives the same bytes:
  mixed.zip    ~200 MB: text-like files deflated at zlib's default level, incompressible files
               stored, a few 20-50 MB files and a few thousand 4-64 KB ones, with directory records
  many.zip     100,000 deflated entries of 100-500 bytes plus 1,000 directory records
  one-big.zip  one 256 MB compressible entry, deflated
  one-gig.zip  one 1 GiB compressible entry, deflated (made only when named)
  million.zip  1,000,000 deflated entries of a few bytes in 1,000 folders (made only when named)
  stored.zip   ~200 MB in twenty stored entries
  big-text.txt one 1 GiB text file (a plain file, to be packed)
  big.vumo     a Vumo document whose artwork (artwork.kvx and the images it places) is 100 MB
  placed-10k.vumo, placed-100k.vumo
               Vumo documents with 10,000 / 100,000 placements of distinct images of 100-300 bytes
               (10,000 images; 99,000 in the larger one, below the plug-in's limit on entries)
  placed-once-100k.vumo
               a Vumo document placing one 2 KB image 100,000 times
With NAME arguments only those inputs are written. Existing files are kept (delete to remake).
"""
import os
import random
import sys
import zipfile

STAMP = (2026, 1, 1, 12, 0, 0)
MB = 1024 * 1024

WORDS = None


def words(rng):
    """A fixed vocabulary of lower-case words, 2-11 letters, Zipf-like in use."""
    global WORDS
    if WORDS is None:
        letters = "etaoinshrdlcumwfgypbvkjxqz"
        weights = [26 - i for i in range(26)]
        WORDS = ["".join(rng.choices(letters, weights, k=rng.randint(2, 11))) for _ in range(6000)]
    return WORDS


class TextPool:
    """A few MB of prose-like lines; larger texts are cut from it at random offsets, which keeps
    generation fast while the compressor still sees text (deflate's window is 32 KB)."""

    def __init__(self, seed, size=6 * MB):
        rng = random.Random(seed)
        vocab = words(rng)
        cum = [1.0 / (i + 1) for i in range(len(vocab))]
        lines = []
        total = 0
        while total < size:
            n = rng.randint(4, 16)
            line = " ".join(rng.choices(vocab, cum_weights=None, weights=cum, k=n))
            line = line.capitalize() + rng.choice([".", ",", ";", ":", "!", "?"]) + "\n"
            lines.append(line)
            total += len(line)
        self.data = "".join(lines).encode()

    def text(self, rng, n):
        out = []
        left = n
        while left > 0:
            piece = min(left, rng.randint(2048, 65536))
            start = rng.randrange(0, len(self.data) - piece)
            out.append(self.data[start:start + piece])
            left -= piece
        return b"".join(out)

    def stream(self, rng, n, block=MB):
        """Yields n bytes of text in blocks (for entries too large to build in memory at once)."""
        left = n
        while left > 0:
            piece = min(left, block)
            yield self.text(rng, piece)
            left -= piece


def info(name, method):
    zi = zipfile.ZipInfo(name, STAMP)
    zi.compress_type = method
    zi.external_attr = ((0o40755 << 16) | 0x10) if name.endswith("/") else (0o100644 << 16)
    return zi


def add_dir(zf, name):
    zf.writestr(info(name, zipfile.ZIP_STORED), b"")


def add_streamed(zf, name, method, chunks):
    with zf.open(info(name, method), "w", force_zip64=False) as out:
        for chunk in chunks:
            out.write(chunk)


def randbytes_stream(rng, n, block=MB):
    left = n
    while left > 0:
        piece = min(left, block)
        yield rng.randbytes(piece)
        left -= piece


def finish(tmp, path):
    os.replace(tmp, path)
    print("%s: %d bytes" % (path, os.path.getsize(path)), flush=True)


def make_mixed(path, pool):
    rng = random.Random(1101)
    tmp = path + ".part"
    with zipfile.ZipFile(tmp, "w") as zf:
        add_dir(zf, "large/")
        large = [("large/report.txt", "text", 42), ("large/archive.bin", "random", 30),
                 ("large/log.txt", "text", 24), ("large/footage.raw", "random", 21)]
        for name, kind, mb in large:
            size = mb * MB + rng.randint(0, 65535)
            if kind == "text":
                add_streamed(zf, name, zipfile.ZIP_DEFLATED, pool.stream(rng, size))
            else:
                add_streamed(zf, name, zipfile.ZIP_STORED, randbytes_stream(rng, size))
        total = sum(mb for _, _, mb in large) * MB
        target = 200 * MB
        index = 0
        folders = ["docs/%02d/" % i for i in range(24)] + ["media/%02d/" % i for i in range(16)]
        for folder in ["docs/", "media/"] + folders:
            add_dir(zf, folder)
        while total < target:
            size = rng.randint(4 * 1024, 64 * 1024)
            if rng.random() < 0.7:
                name = "%sfile%05d.txt" % (rng.choice(folders[:24]), index)
                zf.writestr(info(name, zipfile.ZIP_DEFLATED), pool.text(rng, size))
            else:
                name = "%sblob%05d.dat" % (rng.choice(folders[24:]), index)
                zf.writestr(info(name, zipfile.ZIP_STORED), rng.randbytes(size))
            total += size
            index += 1
    finish(tmp, path)


def make_many(path, pool):
    rng = random.Random(1102)
    tmp = path + ".part"
    with zipfile.ZipFile(tmp, "w") as zf:
        for d in range(1000):
            folder = "tree/%03d/" % d
            add_dir(zf, folder)
            for f in range(100):
                data = pool.text(rng, rng.randint(100, 500))
                zf.writestr(info("%sentry-%03d-%02d.txt" % (folder, d, f), zipfile.ZIP_DEFLATED), data)
    finish(tmp, path)


def make_one_big(path, pool):
    rng = random.Random(1103)
    tmp = path + ".part"
    with zipfile.ZipFile(tmp, "w") as zf:
        add_streamed(zf, "one-big.txt", zipfile.ZIP_DEFLATED, pool.stream(rng, 256 * MB))
    finish(tmp, path)


def make_one_gig(path, pool):
    rng = random.Random(1106)
    tmp = path + ".part"
    with zipfile.ZipFile(tmp, "w", allowZip64=True) as zf:
        add_streamed(zf, "one-gig.txt", zipfile.ZIP_DEFLATED, pool.stream(rng, 1024 * MB))
    finish(tmp, path)


def make_million(path, pool):
    tmp = path + ".part"
    with zipfile.ZipFile(tmp, "w", allowZip64=True) as zf:
        for i in range(1000000):
            zf.writestr(info("tree/%03d/e%07d.txt" % (i // 1000, i), zipfile.ZIP_DEFLATED),
                        "entry %d\n" % i)
    finish(tmp, path)


def make_stored(path, pool):
    rng = random.Random(1104)
    tmp = path + ".part"
    with zipfile.ZipFile(tmp, "w") as zf:
        for i in range(20):
            size = 10 * MB
            if i % 2:
                chunks = randbytes_stream(rng, size)
            else:
                chunks = pool.stream(rng, size)
            add_streamed(zf, "stored/part%02d.bin" % i, zipfile.ZIP_STORED, chunks)
    finish(tmp, path)


def make_add_2g(path, pool):
    """A 2 GiB package of 10,000 stored entries of random bytes, for adding one small file."""
    rng = random.Random(1106)
    tmp = path + ".part"
    size = (2 * 1024 * MB) // 10000
    with zipfile.ZipFile(tmp, "w") as zf:
        for i in range(10000):
            add_streamed(zf, "data/%05d.bin" % i, zipfile.ZIP_STORED, [rng.randbytes(size)])
    finish(tmp, path)


def make_vumo(path, pool):
    """A Vumo document laid out as the examples are: mimetype stored first, the descriptor,
    then everything else deflated, with a directory record for each folder."""
    rng = random.Random(1105)
    tmp = path + ".part"
    images = 12
    image_size = (100 * MB - 4 * MB) // images
    svg = [b'<?xml version="1.0" encoding="UTF-8"?>\n',
           b'<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"'
           b' width="4000" height="3000" viewBox="0 0 4000 3000">\n<title>Large board</title>\n']
    for i in range(images):
        svg.append(b'<image id="img%02d" x="%d" y="%d" width="300" height="200" '
                   b'xlink:href="images/photo%02d.raw"/>\n' % (i, (i % 4) * 1000, (i // 4) * 1000, i))
    size = sum(len(s) for s in svg)
    n = 0
    while size < 4 * MB:
        x, y = rng.randrange(4000), rng.randrange(3000)
        line = (b'<path id="p%d" d="M%d %d L%d %d L%d %d Z" fill="#%06x"/>\n'
                % (n, x, y, x + rng.randrange(90), y + rng.randrange(90), x, y + rng.randrange(90),
                   rng.randrange(1 << 24)))
        svg.append(line)
        size += len(line)
        n += 1
    svg.append(b"</svg>\n")
    container = (b'<?xml version="1.0" encoding="UTF-8"?>\n'
                 b'<container xmlns:vumos="urn:orvex:vumos:container" vumos:packageVersion="1">\n'
                 b'  <rootfiles>\n'
                 b'    <rootfile full-path="artwork.kvx" media-type="image/svg+xml"/>\n'
                 b'    <rootfile full-path="colortheme.ctm" media-type="application/xml"/>\n'
                 b'  </rootfiles>\n</container>\n')
    theme = (b'<?xml version="1.0" encoding="UTF-8"?>\n<colortheme name="Large">\n'
             b'  <swatch name="Sky" rgb="#a8d8f0"/>\n  <swatch name="Hill" rgb="#6cae4a"/>\n'
             b'</colortheme>\n')
    with zipfile.ZipFile(tmp, "w") as zf:
        zf.writestr(info("mimetype", zipfile.ZIP_STORED), b"application/vnd.orvex.vumo+zip")
        add_dir(zf, "META-INF/")
        zf.writestr(info("META-INF/container.xml", zipfile.ZIP_DEFLATED), container)
        zf.writestr(info("artwork.kvx", zipfile.ZIP_DEFLATED), b"".join(svg))
        zf.writestr(info("colortheme.ctm", zipfile.ZIP_DEFLATED), theme)
        add_dir(zf, "images/")
        for i in range(images):
            # Raw photo-like samples: half noise, half smooth gradients (compresses about 2:1).
            def chunks(i=i):
                left = image_size
                while left > 0:
                    piece = min(left, MB)
                    half = piece // 2
                    ramp = bytes((j // 7 + i) & 0xFF for j in range(256)) * (half // 256 + 1)
                    yield rng.randbytes(half) + ramp[:piece - half]
                    left -= piece
            add_streamed(zf, "images/photo%02d.raw" % i, zipfile.ZIP_DEFLATED, chunks())
    finish(tmp, path)


def make_placements(path, images, placements):
    """A Vumo document whose artwork places `placements` images in turn from `images` distinct
    files (small, deflated), laid out as big.vumo is; its cost is the number of placements."""
    rng = random.Random(1107 + images + placements)
    tmp = path + ".part"
    svg = [b'<?xml version="1.0" encoding="UTF-8"?>\n',
           b'<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"'
           b' width="4000" height="3000">\n']
    for i in range(placements):
        svg.append(b'<image id="i%d" x="%d" y="%d" width="8" height="8" xlink:href="images/%05d.png"/>\n'
                   % (i, i % 4000, i // 4000, i % images))
    svg.append(b"</svg>\n")
    container = (b'<?xml version="1.0" encoding="UTF-8"?>\n'
                 b'<container xmlns:vumos="urn:orvex:vumos:container" vumos:packageVersion="1"/>\n')
    with zipfile.ZipFile(tmp, "w") as zf:
        zf.writestr(info("mimetype", zipfile.ZIP_STORED), b"application/vnd.orvex.vumo+zip")
        add_dir(zf, "META-INF/")
        zf.writestr(info("META-INF/container.xml", zipfile.ZIP_DEFLATED), container)
        zf.writestr(info("artwork.kvx", zipfile.ZIP_DEFLATED), b"".join(svg))
        add_dir(zf, "images/")
        for i in range(images):
            size = 2048 if images == 1 else rng.randint(100, 300)
            zf.writestr(info("images/%05d.png" % i, zipfile.ZIP_DEFLATED),
                        rng.randbytes(size // 2) + bytes(size - size // 2))
    finish(tmp, path)


def make_big_text(path, pool):
    rng = random.Random(1105)
    tmp = path + ".part"
    with open(tmp, "wb") as f:
        for chunk in pool.stream(rng, 1024 * MB):
            f.write(chunk)
    os.replace(tmp, path)


MAKERS = {"mixed.zip": make_mixed, "many.zip": make_many, "one-big.zip": make_one_big,
          "stored.zip": make_stored, "big.vumo": make_vumo, "big-text.txt": make_big_text,
          "add-2g.zip": make_add_2g,
          "placed-10k.vumo": lambda path, pool: make_placements(path, 10000, 10000),
          "placed-100k.vumo": lambda path, pool: make_placements(path, 99000, 100000),
          "placed-once-100k.vumo": lambda path, pool: make_placements(path, 1, 100000)}


# The inputs of the large-scale rows, which take minutes and a GiB: made only when named.
ON_REQUEST = {"one-gig.zip": make_one_gig, "million.zip": make_million}
MAKERS.update(ON_REQUEST)


def main(argv):
    if len(argv) < 2:
        sys.exit("usage: make_inputs.py OUT [NAME...]")
    out = argv[1]
    os.makedirs(out, exist_ok=True)
    names = argv[2:] or [name for name in MAKERS if name not in ON_REQUEST]
    pool = TextPool(1100)
    for name in names:
        if name not in MAKERS:
            sys.exit("make_inputs.py: unknown input %s (one of %s)" % (name, ", ".join(MAKERS)))
        path = os.path.join(out, name)
        if os.path.exists(path):
            print("%s: kept" % path, flush=True)
            continue
        MAKERS[name](path, pool)


if __name__ == "__main__":
    main(sys.argv)
