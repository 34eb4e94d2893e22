#!/usr/bin/env python3
"""render_test.py MODE --host VUMO_HOST --examples DIR --references DIR [--readme README.md]

Renders the SVG that `vumo-host open DOC --export OUT.svg` writes for every example document
and compares the pixels with a kept reference picture (references/NAME.png for NAME.vumo).
MODE is one of
  rsvg      librsvg's rsvg-convert, against every reference; a document that has artwork must
            have a reference, and every reference an example
  browser   a headless browser (chromium on PATH, or the program ORVEX_BROWSER names), against
            the same references with a looser tolerance; exit 77 (skipped) without one
  readme    every PNG picture README.md shows, against the rsvg rendering of the example its
            file is named after (docs/sketch.png shows sketch.vumo), so it cannot go stale
  breakage  the sketch's export broken on purpose (an image dropped or left as a link, a shape
            moved, a colour changed) must fail the rsvg comparison, the export itself pass
  update    writes the references (and, with --readme, the README's pictures) anew with
            rsvg-convert, after a change meant to alter the picture (look before committing)
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

from picture_compare import Tolerance, compare
from png_read import PngError, read_rgb

SKIPPED = 77
RENDER_WIDTH = 480
# Flat fills come out exactly; what moves between versions of librsvg (and of cairo and pango
# under it) is the smoothing of edges and glyphs, which the one-pixel neighbourhood absorbs. The
# smallest fault the breakage table shows (a shape moved by three units) still changes 0.5%.
RSVG_TOLERANCE = Tolerance(channel=16, share=0.003)
# A browser smooths edges, scales the placed images and draws text with its own engine (about
# 0.07% of the sketch differs from librsvg's by more than 32), so a slight shift or tint may
# pass; a missing image or caption, or a wrong colour, still does not.
BROWSER_TOLERANCE = Tolerance(channel=32, share=0.004)
BROWSERS = ("chromium", "chromium-browser", "google-chrome", "google-chrome-stable")


class Failure(Exception):
    pass


def run(command, what, timeout=120):
    try:
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              timeout=timeout, check=False)
    except (OSError, subprocess.TimeoutExpired) as error:
        raise Failure("%s: %s" % (what, error)) from error
    return done.returncode, done.stdout.decode("utf-8", "replace")


def export(host, document, out_svg):
    """export returns the number of objects the host imported, or None when it did not open
    the document; OUT.svg is written when it did."""
    code, output = run([host, "open", document, "--export", out_svg], "vumo-host " + document)
    if code != 0:
        return None
    found = re.search(r"^document .*: (\d+) objects", output, re.M)
    if not found or not os.path.exists(out_svg):
        raise Failure("vumo-host open %s --export: no document report or no export:\n%s" %
                      (document, output))
    return int(found.group(1))


def rsvg_render(svg, out_png, width):
    if shutil.which("rsvg-convert") is None:
        raise Failure("rsvg-convert not found (package librsvg2-bin; scripts/setup-deps.sh "
                      "installs it)")
    code, output = run(["rsvg-convert", "--width", str(width), "--keep-aspect-ratio",
                        "--format", "png", "--output", out_png, svg], "rsvg-convert")
    if code != 0:
        raise Failure("rsvg-convert %s: exit %d: %s" % (svg, code, output.strip()))


def find_browser():
    named = os.environ.get("ORVEX_BROWSER")
    if named:
        return shutil.which(named) or named
    for name in BROWSERS:
        path = shutil.which(name)
        if path:
            return path
    return None


def browser_render(browser, svg, out_png, width, height, scratch):
    # The export shown as a page shows it: in an <img> at the reference's size, on white.
    page = os.path.join(scratch, "page.html")
    with open(page, "w", encoding="utf-8") as f:
        f.write('<!DOCTYPE html><html><body style="margin:0;background:#fff">'
                '<img src="%s" width="%d" height="%d" style="display:block"></body></html>' %
                (os.path.basename(svg), width, height))
    # No network, no first-run work, a profile of its own; the sandbox only refuses root.
    command = [browser, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
               "--disable-background-networking", "--disable-component-update",
               "--disable-sync", "--hide-scrollbars", "--force-device-scale-factor=1",
               "--user-data-dir=" + os.path.join(scratch, "profile"),
               "--window-size=%d,%d" % (width, height), "--screenshot=" + out_png,
               "file://" + page]
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        command.insert(1, "--no-sandbox")
    code, output = run(command, browser)
    if code != 0 or not os.path.exists(out_png):
        raise Failure("%s could not take a screenshot (exit %d):\n%s" % (browser, code, output))


def read(path):
    try:
        return read_rgb(path)
    except (OSError, PngError) as error:
        raise Failure(str(error)) from error


def examples(directory):
    names = sorted(n[:-len(".vumo")] for n in os.listdir(directory) if n.endswith(".vumo"))
    if not names:
        raise Failure("no example documents in " + directory)
    return names


def check_examples(args, render, tolerance, scratch):
    """Every example with artwork against its reference; returns the lines to report."""
    report, references = [], set(n[:-4] for n in os.listdir(args.references)
                                 if n.endswith(".png"))
    for name in examples(args.examples):
        svg = os.path.join(scratch, name + ".svg")
        objects = export(args.host, os.path.join(args.examples, name + ".vumo"), svg)
        if name not in references:
            if objects:
                raise Failure("%s.vumo exports %d objects but has no reference picture: "
                              "run render_test.py update and look at it" % (name, objects))
            report.append("%s: %s, nothing to render" %
                          (name, "not opened" if objects is None else "no artwork"))
            continue
        references.discard(name)
        if not objects:
            raise Failure("%s.vumo has a reference picture but %s" %
                          (name, "did not open" if objects is None else "exports no artwork"))
        reference = read(os.path.join(args.references, name + ".png"))
        png = os.path.join(scratch, name + ".png")
        render(svg, png, reference[0], reference[1])
        reason = compare(read(png), reference, tolerance)
        if reason:
            raise Failure("%s: the rendered export differs from %s.png: %s" %
                          (name, name, reason))
        report.append("%s: matches its reference" % name)
    if references:
        raise Failure("reference pictures without an example: " + ", ".join(sorted(references)))
    return report


def rsvg(svg, png, width, _height):
    rsvg_render(svg, png, width)


def mode_rsvg(args, scratch):
    return check_examples(args, rsvg, RSVG_TOLERANCE, scratch)


def mode_browser(args, scratch):
    browser = find_browser()
    if browser is None:
        print("SKIPPED: no headless browser on PATH (%s) and ORVEX_BROWSER unset" %
              ", ".join(BROWSERS))
        sys.exit(SKIPPED)
    render = lambda svg, png, w, h: browser_render(browser, svg, png, w, h, scratch)
    return ["rendered with " + browser] + \
        check_examples(args, render, BROWSER_TOLERANCE, scratch) + \
        check_breakages(args, render, BROWSER_TOLERANCE, scratch, strict=False)


def readme_pictures(args):
    """readme_pictures gives (shown as, file, example name) for every PNG the README shows."""
    with open(args.readme, encoding="utf-8") as f:
        shown = re.findall(r"!\[[^\]]*\]\(([^)\s]+\.png)\)", f.read())
    if not shown:
        raise Failure("%s shows no rendered picture" % args.readme)
    top = os.path.dirname(os.path.abspath(args.readme))
    return [(relative, os.path.join(top, relative),
             os.path.splitext(os.path.basename(relative))[0]) for relative in shown]


def mode_readme(args, scratch):
    report = []
    for relative, path, name in readme_pictures(args):
        document = os.path.join(args.examples, name + ".vumo")
        if not os.path.exists(document):
            raise Failure("README picture %s names no example (%s.vumo)" % (relative, name))
        shown = read(path)
        svg, png = os.path.join(scratch, name + ".svg"), os.path.join(scratch, name + ".png")
        if not export(args.host, document, svg):
            raise Failure("%s.vumo, shown in the README, exports no artwork" % name)
        rsvg_render(svg, png, shown[0])
        reason = compare(read(png), shown, RSVG_TOLERANCE)
        if reason:
            raise Failure("README picture %s is stale: %s" % (relative, reason))
        report.append("%s: matches the rendered %s.vumo" % (relative, name))
    return report


# Breakages of the sketch's export, each a fault a person would see in the picture, and
# whether the browser's looser tolerance must see it too (a slight shift or tint it may not).
IMAGE = r'<image id="%s"[^>]*/>'
BREAKAGES = [
    ("sun image dropped", IMAGE % "sun", "", True),
    ("leaf image dropped", IMAGE % "leaf", "", True),
    ("sun left as a link", r'(<image id="sun"[^>]*?href=")data:[^"]*"',
     r'\1images/sun.png"', True),
    ("caption dropped", r"<text [^>]*>[^<]*</text>", "", True),
    ("pond moved by three units", r'cx="170"', 'cx="173"', False),
    ("pond tinted", r'(id="pond"[^>]*fill=)"#3a78b5"', r'\1"#5a78b5"', False),
    ("pond colour changed", r'(id="pond"[^>]*fill=)"#3a78b5"', r'\1"#b5783a"', True),
    ("sky colour changed", r'(id="sky"[^>]*fill=)"#a8d8f0"', r'\1"#a8d8c0"', True),
]


def check_breakages(args, render, tolerance, scratch, strict=True):
    """The sketch's export must match its reference, each breakage of it must not (only
    those marked for the browser where not strict)."""
    svg = os.path.join(scratch, "sketch.svg")
    if not export(args.host, os.path.join(args.examples, "sketch.vumo"), svg):
        raise Failure("sketch.vumo exports no artwork")
    reference = read(os.path.join(args.references, "sketch.png"))
    with open(svg, encoding="utf-8") as f:
        text = f.read()
    report = []
    for label, pattern, replacement, seen_loosely in [("unchanged", "", "", True)] + BREAKAGES:
        if not (strict or seen_loosely):
            continue
        broken, count = re.subn(pattern, replacement, text) if pattern else (text, 1)
        if count != 1:
            raise Failure("%s: the pattern matched %d times in the export" % (label, count))
        path = os.path.join(scratch, "broken.svg")
        with open(path, "w", encoding="utf-8") as f:
            f.write(broken)
        png = os.path.join(scratch, "broken.png")
        render(path, png, reference[0], reference[1])
        reason = compare(read(png), reference, tolerance)
        if (reason is None) != (label == "unchanged"):
            raise Failure("%s: %s" % (label, reason or "passed the comparison"))
        report.append("%s: %s" % (label, reason or "matches"))
    return report


def mode_breakage(args, scratch):
    return check_breakages(args, rsvg, RSVG_TOLERANCE, scratch)


def mode_update(args, scratch):
    targets = []
    for name in examples(args.examples):
        targets.append((os.path.join(args.references, name + ".png"), name, RENDER_WIDTH))
    if args.readme:
        targets += [(path, name, RENDER_WIDTH) for _, path, name in readme_pictures(args)]
    report = []
    for out, name, width in targets:
        svg = os.path.join(scratch, name + ".svg")
        if export(args.host, os.path.join(args.examples, name + ".vumo"), svg):
            rsvg_render(svg, out, width)
            report.append("wrote " + out)
    return report


MODES = {"rsvg": mode_rsvg, "browser": mode_browser, "readme": mode_readme,
         "breakage": mode_breakage, "update": mode_update}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("mode", choices=sorted(MODES))
    parser.add_argument("--host", required=True)
    parser.add_argument("--examples", required=True)
    parser.add_argument("--references", required=True)
    parser.add_argument("--readme")
    args = parser.parse_args()
    if args.mode == "readme" and not args.readme:
        parser.error("readme needs --readme")
    with tempfile.TemporaryDirectory(prefix="orvex-render.") as scratch:
        try:
            for line in MODES[args.mode](args, scratch):
                print(line)
        except Failure as failure:
            print("FAILED: %s" % failure)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
