"""png_read.py: reads a PNG file into rows of opaque RGB pixels, with nothing but zlib.

The render tests compare pictures made by different renderers (librsvg writes RGB or RGBA,
a browser's screenshot RGBA), so every picture is brought to one form: 8-bit RGB, composited
over white, as a person sees it on a page. Only what those renderers write is read: 8-bit
samples, no interlacing; anything else is refused with a message that names it.
"""
import struct
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}  # colour type -> samples per pixel


class PngError(Exception):
    """PngError: the file is not a PNG this reader understands; the message says why."""


def _chunks(data):
    pos = len(SIGNATURE)
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if len(body) != length:
            raise PngError("chunk %r cut short" % kind)
        yield kind, body
        pos += 12 + length
        if kind == b"IEND":
            return
    raise PngError("no IEND chunk")


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def _unfilter(raw, width, height, bpp):
    stride = width * bpp
    rows, prev, pos = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[pos], bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        if len(line) != stride:
            raise PngError("image data cut short")
        if kind == 1:
            for i in range(bpp, stride):
                line[i] = (line[i] + line[i - bpp]) & 0xFF
        elif kind == 2:
            for i in range(stride):
                line[i] = (line[i] + prev[i]) & 0xFF
        elif kind == 3:
            for i in range(stride):
                left = line[i - bpp] if i >= bpp else 0
                line[i] = (line[i] + ((left + prev[i]) >> 1)) & 0xFF
        elif kind == 4:
            for i in range(stride):
                left = line[i - bpp] if i >= bpp else 0
                upper_left = prev[i - bpp] if i >= bpp else 0
                line[i] = (line[i] + _paeth(left, prev[i], upper_left)) & 0xFF
        elif kind != 0:
            raise PngError("unknown filter type %d" % kind)
        rows.append(line)
        prev = line
    return rows


def _over_white(r, g, b, a):
    # Straight (not premultiplied) alpha, as PNG stores it.
    return tuple((v * a + 255 * (255 - a) + 127) // 255 for v in (r, g, b))


def read_rgb(path):
    """read_rgb returns (width, height, pixels): pixels is a list of rows, each a list of
    (r, g, b) tuples composited over white. Raises PngError for a file it cannot read."""
    with open(path, "rb") as f:
        data = f.read()
    if not data.startswith(SIGNATURE):
        raise PngError("%s: not a PNG file" % path)
    header, palette, alphas, idat = None, [], b"", []
    for kind, body in _chunks(data):
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body) - 2, 3)]
        elif kind == b"tRNS":
            alphas = body
        elif kind == b"IDAT":
            idat.append(body)
    if header is None:
        raise PngError("%s: no IHDR chunk" % path)
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in CHANNELS or interlace != 0:
        raise PngError("%s: bit depth %d, colour type %d, interlace %d: only 8-bit, "
                       "non-interlaced pictures are read" % (path, depth, colour, interlace))
    bpp = CHANNELS[colour]
    rows = _unfilter(zlib.decompress(b"".join(idat)), width, height, bpp)
    pixels = []
    for line in rows:
        out = []
        for x in range(0, width * bpp, bpp):
            s = line[x:x + bpp]
            if colour == 0:
                out.append((s[0], s[0], s[0]))
            elif colour == 2:
                out.append((s[0], s[1], s[2]))
            elif colour == 3:
                if s[0] >= len(palette):
                    raise PngError("%s: palette index out of range" % path)
                a = alphas[s[0]] if s[0] < len(alphas) else 255
                out.append(_over_white(*palette[s[0]], a))
            elif colour == 4:
                out.append(_over_white(s[0], s[0], s[0], s[1]))
            else:
                out.append(_over_white(s[0], s[1], s[2], s[3]))
        pixels.append(out)
    return width, height, pixels
