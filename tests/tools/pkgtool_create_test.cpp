// Tests of pkgtool create and add with folders, and of creating on several threads: the
// entries, their order and their bytes, what independent readers say of the result, and
// operands that must be refused before anything is written.
#include "package_test_support.h"

#include <pkglib/BlockDeflate.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#include <utime.h>

namespace {

using namespace pkgtest;

// names returns the NAME column of a listing.
std::string names(const std::string& listing) {
    std::istringstream lines(listing);
    std::string line, all;
    while (std::getline(lines, line))
        all += line.substr(line.rfind('\t') + 1) + "\n";
    return all;
}

// expectPeersAccept checks the package with unzip -t, 7z t and Python's zipfile.
void expectPeersAccept(const Sandbox& box, const std::string& pkg) {
    EXPECT_EQ(0, run("unzip -tqq " + quote(pkg) + " >/dev/null")) << pkg;
    if (run("command -v 7z >/dev/null") == 0) {
        EXPECT_EQ(0, run("7z t " + quote(pkg) + " >/dev/null")) << pkg;
    }
    runPython(box,
              "import zipfile\nassert zipfile.ZipFile(" + quote(pkg) + ").testzip() is None\n");
}

std::string textOf(std::size_t size, unsigned seed) {
    std::string text;
    while (text.size() < size)
        text += "line " + std::to_string(seed++ * 7919 % 100003) + " of some prose\n";
    text.resize(size);
    return text;
}

// makeTree writes a folder of nested folders, an empty folder, an empty file and files that
// deflate well, badly and not at all, one of them large enough to be deflated out of turn.
void makeTree(const Sandbox& box, const std::string& top) {
    fs::create_directories(box.path(top + "/b/deep"));
    fs::create_directories(box.path(top + "/a empty"));
    writeFile(box.path(top + "/z.txt"), "last\n");
    writeFile(box.path(top + "/b/empty.txt"), "");
    writeFile(box.path(top + "/b/noise.bin"), noiseOf(70000, 9));
    writeFile(box.path(top + "/b/deep/large.txt"), textOf(5 << 20, 3));
    for (int i = 0; i < 40; ++i)
        writeFile(box.path(top + "/b/deep/f" + std::to_string(i) + ".txt"),
                  textOf(100 + 997 * i, i));
    writeFile(box.path(top + "/c.txt"), textOf(1000, 1));
}

TEST(PkgToolCreate, FoldersArePackedWholeEachSortedByName) {
    Sandbox box;
    makeTree(box, "src");
    writeFile(box.path("top.txt"), "top\n");
    fs::create_directories(box.path("other/x"));
    writeFile(box.path("other/x/y.txt"), "y\n");
    ASSERT_EQ(0,
              runPkgTool(box, "create p.pkg text/x-test ./src/b/deep/../.. top.txt renamed=top.txt "
                              "moved=other ex/=unused")
                  .status);
    const ToolResult list = runPkgTool(box, "list p.pkg");
    ASSERT_EQ(0, list.status) << list.err;
    std::string deep;
    for (const char* n : {"f0.txt", "f1.txt", "f10.txt"})
        deep += std::string("src/b/deep/") + n + "\n";
    const std::string listed = names(list.out);
    EXPECT_EQ(0u, listed.find("mimetype\nsrc/\nsrc/a empty/\nsrc/b/\nsrc/b/deep/\n" + deep))
        << listed;
    EXPECT_NE(std::string::npos,
              listed.find("src/b/deep/large.txt\nsrc/b/empty.txt\nsrc/b/noise.bin\nsrc/c.txt\n"
                          "src/z.txt\ntop.txt\nrenamed\nmoved/\nmoved/x/\nmoved/x/y.txt\nex/\n"))
        << listed;
    EXPECT_EQ(readFile(box.path("src/b/noise.bin")),
              runPkgTool(box, "cat p.pkg src/b/noise.bin").out);
    EXPECT_EQ("y\n", runPkgTool(box, "cat p.pkg moved/x/y.txt").out);
    expectPeersAccept(box, box.path("p.pkg"));

    // A folder added to an existing package.
    fs::create_directories(box.path("more/sub"));
    writeFile(box.path("more/sub/m.txt"), "more\n");
    ASSERT_EQ(0, runPkgTool(box, "add p.pkg more/.").status);
    EXPECT_NE(
        std::string::npos,
        names(runPkgTool(box, "list p.pkg").out).find("ex/\nmore/\nmore/sub/\nmore/sub/m.txt\n"));
    expectPeersAccept(box, box.path("p.pkg"));
}

TEST(PkgToolCreate, EntriesCarryTheirFilesModificationTimes) {
    Sandbox box;
    writeFile(box.path("old.txt"), "old\n");
    struct utimbuf times;
    times.actime = times.modtime = 981173105; // 2001-02-03 04:05:05 UTC, rounded up to :06
    ASSERT_EQ(0, ::utime(box.path("old.txt").c_str(), &times));
    // DOS times are local times; pkgtool runs in UTC here.
    const char* zone = std::getenv("TZ");
    const std::string saved = zone != nullptr ? zone : "";
    ::setenv("TZ", "UTC0", 1);
    for (const char* jobs : {"1", "2"}) {
        ASSERT_EQ(0, runPkgTool(box, std::string("create -j ") + jobs +
                                         " p.pkg text/x-test a=old.txt b=old.txt")
                         .status);
        const ToolResult list = runPkgTool(box, "list -v p.pkg");
        EXPECT_NE(std::string::npos, list.out.find("2001-02-03 04:05 e2884db0  a\n")) << list.out;
        fs::remove(box.path("p.pkg"));
    }
    if (zone != nullptr)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
}

// unstamped returns a package's bytes with the DOS time and date of "mimetype" and of the
// directories (which the clock stamps) zeroed in their central and local headers.
std::string unstamped(std::string zip) {
    auto u16 = [&](std::size_t at) {
        return static_cast<std::size_t>(static_cast<unsigned char>(zip[at]) |
                                        static_cast<unsigned char>(zip[at + 1]) << 8);
    };
    auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    const std::size_t end = zip.rfind("PK\x05\x06");
    if (end == std::string::npos)
        return zip;
    std::size_t at = u32(end + 16);
    for (std::size_t i = 0, n = u16(end + 10); i < n && at + 46 <= zip.size(); ++i) {
        const std::string name = zip.substr(at + 46, u16(at + 28));
        if (name == "mimetype" || name.back() == '/') {
            zip.replace(at + 12, 4, 4, '\0');
            zip.replace(u32(at + 42) + 10, 4, 4, '\0');
        }
        at += 46 + u16(at + 28) + u16(at + 30) + u16(at + 32);
    }
    return zip;
}

// Threads deflate ahead of the writer, which stores their output raw in order: the package is
// the one a single thread writes, byte for byte but for the clock's stamps on "mimetype" and
// the directories (every file entry carries its file's time).
TEST(PkgToolCreate, ManyThreadsWriteTheBytesOfOne) {
    Sandbox box;
    makeTree(box, "src");
    ASSERT_EQ(0, runPkgTool(box, "create -j 1 one.pkg text/x-test src c=src/c.txt").status);
    const std::string one = readFile(box.path("one.pkg"));
    for (const char* jobs : {"2", "4", "5", "8"}) {
        const ToolResult many = runPkgTool(box, std::string("create -j ") + jobs +
                                                    " many.pkg text/x-test src c=src/c.txt");
        ASSERT_EQ(0, many.status) << many.err;
        const std::string bytes = readFile(box.path("many.pkg"));
        EXPECT_EQ(one.size(), bytes.size()) << jobs;
        EXPECT_TRUE(unstamped(one) == unstamped(bytes)) << jobs;
    }
    expectPeersAccept(box, box.path("many.pkg"));
}

// A tree packed from overlapping operands (a folder twice, a file again by its own path and
// under another name, a folder through "..") gives exactly the bytes that pkgtool wrote before
// it kept its sources compactly: same entries, order, names, times and modes, on any thread
// count. The tree's times and modes are fixed and "--zip" leaves out the clock-stamped
// mimetype, so the package depends on nothing but the tree.
TEST(PkgToolCreate, ATreeGivesTheBytesItAlwaysGave) {
    Sandbox box;
    ASSERT_EQ(0,
              run("cd " + quote(box.dir().string()) +
                  " && mkdir -p t/a t/b/c t/e && printf 'x\\n' > t/a/x.txt"
                  " && for i in $(seq 50); do echo why; done > t/a/y.txt"
                  " && printf 'deep\\n' > t/b/c/deep.txt && : > t/b/empty"
                  " && find t -type f -exec chmod 644 {} + && find t -type d -exec chmod 755 {} +"
                  " && find t -exec touch -h -d @1600000000 {} +"));
    for (const char* jobs : {"1", "4"}) {
        const ToolResult made =
            runPkgTool(box, std::string("create -q -j ") + jobs +
                                " --zip p.pkg t t/ one=t/a/x.txt ./t/b/../a t/a/y.txt");
        ASSERT_EQ(0, made.status) << made.err;
        runPython(box, "import hashlib\n"
                       "assert hashlib.sha256(open('p.pkg', 'rb').read()).hexdigest() == "
                       "'1679be775c07c3caabeb02788b49b2c8a8d0ccc4c168204318b2747dffcc95e4'\n");
    }
}

// Thousands of files with long names, and one of them named twice: the writer lets go of its
// sources and the library of its entries as it goes, and the bytes stay what they were.
TEST(PkgToolCreate, AManyFileTreeGivesTheBytesItAlwaysGave) {
    Sandbox box;
    const std::string pad(120, 'n');
    ASSERT_EQ(0, run("cd " + quote(box.dir().string()) +
                     " && mkdir big && cd big && for d in $(seq 30); do mkdir d$d;"
                     " for f in $(seq 300); do echo \"$d $f\" > d$d/$f-" +
                     pad +
                     ".txt; done; done && cd .."
                     " && find big -type f -exec chmod 644 {} + && find big -type d -exec chmod "
                     "755 {} + && find big -exec touch -h -d @1600000000 {} +"));
    for (const char* jobs : {"1", "4"}) {
        const ToolResult made = runPkgTool(box, std::string("create -q -j ") + jobs +
                                                    " --zip p.pkg big big/d7/9-" + pad + ".txt");
        ASSERT_EQ(0, made.status) << made.err;
        runPython(box, "import hashlib, zipfile\n"
                       "assert len(zipfile.ZipFile('p.pkg').namelist()) == 9031\n"
                       "assert hashlib.sha256(open('p.pkg', 'rb').read()).hexdigest() == "
                       "'7a374509265b43643f2bf1b1798a3a6c0b2f61cd103706ca8941104edc268b66'\n");
    }
}

// expectDeflatedInBlocks checks with zlib itself that the entry `name` of `pkg` holds the
// file `file` cut into blocks of `block` bytes, each deflated primed with the 32 KiB before it
// and ended by a sync flush, the last one by the stream's end; and that it reads back whole.
void expectDeflatedInBlocks(const Sandbox& box, const std::string& pkg, const std::string& name,
                            const std::string& file) {
    runPython(box,
              "import struct, zipfile, zlib\n"
              "block = " +
                  std::to_string(pkg::BlockDeflate::kBlockSize) +
                  "\n"
                  "data = open(" +
                  quote(file) +
                  ", 'rb').read()\n"
                  "want = b''\n"
                  "count = (len(data) + block - 1) // block\n"
                  "for i in range(count):\n"
                  "    start = i * block\n"
                  "    window = data[max(0, start - 32768):start]\n"
                  "    z = zlib.compressobj(6, zlib.DEFLATED, -15, 9, zlib.Z_DEFAULT_STRATEGY,\n"
                  "                         *([window] if window else []))\n"
                  "    last = i == count - 1\n"
                  "    want += z.compress(data[start:start + block])\n"
                  "    want += z.flush(zlib.Z_FINISH if last else zlib.Z_SYNC_FLUSH)\n"
                  "archive = zipfile.ZipFile(" +
                  quote(pkg) +
                  ")\n"
                  "info = archive.getinfo(" +
                  quote(name) +
                  ")\n"
                  "with open(" +
                  quote(pkg) +
                  ", 'rb') as f:\n"
                  "    f.seek(info.header_offset)\n"
                  "    head = f.read(30)\n"
                  "    f.seek(info.header_offset + 30 + sum(struct.unpack('<HH', head[26:30])))\n"
                  "    got = f.read(info.compress_size)\n"
                  "assert info.compress_type == (8 if data else 0), info.compress_type\n"
                  "assert got == want, (len(got), len(want))\n"
                  "assert archive.read(" +
                  quote(name) + ") == data\n");
}

// A large file is deflated in independent blocks that join into one stream: the bytes are the
// same on any number of threads, for create and for add (in place the library deflates the
// whole staged file, in a copy pkgtool deflates it), and the stream ends right at every block
// edge: a file of exactly one block is one plain stream, one byte more makes a second block, a
// whole number of blocks ends with a full one.
TEST(PkgToolCreate, LargeFilesAreDeflatedInBlocksTheSameOnAnyThreads) {
    Sandbox box;
    const std::size_t block = pkg::BlockDeflate::kBlockSize;
    const struct {
        const char* name;
        std::size_t size;
    } cases[] = {{"empty.txt", 0},
                 {"one-block.txt", block},
                 {"one-over.txt", block + 1},
                 {"two-blocks.txt", 2 * block},
                 {"several.txt", 3 * block + 12345}};
    std::string operands;
    for (const auto& c : cases) {
        std::string text = textOf(c.size, static_cast<unsigned>(c.size % 97));
        // Noise at a block edge: the block after it must not lean on what it cannot see.
        if (c.size > block + 100)
            text.replace(block - 50, 100, noiseOf(100, 5));
        writeFile(box.path(c.name), text);
        operands += std::string(" ") + c.name;
    }
    ASSERT_EQ(0, runPkgTool(box, "create -j 1 one.pkg text/x-test" + operands).status);
    const std::string one = readFile(box.path("one.pkg"));
    for (const char* jobs : {"2", "4", "8"}) {
        const ToolResult many =
            runPkgTool(box, std::string("create -j ") + jobs + " many.pkg text/x-test" + operands);
        ASSERT_EQ(0, many.status) << many.err;
        EXPECT_TRUE(unstamped(one) == unstamped(readFile(box.path("many.pkg")))) << jobs;
    }
    expectPeersAccept(box, box.path("one.pkg"));
    for (const auto& c : cases)
        expectDeflatedInBlocks(box, box.path("one.pkg"), c.name, box.path(c.name));

    // add writes new names in place, or into a new file when the package has a second name;
    // both deflate them in the same blocks.
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "copied" : "in place");
        fs::remove(box.path("added.pkg"));
        fs::remove(box.path("other-name.pkg"));
        ASSERT_EQ(0, runPkgTool(box, "create added.pkg text/x-test one-block.txt").status);
        if (linked)
            fs::create_hard_link(box.path("added.pkg"), box.path("other-name.pkg"));
        struct stat before, after;
        ASSERT_EQ(0, ::stat(box.path("added.pkg").c_str(), &before));
        const ToolResult added = runPkgTool(box, "add added.pkg several.txt one-over.txt");
        ASSERT_EQ(0, added.status) << added.err;
        ASSERT_EQ(0, ::stat(box.path("added.pkg").c_str(), &after));
        EXPECT_EQ(!linked, before.st_ino == after.st_ino);
        expectPeersAccept(box, box.path("added.pkg"));
        for (const char* name : {"one-block.txt", "several.txt", "one-over.txt"})
            expectDeflatedInBlocks(box, box.path("added.pkg"), name, box.path(name));
    }
}

// Folders need no deflating, yet each is an entry: a run of empty folders longer than the
// threads look ahead must not leave the writer waiting for the file after it, which no thread
// would start (the run is timed out rather than left to hang the suite).
TEST(PkgToolCreate, ARunOfFoldersLongerThanTheThreadsLookAheadIsPacked) {
    Sandbox box;
    ASSERT_EQ(0, run("cd " + quote(box.dir().string()) +
                     " && mkdir -p t && echo first > t/a.txt && mkdir $(seq -f 't/d%04g' 2000)"
                     " && echo last > t/zz.txt"));
    tooltest::RunSetup setup;
    setup.folder = box.dir().string();
    const ToolResult made = tooltest::runShell(
        "timeout 120 " + quote(kPkgTool) + " create -q -j 2 p.pkg text/x-test t", setup);
    ASSERT_EQ(0, made.status) << made.err;
    runPython(box, "import zipfile\n"
                   "z = zipfile.ZipFile('p.pkg')\n"
                   "assert len(z.namelist()) == 2004, len(z.namelist())\n"
                   "assert z.read('t/zz.txt') == b'last\\n'\n");
}

TEST(PkgToolCreate, UnusableOperandsWriteNothing) {
    Sandbox box;
    writeFile(box.path("ok.txt"), "ok\n");
    fs::create_directories(box.path("special"));
    ASSERT_EQ(0, run("mkfifo " + quote(box.path("special/fifo"))));
    struct Case {
        std::string operands;
        int status;
        std::string error;
    };
    const Case cases[] = {
        {"ok.txt missing.txt", 1, "pkgtool: missing.txt: No such file or directory"},
        {"x=missing", 1, "pkgtool: missing: No such file or directory"},
        {"ok.txt special", 1, "pkgtool: special/fifo: neither a file nor a folder"},
    };
    for (const Case& c : cases) {
        const ToolResult r = runPkgTool(box, "create p.pkg text/x-test " + c.operands);
        EXPECT_EQ(c.status, r.status) << c.operands;
        EXPECT_EQ(0u, r.err.find(c.error)) << r.err;
        EXPECT_FALSE(fs::exists(box.path("p.pkg"))) << c.operands;
    }
    for (const char* jobs : {"0", "x", "2k", ""}) {
        const ToolResult r =
            runPkgTool(box, std::string("create -j '") + jobs + "' p.pkg text/x-test ok.txt");
        EXPECT_EQ(10, r.status) << jobs;
        EXPECT_FALSE(fs::exists(box.path("p.pkg")));
    }
    EXPECT_EQ(1, runPkgTool(box, "add p.pkg missing").status);
}

// A file that cannot be read after thousands of entries are written fails the whole create: the
// package that was there keeps its bytes and nothing else is left in its folder.
TEST(PkgToolCreate, AFailureAfterThousandsOfEntriesLeavesNothingBehind) {
    Sandbox box;
    ASSERT_EQ(0, run("cd " + quote(box.dir().string()) +
                     " && mkdir -p src out && cd src && for d in $(seq 10); do mkdir d$d;"
                     " for f in $(seq 500); do echo $f > d$d/$f.txt; done; done"));
    writeFile(box.path("out/p.pkg"), "what was there\n");
    for (const char* jobs : {"1", "4"}) {
        // Reading a process's memory from its start fails, whatever its size says.
        const ToolResult r = runPkgTool(box, std::string("create -q -j ") + jobs +
                                                 " --zip out/p.pkg src bad=/proc/self/mem");
        EXPECT_EQ(1, r.status) << jobs;
        EXPECT_EQ(0u, r.err.find("pkgtool: /proc/self/mem: ")) << r.err;
        EXPECT_EQ(readFile(box.path("out/p.pkg")), "what was there\n");
        std::size_t files = 0;
        for (const fs::directory_entry& e : fs::directory_iterator(box.path("out")))
            files += e.path().filename() == "p.pkg" ? 0 : 1;
        EXPECT_EQ(0u, files) << jobs;
    }
}

// Inside a packed folder a link is not followed: root packing a folder another user can write
// would pack whatever that user links to. --follow-links follows links, but never packs a
// folder twice, so that links to folders cannot multiply the entries.
TEST(PkgToolCreate, LinksInsideFoldersAreSkippedUnlessFollowedAndNoFolderIsPackedTwice) {
    Sandbox box;
    writeFile(box.path("secret"), "not for the package");
    fs::create_directories(box.path("src/sub"));
    writeFile(box.path("src/a.txt"), "a\n");
    writeFile(box.path("src/sub/f.txt"), "f\n");
    fs::create_symlink(box.path("secret"), box.path("src/secret"));
    fs::create_symlink("sub", box.path("src/twin1"));
    fs::create_symlink("sub", box.path("src/twin2"));
    fs::create_symlink("..", box.path("src/sub/up"));
    // Ten folders, each with two links to the next: followed blindly, 2^10 copies of the last.
    fs::create_directories(box.path("chain/d0"));
    for (int i = 1; i <= 10; ++i) {
        const std::string next = "d" + std::to_string(i);
        fs::create_directories(box.path("chain/" + next));
        for (const char* link : {"/x", "/y"})
            fs::create_symlink("../" + next, box.path("chain/d" + std::to_string(i - 1) + link));
    }
    struct Case {
        const char* options;
        const char* listed;
        std::vector<const char*> warned;
    };
    const Case cases[] = {
        {"",
         "mimetype\nsrc/\nsrc/a.txt\nsrc/sub/\nsrc/sub/f.txt\n",
         {"src/secret: a link, not packed (--follow-links packs what it names)",
          "src/sub/up: a link, not packed", "src/twin1: a link, not packed",
          "src/twin2: a link, not packed"}},
        {"--follow-links ",
         "mimetype\nsrc/\nsrc/a.txt\nsrc/secret\nsrc/sub/\nsrc/sub/f.txt\n",
         {"src/sub/up: a folder packed already, not packed again",
          "src/twin1: a folder packed already", "src/twin2: a folder packed already"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        fs::remove(box.path("p.pkg"));
        const ToolResult r =
            runPkgTool(box, std::string("create ") + c.options + "p.pkg text/x src");
        ASSERT_EQ(0, r.status) << r.err;
        for (const char* warning : c.warned)
            EXPECT_NE(std::string::npos, r.err.find(std::string("pkgtool: ") + warning)) << r.err;
        EXPECT_EQ(c.listed, names(runPkgTool(box, "list p.pkg").out));
        expectPeersAccept(box, box.path("p.pkg"));

        fs::remove(box.path("p.pkg"));
        ASSERT_EQ(
            0, runPkgTool(box, std::string("create ") + c.options + "p.pkg text/x chain").status);
        const std::string chain = names(runPkgTool(box, "list p.pkg").out);
        // "mimetype", "chain/" and each of the eleven folders once, whichever way it is reached.
        EXPECT_EQ(13, std::count(chain.begin(), chain.end(), '\n')) << chain;
    }
    ASSERT_EQ(0, runPkgTool(box, "create q.pkg text/x ok=src/a.txt").status);
    ASSERT_EQ(0, runPkgTool(box, "add q.pkg src").status);
    EXPECT_EQ(std::string::npos, names(runPkgTool(box, "list q.pkg").out).find("secret"));
    ASSERT_EQ(0, runPkgTool(box, "add --follow-links q.pkg src").status);
    EXPECT_EQ("not for the package", runPkgTool(box, "cat q.pkg src/secret").out);
}

// makeSocket leaves a bound Unix socket at `path`; false where it cannot be made.
bool makeSocket(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::strcpy(address.sun_path, path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

TEST(PkgToolWriteTarget, WhatIsNotARegularFileIsNeverReplaced) {
    Sandbox box;
    writeFile(box.path("ok.txt"), "ok\n");
    ASSERT_EQ(0, runPkgTool(box, "create source.pkg text/x-test ok.txt").status);
    struct Kind {
        const char* name;
        const char* says;
        std::function<bool(const std::string&)> make;
        mode_t type;
    };
    const Kind kinds[] = {
        {"device", "is a device",
         [](const std::string& p) {
             return ::mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
         },
         S_IFCHR},
        {"fifo", "is a FIFO", [](const std::string& p) { return ::mkfifo(p.c_str(), 0600) == 0; },
         S_IFIFO},
        {"socket", "is a socket", makeSocket, S_IFSOCK},
        {"folder", "is a folder",
         [](const std::string& p) { return ::mkdir(p.c_str(), 0700) == 0; }, S_IFDIR},
    };
    // Each writing verb with TARGET where it writes its result.
    const char* const verbs[] = {
        "create TARGET text/x-test ok.txt",
        "add TARGET q=ok.txt",
        "remove TARGET ok.txt",
        "comment TARGET text",
        "save-as source.pkg TARGET",
    };
    for (const Kind& kind : kinds) {
        const std::string target = box.path(std::string("t-") + kind.name);
        if (!kind.make(target)) {
            // Devices are made only by the super-user.
            EXPECT_STRNE("fifo", kind.name);
            continue;
        }
        for (std::string verb : verbs) {
            verb.replace(verb.find("TARGET"), 6, quote(target));
            const ToolResult r = runPkgTool(box, verb);
            EXPECT_EQ(1, r.status) << verb;
            EXPECT_EQ(0u, r.err.find("pkgtool: " + target + ": " + kind.says)) << verb << r.err;
            struct stat st;
            ASSERT_EQ(0, ::lstat(target.c_str(), &st)) << verb;
            EXPECT_EQ(kind.type, st.st_mode & S_IFMT) << verb;
            std::size_t others = 0;
            for (const fs::directory_entry& e : fs::directory_iterator(box.dir()))
                others +=
                    e.path().filename().string().rfind(std::string("t-") + kind.name + ".", 0) == 0;
            EXPECT_EQ(0u, others) << verb << ": a temporary file was left";
        }
    }
}

TEST(PkgToolWriteTarget, ALinkedPackageIsUpdatedAndTheLinkStays) {
    Sandbox box;
    writeFile(box.path("ok.txt"), "ok\n");
    struct Case {
        const char* verb;   // run with L.zip, a link to S.zip
        const char* before; // what S.zip is made with first ("" for nothing)
        const char* listed; // the names S.zip then holds
    };
    const Case cases[] = {
        {"add L.zip q=ok.txt", "create S.zip text/x-test ok.txt", "mimetype\nok.txt\nq\n"},
        {"remove L.zip ok.txt", "create S.zip text/x-test ok.txt q=ok.txt", "mimetype\nq\n"},
        {"comment L.zip hello", "create S.zip text/x-test ok.txt", "mimetype\nok.txt\n"},
        {"create L.zip text/x-test q=ok.txt", "create S.zip text/x-test ok.txt", "mimetype\nq\n"},
        {"save-as P.zip L.zip", "create S.zip text/x-test ok.txt", "mimetype\np\n"},
    };
    for (const Case& c : cases) {
        fs::remove(box.path("S.zip"));
        fs::remove(box.path("L.zip"));
        ASSERT_EQ(0, runPkgTool(box, c.before).status) << c.before;
        ASSERT_EQ(0, runPkgTool(box, "create P.zip text/x-test p=ok.txt").status);
        fs::create_symlink("S.zip", box.path("L.zip"));
        const ToolResult r = runPkgTool(box, c.verb);
        EXPECT_EQ(0, r.status) << c.verb << r.err;
        EXPECT_TRUE(fs::is_symlink(box.path("L.zip"))) << c.verb;
        EXPECT_EQ("S.zip", fs::read_symlink(box.path("L.zip")).string()) << c.verb;
        const ToolResult listing = runPkgTool(box, "list S.zip");
        EXPECT_EQ(c.listed, names(listing.out)) << c.verb;
        for (const fs::directory_entry& e : fs::directory_iterator(box.dir()))
            EXPECT_EQ(std::string::npos, e.path().filename().string().find(".pkgtool-")) << c.verb;
    }
}

} // namespace
