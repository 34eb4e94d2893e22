"""picture_compare.py: tells whether two renderings show the same picture, within a tolerance.

Two renderers (or two versions of one) never agree to the byte: edges are smoothed a little
differently and a glyph may land a fraction of a pixel aside. What must still differ is what a
person would notice: a shape or image missing or moved, a wrong colour. So a pixel only counts
as different when its colour is further than `channel` (in any of R, G, B) from the other
picture's pixel at the same place AND from each of that pixel's eight neighbours, looked at from
both pictures; the pictures match while such pixels are at most `share` of the whole.
"""
from collections import namedtuple

Tolerance = namedtuple("Tolerance", "channel share")
Difference = namedtuple("Difference", "count total box")


def _close(p, q, channel):
    return abs(p[0] - q[0]) <= channel and abs(p[1] - q[1]) <= channel and \
        abs(p[2] - q[2]) <= channel


def _matched_nearby(pixel, other, x, y, width, height, channel):
    for ny in range(max(0, y - 1), min(height, y + 2)):
        row = other[ny]
        for nx in range(max(0, x - 1), min(width, x + 2)):
            if _close(pixel, row[nx], channel):
                return True
    return False


def difference(a, b, channel):
    """difference counts the pixels of two same-sized pictures (rows of RGB tuples) that
    differ by the rule above, and gives the box (x0, y0, x1, y1) around them, or None."""
    height, width = len(a), len(a[0])
    count, box = 0, None
    for y in range(height):
        row_a, row_b = a[y], b[y]
        for x in range(width):
            pa, pb = row_a[x], row_b[x]
            if _close(pa, pb, channel):
                continue
            if _matched_nearby(pa, b, x, y, width, height, channel) and \
                    _matched_nearby(pb, a, x, y, width, height, channel):
                continue
            count += 1
            box = (x, y, x, y) if box is None else (min(box[0], x), min(box[1], y),
                                                    max(box[2], x), max(box[3], y))
    return Difference(count, width * height, box)


def compare(picture, reference, tolerance):
    """compare returns None when picture matches reference within tolerance, else a one-line
    reason. Pictures are (width, height, rows) as png_read.read_rgb returns them."""
    (w, h, rows), (rw, rh, ref_rows) = picture, reference
    if (w, h) != (rw, rh):
        return "size %dx%d, the reference is %dx%d" % (w, h, rw, rh)
    diff = difference(rows, ref_rows, tolerance.channel)
    if diff.count <= tolerance.share * diff.total:
        return None
    return "%d of %d pixels (%.2f%%, allowed %.2f%%) differ by more than %d per channel, " \
        "within x %d..%d, y %d..%d" % (diff.count, diff.total, 100.0 * diff.count / diff.total,
                                       100.0 * tolerance.share, tolerance.channel, diff.box[0],
                                       diff.box[2], diff.box[1], diff.box[3])
