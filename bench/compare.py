#!/usr/bin/env python3
"""compare.py IN BUILD RAWUNZIP [SCENARIO...]: whole-process comparison of our tools with their peers.

Each scenario runs every tool once per round; the order of the tools rotates from round to round
(interleaved), the first round is a warm-up that is not counted, and the table shows the median of
the counted rounds (ROUNDS, default 5; ROUNDS_<SCENARIO> for one scenario; fewer for the
LONG_SCENARIOS), each tool's ratio to ours (time / our time: above 1 means slower than ours) and
its peak resident set (GNU time's %M). Every output goes below IN/out (the input's file system)
and is removed right after its run, untimed.

Scenarios: extract-mixed extract-many extract-one-big extract-stored extract-vumo list-many
test-many test-one-gig million remove-million comment-million add-million create-mixed create-many
create-one-big open-vumo open-placed-10k open-placed-100k open-placed-once-100k (default: all; an
open-placed, create-one-big, test-one-gig or *million scenario whose input is not there is
skipped).
"""
import os
import random
import shutil
import statistics
import struct
import subprocess
import sys
import time

ROUNDS = int(os.environ.get("ROUNDS", "5"))
# LONG_SCENARIOS are those of which one round takes a minute or more (1 GiB deflated twice on
# one thread; a million files written and removed), with the counted rounds they take at most
# unless ROUNDS_<SCENARIO> says otherwise: runs of 7 to 35 s each, which the others' load moves
# less in proportion than the short runs of the other scenarios, and peak RSS is the largest of
# any round.
LONG_SCENARIOS = {"million": 2, "create-one-big": 3}
RSS_FILE = "/tmp/compare-rss.%d" % os.getpid()
PY_EXTRACT = "import sys, zipfile\nzipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])"
PY_LIST = ("import sys, zipfile\n"
           "sys.stdout.write(''.join(n + '\\n' for n in zipfile.ZipFile(sys.argv[1]).namelist()))")
PY_CREATE = ("import os, sys, zipfile\n"
             "os.chdir(sys.argv[2])\n"
             "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
             "    for top, dirs, files in os.walk('.'):\n"
             "        dirs.sort()\n"
             "        for f in sorted(files):\n"
             "            z.write(os.path.join(top, f)[2:])\n")


class Tool:
    """One command of a scenario: argv (a list, or a function of the output path), how to prepare
    the output path, where to run it, and the exit statuses that count as success."""

    def __init__(self, name, argv, out_kind="dir", cwd=None, ok=(0,), mkdir=False, prepare=None):
        self.name, self.argv, self.out_kind, self.cwd, self.ok, self.mkdir = (
            name, argv, out_kind, cwd, ok, mkdir)
        # prepare(out), when given, makes what the command works on, untimed.
        self.prepare = prepare


def remove(path):
    # rm is several times faster than shutil.rmtree on a tree of 100,000 files.
    if os.path.lexists(path):
        subprocess.check_call(["rm", "-rf", "--", path])


def run_once(tool, out):
    remove(out)
    if tool.mkdir:
        os.makedirs(out)
    if tool.prepare:
        tool.prepare(out)
    argv = tool.argv(out) if callable(tool.argv) else tool.argv
    # The peak resident set comes from GNU time: the rusage of a child forked from this Python
    # process would count the interpreter's pages that the child held before its exec.
    with open(os.devnull, "wb") as null:
        start = time.perf_counter()
        child = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", RSS_FILE] + argv, stdout=null,
                               stderr=subprocess.PIPE, cwd=tool.cwd)
        elapsed = time.perf_counter() - start
    if child.returncode not in tool.ok:
        sys.exit("compare: %s failed with status %d: %s\n%s"
                 % (tool.name, child.returncode, " ".join(argv), child.stderr.decode(errors="replace").strip()))
    with open(RSS_FILE) as f:
        peak = int(f.read().split()[-1])
    return elapsed, peak


def rounds_of(key):
    """The counted rounds of the scenario `key`: ROUNDS_<KEY> (the name in capitals, "-" as "_",
    e.g. ROUNDS_EXTRACT_MANY) when set, else ROUNDS, at most what LONG_SCENARIOS gives it."""
    own = os.environ.get("ROUNDS_" + key.upper().replace("-", "_"))
    if own:
        return int(own)
    return min(ROUNDS, LONG_SCENARIOS.get(key, ROUNDS))


def scenario(key, title, tools, outdir):
    """Runs the interleaved rounds of the scenario `key` and prints one table; returns
    {tool: (median s, peak KiB)}."""
    rounds = rounds_of(key)
    times = {t.name: [] for t in tools}
    peaks = {t.name: 0 for t in tools}
    for rnd in range(rounds + 1):
        shift = rnd % len(tools)
        for tool in tools[shift:] + tools[:shift]:
            out = os.path.join(outdir, tool.name)
            elapsed, peak = run_once(tool, out)
            # The output goes at once, untimed. A tree of 100,000 files removed before the kernel
            # has written it back costs about a second and never reaches the disk; left until the
            # tool's next turn, it is written back while the other tools are timed and then takes
            # ten times as long to remove.
            remove(out)
            if rnd:  # round 0 is the warm-up
                times[tool.name].append(elapsed)
                peaks[tool.name] = max(peaks[tool.name], peak)
    ours = statistics.median(times[tools[0].name])
    print("\n%s (median of %d after a warm-up)" % (title, rounds))
    print("  %-14s %10s %8s %12s" % ("tool", "median s", "ratio", "peak RSS"))
    result = {}
    for tool in tools:
        med = statistics.median(times[tool.name])
        result[tool.name] = (med, peaks[tool.name])
        print("  %-14s %10.3f %8.2f %9.1f MiB" % (tool.name, med, med / ours, peaks[tool.name] / 1024.0))
    sys.stdout.flush()
    return result


def extract_tools(build, raw, pkg):
    # pkgtool twice: on one thread, and on the default threads (the machine's cores).
    return [
        Tool("pkgtool", lambda o: [os.path.join(build, "bin/pkgtool"), "extract", "-j", "1", pkg, o]),
        Tool("pkgtool -j", lambda o: [os.path.join(build, "bin/pkgtool"), "extract", pkg, o]),
        Tool("zlib-floor", lambda o: [raw, pkg, o]),
        Tool("unzip", lambda o: ["unzip", "-qq", "-o", pkg, "-d", o]),
        Tool("python", lambda o: [sys.executable, "-c", PY_EXTRACT, pkg, o]),
        Tool("bsdtar", lambda o: ["bsdtar", "-xf", pkg, "-C", o], mkdir=True),
        Tool("7z", lambda o: ["7z", "x", "-y", "-bd", "-bso0", "-bsp0", "-o" + o, pkg]),
    ]


def central_directory_size(path):
    """The size of the central directory that the end records of the ZIP file at path announce."""
    with open(path, "rb") as f:
        f.seek(0, 2)
        end = f.tell()
        f.seek(max(0, end - 65557))
        tail = f.read()
    at = tail.rfind(b"PK\x05\x06")
    size = struct.unpack("<I", tail[at + 12:at + 16])[0]
    if size == 0xFFFFFFFF:
        locator = tail.rfind(b"PK\x06\x07", 0, at)
        with open(path, "rb") as f:
            f.seek(struct.unpack("<Q", tail[locator + 8:locator + 16])[0] + 40)
            size = struct.unpack("<Q", f.read(8))[0]
    return size


def unstamped(path):
    """The bytes of a package with the DOS time and date of "mimetype" and of the directories,
    which pkgtool stamps with the clock, zeroed; every file entry carries its file's time."""
    d = bytearray(open(path, "rb").read())
    e = d.rfind(b"PK\x05\x06")
    count, _, offset = struct.unpack("<HII", d[e + 10:e + 20])
    if count == 0xFFFF or offset == 0xFFFFFFFF:
        locator = d.rfind(b"PK\x06\x07", 0, e)
        z64 = struct.unpack("<Q", d[locator + 8:locator + 16])[0]
        count, _, offset = struct.unpack("<QQQ", d[z64 + 32:z64 + 56])
    p = offset
    for _ in range(count):
        name_len, extra_len, comment_len = struct.unpack("<HHH", d[p + 28:p + 34])
        name = bytes(d[p + 46:p + 46 + name_len])
        if name == b"mimetype" or name.endswith(b"/"):
            local = struct.unpack("<I", d[p + 42:p + 46])[0]
            d[p + 12:p + 16] = bytes(4)
            d[local + 10:local + 14] = bytes(4)
        p += 46 + name_len + extra_len + comment_len
    return bytes(d)


def check_created(pkgtool, tree, outdir):
    """Creates the package once with the default threads and once with one (untimed) and says
    whether they are the same and whether unzip -t, 7z t and Python's zipfile accept it."""
    many, one = os.path.join(outdir, "check-many.zip"), os.path.join(outdir, "check-one.zip")
    for path, jobs in [(many, []), (one, ["-j", "1"])]:
        remove(path)
        subprocess.check_call([pkgtool, "create"] + jobs + [path, "application/octet-stream", "."], cwd=tree)
    same = unstamped(many) == unstamped(one)
    with open(os.devnull, "wb") as null:
        unzip_ok = subprocess.call(["unzip", "-tqq", many], stdout=null) == 0
        sevenzip_ok = subprocess.call(["7z", "t", many], stdout=null) == 0
        python_ok = subprocess.call([sys.executable, "-c",
                                     "import sys, zipfile\n"
                                     "sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)",
                                     many]) == 0
    remove(many)
    remove(one)
    return ("identical to -j 1: %s; unzip -t %s, 7z t %s, zipfile %s"
            % ("yes" if same else "NO", "ok" if unzip_ok else "FAILED",
               "ok" if sevenzip_ok else "FAILED", "ok" if python_ok else "FAILED"))


def main(argv):
    if len(argv) < 4:
        sys.exit("usage: compare.py IN BUILD RAWUNZIP [SCENARIO...]")
    inputs, build, raw = (os.path.abspath(a) for a in argv[1:4])
    wanted = argv[4:]
    outdir = os.path.join(inputs, "out")
    os.makedirs(outdir, exist_ok=True)
    pkgtool = os.path.join(build, "bin/pkgtool")
    host = os.path.join(build, "bin/vumo-host")
    results = {}

    def unpacked(name):
        # The folder that NAME.zip unpacks to, made once beside the inputs.
        tree = os.path.join(inputs, "tree-" + name)
        if not os.path.isdir(tree):
            subprocess.check_call(["unzip", "-qq", "-o", os.path.join(inputs, name + ".zip"), "-d", tree])
        return tree

    def pkgtool_create(jobs, mimetype, what, cwd):
        # pkgtool create of WHAT from CWD, on the default threads (jobs None) or on JOBS.
        label, flags = ("pkgtool", []) if jobs is None else ("pkgtool -j%d" % jobs, ["-j", str(jobs)])
        return Tool(label, lambda o: [pkgtool, "create"] + flags + [o, mimetype, what], cwd=cwd)

    def want(name):
        if wanted and name not in wanted:
            return False
        tool = host if name.startswith("open-") else pkgtool
        if not os.access(tool, os.X_OK):
            print("\n%s: skipped, %s is missing" % (name, tool))
            return False
        return True

    for key, name in [("mixed", "mixed.zip"), ("many", "many.zip"), ("one-big", "one-big.zip"),
                      ("stored", "stored.zip"), ("vumo", "big.vumo")]:
        if want("extract-" + key):
            pkg = os.path.join(inputs, name)
            results["extract-" + key] = scenario("extract-" + key, "extract %s" % name,
                                                 extract_tools(build, raw, pkg), outdir)

    if want("list-many"):
        many = os.path.join(inputs, "many.zip")
        results["list-many"] = scenario("list-many", "list many.zip", [
            Tool("pkgtool", [pkgtool, "list", many], out_kind=None),
            Tool("unzip -Z1", ["unzip", "-Z1", many]),
            Tool("python", [sys.executable, "-c", PY_LIST, many]),
            Tool("bsdtar", ["bsdtar", "-tf", many]),
        ], outdir)
        results["list-many"]["cd-size"] = central_directory_size(many)

    # test against unzip -t: the 100,000 small entries and one 1 GiB entry, on the default
    # threads and on one.
    for key, name in [("many", "many.zip"), ("one-gig", "one-gig.zip")]:
        pkg = os.path.join(inputs, name)
        if want("test-" + key) and os.path.exists(pkg):
            results["test-" + key] = scenario("test-" + key, "test %s" % name, [
                Tool("pkgtool", [pkgtool, "test", pkg], out_kind=None),
                Tool("pkgtool -j1", [pkgtool, "test", "-j", "1", pkg], out_kind=None),
                Tool("unzip -t", ["unzip", "-tqq", pkg]),
            ], outdir)

    # Peak memory of extract and test at 1,000,000 entries, against the central directory.
    million = os.path.join(inputs, "million.zip")
    if want("million") and os.path.exists(million):
        results["million"] = scenario("million", "extract and test million.zip", [
            Tool("pkgtool test", [pkgtool, "test", million], out_kind=None),
            Tool("pkgtool extract", lambda o: [pkgtool, "extract", million, o]),
            Tool("unzip -t", ["unzip", "-tqq", million]),
        ], outdir)
        results["million"]["cd-size"] = central_directory_size(million)

    if want("create-mixed"):
        tree = unpacked("mixed")
        # Every tool packs the folder as zip -r does, from inside it.
        results["create-mixed"] = scenario("create-mixed",
                                            "create a deflated package from the mixed tree", [
            pkgtool_create(None, "application/octet-stream", ".", tree),
            pkgtool_create(1, "application/octet-stream", ".", tree),
            Tool("zip -r", lambda o: ["zip", "-r", "-q", o, "."], cwd=tree),
            Tool("7z", lambda o: ["7z", "a", "-tzip", "-mmt=on", "-bso0", "-bsp0", o, "."], cwd=tree),
            Tool("bsdtar", lambda o: ["bsdtar", "-cf", o, "--format", "zip", "."], cwd=tree),
            Tool("python", lambda o: [sys.executable, "-c", PY_CREATE, o, tree]),
        ], outdir)
        results["create-mixed"]["checks"] = check_created(pkgtool, tree, outdir)

    if want("create-many"):
        tree = unpacked("many")
        results["create-many"] = scenario("create-many",
                                            "create a deflated package from 100,000 small files", [
            pkgtool_create(None, "application/octet-stream", ".", tree),
            pkgtool_create(1, "application/octet-stream", ".", tree),
            pkgtool_create(2, "application/octet-stream", ".", tree),
            Tool("zip -r", lambda o: ["zip", "-r", "-q", o, "."], cwd=tree),
        ], outdir)
        results["create-many"]["checks"] = check_created(pkgtool, tree, outdir)

    big_text = os.path.join(inputs, "big-text.txt")
    if want("create-one-big") and os.path.exists(big_text):
        results["create-one-big"] = scenario("create-one-big",
                                            "create a deflated package of one 1 GiB text file", [
            pkgtool_create(None, "text/plain", "big-text.txt", inputs),
            pkgtool_create(1, "text/plain", "big-text.txt", inputs),
            Tool("zip", lambda o: ["zip", "-q", o, "big-text.txt"], cwd=inputs),
        ], outdir)

    if want("add-2g"):
        # One small file added to a fresh copy of a 2 GiB, 10,000-entry package (the copy is
        # made before the clock starts): zip copies the package, zip -g appends to it.
        base = os.path.join(inputs, "add-2g.zip")
        small = os.path.join(inputs, "small-add.txt")
        with open(small, "w") as f:
            f.write("one small file added to a big package\n" * 20)
        def fresh(o):
            # The copy is on the disk before the clock starts: a sync of the package would
            # otherwise write back the whole copy just made. It is named .zip, as zip would
            # otherwise make a new archive next to it.
            subprocess.check_call(["cp", "--reflink=auto", base, o + ".zip"])
            fd = os.open(o + ".zip", os.O_RDONLY)
            try:
                os.fsync(fd)
            finally:
                os.close(fd)
        if os.path.exists(base):
            tools = [
                Tool("pkgtool", lambda o: [pkgtool, "add", o + ".zip", "added.txt=" + small], prepare=fresh),
                Tool("zip -g", lambda o: ["zip", "-g", "-q", "-j", o + ".zip", small], prepare=fresh),
                Tool("zip", lambda o: ["zip", "-q", "-j", o + ".zip", small], prepare=fresh),
            ]
            results["add-2g"] = scenario("add-2g", "add one small file to add-2g.zip", tools, outdir)
            for tool in tools:
                remove(os.path.join(outdir, tool.name + ".zip"))

    if want("open-vumo"):
        doc = os.path.join(inputs, "big.vumo")
        results["open-vumo"] = scenario("open-vumo", "open big.vumo", [
            Tool("vumo-host", [host, "open", doc]),
            Tool("unzip", lambda o: ["unzip", "-qq", "-o", doc, "-d", o]),
        ], outdir)

    # Opening documents of many placed images, against unpacking them.
    for key in ("placed-10k", "placed-100k", "placed-once-100k"):
        doc = os.path.join(inputs, key + ".vumo")
        if want("open-" + key) and os.path.exists(doc):
            results["open-" + key] = scenario("open-" + key, "open %s.vumo" % key, [
                Tool("vumo-host", [host, "open", doc]),
                Tool("unzip", lambda o, doc=doc: ["unzip", "-qq", "-o", doc, "-d", o]),
            ], outdir)

    # One-entry changes of a package of a million entries, each on a fresh copy of it.
    if os.path.exists(million):
        # Each command works on million.zip copied into its own folder (zip wants the suffix).
        copy = lambda o: shutil.copyfile(million, os.path.join(o, "m.zip"))
        pkg = lambda o: os.path.join(o, "m.zip")
        middle = "tree/500/e0500000.txt"
        added = os.path.join(outdir, "added-64m.txt")
        if not os.path.exists(added):
            rng = random.Random(1107)
            vocabulary = [("w%d" % i).encode() for i in range(5000)]
            with open(added, "wb") as f:
                while f.tell() < 64 * 1024 * 1024:
                    f.write(b" ".join(rng.choice(vocabulary) for _ in range(2000)) + b"\n")
        rows = [
            ("remove-million", "remove one entry of million.zip", [
                Tool("pkgtool", lambda o: [pkgtool, "remove", pkg(o), middle], mkdir=True, prepare=copy),
                Tool("zip -d", lambda o: ["zip", "-q", "-d", pkg(o), middle], mkdir=True, prepare=copy)]),
            ("comment-million", "set the comment of million.zip", [
                Tool("pkgtool", lambda o: [pkgtool, "comment", pkg(o), "a comment"], mkdir=True,
                     prepare=copy),
                Tool("zip -z", lambda o: ["sh", "-c", "echo 'a comment' | zip -q -z \"$0\"", pkg(o)],
                     mkdir=True, prepare=copy)]),
            ("add-million", "add a 64 MiB text file to million.zip", [
                Tool("pkgtool", lambda o: [pkgtool, "add", pkg(o), "added-64m.txt=" + added],
                     mkdir=True, prepare=copy),
                Tool("zip", lambda o: ["zip", "-q", pkg(o), "added-64m.txt"], cwd=outdir, mkdir=True,
                     prepare=copy)]),
        ]
        for key, title, tools in rows:
            if want(key):
                results[key] = scenario(key, title, tools, outdir)
                results[key]["cd-size"] = central_directory_size(million)

    print("\nGoals")
    def ratio(key, peer, ours="pkgtool"):
        r = results.get(key)
        return None if not r else r[peer][0] / r[ours][0]
    # Ratios are our time / theirs: below 1 means we are faster.
    print("  %-16s %-10s %14s %14s %14s" % ("scenario", "fastest", "1 thread/peer", "threads/peer",
                                             "1 thread/floor"))
    for key in [k for k in results if k.startswith("extract-")]:
        r = results[key]
        peer = min((v[0], k) for k, v in r.items() if not k.startswith("pkgtool") and k != "zlib-floor")
        one, many, floor = r["pkgtool"][0], r["pkgtool -j"][0], r["zlib-floor"][0]
        print("  %-16s %-10s %8.2f %-5s %8.2f %-5s %8.2f %-5s"
              % (key, peer[1], one / peer[0], "ok" if one / peer[0] <= 1 / 1.5 else "NO",
                 many / peer[0], "ok" if key in ("extract-one-big",) or many / peer[0] <= 0.25 else "NO",
                 one / floor, "ok" if one <= floor else "NO"))
    print("  goals: 1 thread <= 0.67 of the fastest peer and below the floor; the default threads"
          " <= 0.25 of the fastest peer on multi-entry inputs")
    if "extract-one-big" in results:
        print("  %-16s peak RSS %.1f MiB (goal <= 32)"
              % ("extract-one-big", results["extract-one-big"]["pkgtool"][1] / 1024.0))
    if "list-many" in results:
        r = results["list-many"]
        print("  %-16s unzip -Z1 / ours = %.2f (goal >= 4); peak RSS %.1f MiB = %.2f x the central "
              "directory of %.1f MiB (goal <= 3)"
              % ("list-many", ratio("list-many", "unzip -Z1"), r["pkgtool"][1] / 1024.0,
                 r["pkgtool"][1] * 1024.0 / r["cd-size"], r["cd-size"] / 1048576.0))
    for key in ("test-many", "test-one-gig"):
        if key in results:
            print("  %-16s unzip -t / ours = %.2f (goal >= 4); unzip -t / -j1 = %.2f (goal >= 1.5)"
                  % (key, ratio(key, "unzip -t"), ratio(key, "unzip -t", "pkgtool -j1")))
    if "million" in results:
        r = results["million"]
        for tool in ("pkgtool test", "pkgtool extract"):
            print("  %-16s peak RSS %.1f MiB = %.2f x the central directory of %.1f MiB (goal <= 3)"
                  % (tool.replace("pkgtool ", "") + "-million", r[tool][1] / 1024.0,
                     r[tool][1] * 1024.0 / r["cd-size"], r["cd-size"] / 1048576.0))
    if "create-mixed" in results:
        print("  %-16s zip -r / ours = %.2f (goal >= 8); 7z / ours = %.2f (goal >= 4); %s"
              % ("create-mixed", ratio("create-mixed", "zip -r"), ratio("create-mixed", "7z"),
                 results["create-mixed"]["checks"]))
    if "create-many" in results:
        r = results["create-many"]
        best = min(r[k][0] for k in r if k.startswith("pkgtool"))
        print("  %-16s -j1 / zip -r = %.2f (goal <= 1); default / best -j = %.2f (goal <= 1); "
              "-j2 / zip -r = %.2f; %s"
              % ("create-many", 1.0 / ratio("create-many", "zip -r", "pkgtool -j1"),
                 r["pkgtool"][0] / best, 1.0 / ratio("create-many", "zip -r", "pkgtool -j2"),
                 r["checks"]))
    if "create-one-big" in results:
        print("  %-16s zip / ours = %.2f (goal >= 5); zip / -j1 = %.2f"
              % ("create-one-big", ratio("create-one-big", "zip"),
                 ratio("create-one-big", "zip", "pkgtool -j1")))
    if "open-vumo" in results:
        print("  %-16s ours / unzip = %.2f (goal < 1); peak RSS %.1f MiB (goal < 64)"
              % ("open-vumo", 1.0 / ratio("open-vumo", "unzip", "vumo-host"),
                 results["open-vumo"]["vumo-host"][1] / 1024.0))
    for key, peer in (("remove-million", "zip -d"), ("comment-million", "zip -z"),
                      ("add-million", "zip")):
        if key in results:
            r = results[key]
            print("  %-16s ours / %s = %.2f (goal <= 1); peak RSS %.1f MiB = %.2f x the central "
                  "directory of %.1f MiB (goal <= 3)"
                  % (key, peer, 1.0 / ratio(key, peer), r["pkgtool"][1] / 1024.0,
                     r["pkgtool"][1] * 1024.0 / r["cd-size"], r["cd-size"] / 1048576.0))
    if "add-2g" in results:
        print("  %-16s zip / ours = %.1f (goal >= 50); ours / zip -g = %.2f (goal <= 2)"
              % ("add-2g", ratio("add-2g", "zip"), 1.0 / ratio("add-2g", "zip -g")))
    # One image placed 100,000 times has no time goal: it must be read once, which the plug-in's
    # tests show; its time is that of importing 100,000 placements, work unzip does not do.
    for key, goal in (("open-placed-10k", " (goal <= 1.5)"), ("open-placed-100k", " (goal <= 1.5)"),
                      ("open-placed-once-100k", "")):
        if key in results:
            print("  %-16s ours / unzip = %.2f%s"
                  % (key, 1.0 / ratio(key, "unzip", "vumo-host"), goal))


if __name__ == "__main__":
    try:
        main(sys.argv)
    finally:
        if os.path.exists(RSS_FILE):
            os.remove(RSS_FILE)
