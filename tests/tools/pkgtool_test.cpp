// Tests of pkgtool's reading verbs against archives made by Info-ZIP and Python's zipfile: the
// listing must match what Python's zipfile reports, and cat must give each entry's bytes.
#include "ZipBuilder.h"
#include "package_test_support.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

using namespace pkgtest;

// kPyListing prints an archive's entries in central-directory order in pkgtool's list format,
// as Python's zipfile sees them.
const char kPyListing[] = R"(
import sys, zipfile
with open(sys.argv[2], 'w', encoding='utf-8') as out:
    for i in zipfile.ZipFile(sys.argv[1]).infolist():
        if i.filename.endswith('/'):
            out.write('dir\t0\t0\t00000000\t%s\n' % i.filename)
        else:
            method = 'stored' if i.compress_type == 0 else 'deflated'
            out.write('%s\t%d\t%d\t%08x\t%s\n' % (method, i.file_size, i.compress_size, i.CRC, i.filename))
)";

// pyListing returns the listing Python's zipfile gives for `zip`.
std::string pyListing(const Sandbox& box, const std::string& zip) {
    writeFile(box.path("listing.py"), kPyListing);
    const std::string out = box.path("py-listing.txt");
    EXPECT_EQ(
        0, run("python3 " + quote(box.path("listing.py")) + " " + quote(zip) + " " + quote(out)));
    return readFile(out);
}

// pyExtract writes entry `name` of `zip` to the file `out` with Python's zipfile.
std::string pyContent(const Sandbox& box, const std::string& zip, const std::string& name) {
    const std::string out = box.path("py-content.bin");
    runPython(box, "import zipfile\nopen(" + quote(out) + ", 'wb').write(zipfile.ZipFile(" +
                       quote(zip) + ").read(" + quote(name) + "))\n");
    return readFile(out);
}

// listedNames returns the NAME column of a listing.
std::vector<std::string> listedNames(const std::string& listing) {
    std::vector<std::string> found;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line))
        found.push_back(line.substr(line.rfind('\t') + 1));
    return found;
}

TEST(PkgToolRead, InfoZipStreamedArchiveWithDirectoriesAndComment) {
    Sandbox box;
    fs::create_directories(box.path("src/sub/deep"));
    std::string numbers;
    for (int i = 1; i <= 3000; ++i)
        numbers += std::to_string(i) + "\n";
    writeFile(box.path("src/numbers.txt"), numbers);
    const std::string noise = noiseOf(5000, 12345);
    writeFile(box.path("src/noise.bin"), noise);
    writeFile(box.path("src/sub/s.txt"), "small\n");
    writeFile(box.path("src/sub/empty.txt"), "");
    // Writing to a pipe makes Info-ZIP use data descriptors; -n stores .bin files as they are.
    const std::string zip = box.path("iz-stdout-datadesc.zip");
    ASSERT_EQ(0, run("cd " + quote(box.path("src")) +
                     " && printf 'made by Info-ZIP\\nsecond line\\n' | zip -q -r -n .bin -z - . "
                     "| cat > " +
                     quote(zip)));
    // An entry read from standard input ("-"), also streamed.
    const std::string stdinZip = box.path("iz-stdin.zip");
    ASSERT_EQ(0, run("printf 'from stdin\\n' | zip -q - - | cat > " + quote(stdinZip)));

    for (const std::string& archive : {zip, stdinZip}) {
        SCOPED_TRACE(archive);
        const std::string expected = pyListing(box, archive);
        const ToolResult list = runPkgTool(box, "list " + quote(archive));
        EXPECT_EQ(0, list.status) << list.err;
        EXPECT_EQ(expected, list.out);
        for (const std::string& name : listedNames(list.out)) {
            if (name.back() == '/')
                continue;
            const ToolResult cat = runPkgTool(box, "cat " + quote(archive) + " " + quote(name));
            EXPECT_EQ(0, cat.status) << name << ": " << cat.err;
            EXPECT_EQ(pyContent(box, archive, name), cat.out) << name;
        }
    }
    EXPECT_NE(std::string::npos, pyListing(box, zip).find("dir\t0\t0\t00000000\tsub/deep/\n"));
    EXPECT_NE(std::string::npos, pyListing(box, zip).find("stored\t5000\t5000\t"));

    const ToolResult info = runPkgTool(box, "info " + quote(zip));
    EXPECT_EQ(0, info.status) << info.err;
    // Info-ZIP stores the comment's line ends as CR LF.
    EXPECT_EQ("mimetype: \nconformance: 47 (no mimetype entry: a plain ZIP)\nentries: 6\ncomment: "
              "made by Info-ZIP\r\nsecond line\n",
              info.out);
}

TEST(PkgToolRead, PythonForcedZip64With70000EntriesAndUTF8Names) {
    Sandbox box;
    const std::string zip = pyZip(box, "py-zip64-forced.zip", R"(
def put(name, data, method=zipfile.ZIP_STORED):
    info = zipfile.ZipInfo(name)
    info.compress_type = method
    with z.open(info, 'w', force_zip64=True) as f:
        f.write(data)
put('mimetype', b'application/x-orvex-test')
put('empty.txt', b'')
put('caf\u00e9/\u65e5\u672c\u8a9e.txt', 'gr\u00fc\u00dfe'.encode('utf-8'), zipfile.ZIP_DEFLATED)
put('big/deflated.txt', b'line of text\n' * 4000, zipfile.ZIP_DEFLATED)
for i in range(70000):
    put('many/%05d' % i, b'%d' % i, zipfile.ZIP_DEFLATED if i % 2 else zipfile.ZIP_STORED)
)");
    const std::string expected = pyListing(box, zip);
    const ToolResult list = runPkgTool(box, "list " + quote(zip));
    EXPECT_EQ(0, list.status) << list.err;
    EXPECT_EQ(70004u, listedNames(list.out).size());
    EXPECT_TRUE(list.out == expected) << "pkgtool list differs from Python's zipfile";

    // Every kind of entry once; running cat for all 70,004 would only repeat these.
    const std::vector<std::pair<std::string, std::string>> samples = {
        {"mimetype", "application/x-orvex-test"},
        {"empty.txt", ""},
        {"caf\xc3\xa9/\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt", "gr\xc3\xbc\xc3\x9f"
                                                                 "e"},
        {"many/00001", "1"},
        {"many/69998", "69998"},
    };
    for (const auto& sample : samples) {
        const ToolResult cat = runPkgTool(box, "cat " + quote(zip) + " " + quote(sample.first));
        EXPECT_EQ(0, cat.status) << sample.first << ": " << cat.err;
        EXPECT_EQ(sample.second, cat.out) << sample.first;
    }
    std::string lines;
    for (int i = 0; i < 4000; ++i)
        lines += "line of text\n";
    EXPECT_EQ(lines, runPkgTool(box, "cat " + quote(zip) + " big/deflated.txt").out);
    const ToolResult info = runPkgTool(box, "info " + quote(zip));
    EXPECT_EQ("mimetype: application/x-orvex-test\nconformance: 0 (conforming: the mimetype entry "
              "comes first, stored)\nentries: 70004\ncomment: \n",
              info.out)
        << info.err;
}

// zip64Claiming returns a few hundred bytes that start like a local header and end with ZIP64
// end records claiming `count` entries in a directory at the end of the file.
std::string zip64Claiming(std::uint64_t count) {
    std::string bytes("PK\x03\x04", 4);
    bytes += std::string(200, '\0');
    const std::uint64_t zip64At = bytes.size();
    const std::uint64_t cdOffset = zip64At + 56 + 20 + 22; // the end of the file: no headers
    bytes += ziptest::zip64EndRecords(count, 0, cdOffset, zip64At);
    bytes += ziptest::endRecord(0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
    return bytes;
}

TEST(PkgToolRead, ErrorsNameTheFileAndCarryTheCode) {
    Sandbox box;
    struct Case {
        const char* name;
        std::string bytes;
        int code;
        const char* hint = ""; // the line after the error, when there must be one
    } cases[] = {
        {"split.zip", std::string("PK\x07\x08PK\x03\x04", 8) + std::string(64, '\0'), 16},
        // The library gives the system's "Invalid argument" from the seek before the start.
        {"fourteen.zip", std::string("PK\x03\x04", 4) + std::string(10, '\0'), 50,
         "is not a ZIP package (too short for an end record)\n"},
        {"text.txt", "plain text, not a package\n", 20},
        {"empty.zip", "", 20},
        {"no-end-record.zip", std::string("PK\x03\x04", 4) + std::string(300, 'z'), 11},
        {"crafted-count-over-limit.zip", zip64Claiming(536870912ull), 9},
        {"crafted-count-at-limit.zip", zip64Claiming(536870911ull), 2},
    };
    for (const Case& c : cases) {
        const std::string path = box.path(c.name);
        writeFile(path, c.bytes);
        for (const char* verb : {"list", "info"}) {
            const ToolResult r = runPkgTool(box, std::string(verb) + " " + quote(path));
            EXPECT_EQ(1, r.status) << c.name;
            EXPECT_EQ("", r.out) << c.name;
            // The error line, then possibly a line that says what to do.
            const std::string line = r.err.substr(0, r.err.find('\n') + 1);
            const std::string tail = " (code " + std::to_string(c.code) + ")\n";
            EXPECT_EQ(0u, line.find("pkgtool: " + path + ": ")) << r.err;
            EXPECT_EQ(std::string::npos, line.find("PKGLIB SAMPLE ERROR MESSAGE")) << r.err;
            ASSERT_GE(line.size(), tail.size()) << r.err;
            EXPECT_EQ(tail, line.substr(line.size() - tail.size())) << c.name << ": " << r.err;
            if (*c.hint != '\0') {
                EXPECT_EQ(r.err.substr(line.size()), "pkgtool: " + path + " " + c.hint) << r.err;
            }
        }
    }
}

TEST(PkgToolRead, CatOfAMissingEntryAndUsage) {
    Sandbox box;
    const std::string zip =
        pyZip(box, "ok.zip", "z.writestr('a.txt', 'hello')\nz.writestr('d/', '')");
    ToolResult r = runPkgTool(box, "cat " + quote(zip) + " missing.txt");
    EXPECT_EQ(11, r.status);
    EXPECT_EQ("pkgtool: " + zip +
                  ": missing.txt: filename not matched\n"
                  "pkgtool: 'pkgtool list " +
                  zip + "' shows the entries\n",
              r.err);
    // A folder has no content: nothing, as unzip -p gives.
    r = runPkgTool(box, "cat " + quote(zip) + " d/");
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.out);
    r = runPkgTool(box, "cat " + quote(zip) + " ./a.txt");
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("hello", r.out);
    // Wrong arguments name the problem and show the usage (the verb's own when there is a
    // verb), with status 10 as Info-ZIP's tools.
    const std::pair<const char*, const char*> usages[] = {
        {"", "\nusage: pkgtool list [-v] [--json] [-0] [-x PATTERN] PKG [NAME...]\n"},
        {"frobnicate x", "\nusage: pkgtool list [-v] [--json] [-0] [-x PATTERN] PKG [NAME...]\n"},
        {"list", "\nusage: pkgtool list [-v] [--json] [-0] [-x PATTERN] PKG [NAME...]\n"},
        {"list -v", "\nusage: pkgtool list [-v] [--json] [-0] [-x PATTERN] PKG [NAME...]\n"},
        {"cat only-one", "\nusage: pkgtool cat [-x PATTERN] PKG NAME...\n"},
        {"info a b", "\nusage: pkgtool info PKG\n"},
    };
    for (const auto& u : usages) {
        r = runPkgTool(box, u.first);
        EXPECT_EQ(10, r.status) << u.first;
        EXPECT_EQ(0u, r.err.find("pkgtool: ")) << r.err;
        EXPECT_NE(std::string::npos, r.err.find(u.second)) << r.err;
        EXPECT_EQ("", r.out);
    }
    r = runPkgTool(box, "list " + quote(box.path("does-not-exist.zip")));
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.err.find("No such file or directory (code 50)")) << r.err;
}

// sortedLines returns the lines of `text`, sorted.
std::vector<std::string> sortedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// capture runs a shell command in the sandbox and returns its standard output.
std::string capture(const Sandbox& box, const std::string& command) {
    const std::string out = box.path("captured");
    run("cd " + quote(box.dir().string()) + " && " + command + " > " + quote(out) + " 2>/dev/null");
    return readFile(out);
}

TEST(PkgToolRead, NamesAndExclusionsChooseWhatUnzipChooses) {
    Sandbox box;
    // An archive made by Info-ZIP's zip, with names that wildcards and escapes tell apart.
    ASSERT_EQ(0, run("cd " + quote(box.dir().string()) +
                     " && mkdir -p t/d/sub t/e && cd t && echo a > a.txt && echo b > b.txt &&"
                     " echo db > d/b.txt && echo dc > d/sub/c.txt && echo x > 'e/[x].txt' &&"
                     " echo h > .hid && echo s > 'st*r' && zip -qr ../x.zip a.txt b.txt d e"
                     " .hid 'st*r'"));
    const std::string zip = box.path("x.zip");
    const std::string all = capture(box, "unzip -Z1 x.zip");
    // pkgtool's NAMEs and -x, and the same choice in unzip's words: they differ only where
    // pkgtool's "dir/" takes what is below it, as unzip's "dir/*" does.
    struct Case {
        const char* names;
        const char* excluded;
        const char* unzip;
    };
    const Case cases[] = {
        {"'*.txt'", "", "'*.txt'"},
        {"d/", "", "'d/*'"},
        {"a.txt d/sub/", "", "a.txt 'd/sub/*'"},
        {"'*'", "-x 'd/*' -x '*.txt'", "'*' -x 'd/*' '*.txt'"},
        {"", "-x '*.txt'", "-x '*.txt'"},
        {"d/", "-x d/sub/", "'d/*' -x 'd/sub/*'"},
        {"'?.txt'", "", "'?.txt'"},
        {"'d?b.txt'", "", "'d?b.txt'"},
        {"'[!a].txt' '[a-b].txt'", "", "'[!a].txt' '[a-b].txt'"},
        {"'[^a].txt'", "", "'[^a].txt'"},
        {"'e/\\[x\\].txt' 'st\\*r'", "", "'e/\\[x\\].txt' 'st\\*r'"},
        {"'*b*'", "", "'*b*'"},
        {"'*/c.txt' '.h*'", "", "'*/c.txt' '.h*'"},
    };
    for (const Case& c : cases) {
        const std::string names = c.names, excluded = c.excluded;
        SCOPED_TRACE(excluded + " " + names);
        const std::string chosen = capture(box, "unzip -Z1 x.zip " + std::string(c.unzip));
        ASSERT_FALSE(chosen.empty());
        ToolResult r = runPkgTool(box, "list " + excluded + " x.zip " + names);
        ASSERT_EQ(0, r.status) << r.err;
        std::vector<std::string> listed = listedNames(r.out);
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(sortedLines(chosen), listed);
        // test checks the files chosen, cat writes them in the archive's order as unzip -p.
        std::size_t files = 0;
        for (const std::string& name : sortedLines(chosen))
            files += name.back() != '/';
        r = runPkgTool(box, "test " + excluded + " x.zip " + names);
        EXPECT_EQ(0, r.status) << r.err;
        EXPECT_EQ("x.zip: " + std::to_string(files) + (files == 1 ? " file" : " files") +
                      " tested, 0 damaged\n",
                  r.out);
        if (names.empty())
            continue; // cat and remove want a NAME
        r = runPkgTool(box, "cat " + excluded + " x.zip " + names);
        EXPECT_EQ(0, r.status) << r.err;
        EXPECT_EQ(capture(box, "unzip -p x.zip " + std::string(c.unzip)), r.out);
        // remove takes exactly those away.
        ASSERT_EQ(0, run("cp " + quote(zip) + " " + quote(box.path("r.zip"))));
        r = runPkgTool(box, "remove " + excluded + " r.zip " + names);
        ASSERT_EQ(0, r.status) << r.err;
        std::vector<std::string> left;
        const std::vector<std::string> taken = sortedLines(chosen);
        for (const std::string& name : sortedLines(all))
            if (!std::binary_search(taken.begin(), taken.end(), name))
                left.push_back(name);
        EXPECT_EQ(left, sortedLines(capture(box, "unzip -Z1 r.zip")));
    }

    // A NAME that matches nothing: every such NAME is named, nothing is done, and the status is
    // unzip's 11 for each verb.
    const std::string before = readFile(zip);
    for (const char* verb :
         {"list x.zip", "test x.zip", "cat x.zip", "remove x.zip", "extract x.zip out"}) {
        SCOPED_TRACE(verb);
        ToolResult r = runPkgTool(box, std::string(verb) + " a.txt nope.txt 'x/*'");
        EXPECT_EQ(11, r.status);
        EXPECT_EQ("", r.out);
        EXPECT_EQ("pkgtool: x.zip: nope.txt: filename not matched\n"
                  "pkgtool: x.zip: x/*: filename not matched\n"
                  "pkgtool: 'pkgtool list x.zip' shows the entries\n",
                  r.err);
    }
    EXPECT_EQ(before, readFile(zip));
    EXPECT_FALSE(fs::exists(box.path("out")));
}

TEST(PkgToolRead, HelpAndVersion) {
    Sandbox box;
    for (const char* flag : {"--help", "-h"}) {
        const ToolResult r = runPkgTool(box, flag);
        EXPECT_EQ(0, r.status);
        EXPECT_EQ(0u,
                  r.out.find("usage: pkgtool list [-v] [--json] [-0] [-x PATTERN] PKG [NAME...]\n"))
            << r.out;
        for (const char* verb :
             {"info", "cat", "create", "add", "remove", "save-as", "rewrite", "comment"})
            EXPECT_NE(std::string::npos, r.out.find(std::string("pkgtool ") + verb + " ")) << verb;
        EXPECT_EQ("", r.err);
    }
    const ToolResult v = runPkgTool(box, "--version");
    EXPECT_EQ(0, v.status);
    EXPECT_EQ("pkgtool 1.0.0\n", v.out);
}

TEST(PkgToolRead, VerboseListMatchesUnzip) {
    Sandbox box;
    const std::string zip =
        pyZip(box, "v.zip",
              "import time\n"
              "i = zipfile.ZipInfo('notes.txt', (2011, 12, 31, 23, 58, 0))\n"
              "z.writestr(i, 'note ' * 300, zipfile.ZIP_DEFLATED)\n"
              "i = zipfile.ZipInfo('raw.bin', (1999, 1, 2, 3, 4, 6))\n"
              "z.writestr(i, bytes(range(256)))\n"
              "z.writestr(zipfile.ZipInfo('empty', (2020, 2, 29, 12, 0, 0)), '')");
    const ToolResult r = runPkgTool(box, "list -v " + quote(zip));
    ASSERT_EQ(0, r.status) << r.err;
    ASSERT_EQ(0, run("unzip -v " + quote(zip) + " > " + quote(box.path("unzip.txt"))));
    std::string unzip = readFile(box.path("unzip.txt"));
    unzip = unzip.substr(unzip.find('\n') + 1); // drop the "Archive:" line
    EXPECT_EQ(unzip, r.out);
}

TEST(PkgToolRead, ProgressLineOnlyOnATerminal) {
    Sandbox box;
    writeFile(box.path("f.txt"), "data");
    const std::string create = "'" + kPkgTool + "' create " + quote(box.path("p.vumo")) +
                               " application/x-test a=" + quote(box.path("f.txt")) +
                               " b=" + quote(box.path("f.txt"));
    ASSERT_EQ(0, run("PKGTOOL_PROGRESS_AFTER_MS=0 script -qec " + quote(create) + " /dev/null > " +
                     quote(box.path("tty.txt"))));
    EXPECT_NE(std::string::npos, readFile(box.path("tty.txt")).find("2/2 entries"));
    ASSERT_EQ(0,
              run("PKGTOOL_PROGRESS_AFTER_MS=0 " + create + " 2> " + quote(box.path("pipe.txt"))));
    EXPECT_EQ("", readFile(box.path("pipe.txt")));
}

TEST(PkgToolRead, ExtractWritesTheTreeAndChecksCRCs) {
    Sandbox box;
    const std::string zip = pyZip(box, "x.zip",
                                  "z.writestr(zipfile.ZipInfo('mimetype'), 'application/x-test')\n"
                                  "z.writestr('d/e/f.txt', 'deep' * 100, zipfile.ZIP_DEFLATED)\n"
                                  "z.writestr('top.bin', bytes(range(256)))");
    ToolResult r = runPkgTool(box, "extract " + quote(zip) + " " + quote(box.path("out")));
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("application/x-test", readFile(box.path("out/mimetype")));
    EXPECT_EQ(pyContent(box, zip, "d/e/f.txt"), readFile(box.path("out/d/e/f.txt")));
    EXPECT_EQ(256u, readFile(box.path("out/top.bin")).size());

    // A wrong CRC in the central record of top.bin: the bytes read fine but do not match.
    std::string bytes = readFile(zip);
    const std::size_t central = bytes.rfind("PK\x01\x02");
    ASSERT_NE(std::string::npos, central);
    bytes[central + 16] = static_cast<char>(bytes[central + 16] ^ 0x5A);
    writeFile(box.path("bad-crc.zip"), bytes);
    r = runPkgTool(box, "extract " + quote(box.path("bad-crc.zip")) + " " + quote(box.path("bad")));
    EXPECT_EQ(2, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("CRC")) << r.err;

    writeFile(box.path("text.txt"), "not a package\n");
    r = runPkgTool(box, "extract " + quote(box.path("text.txt")) + " " + quote(box.path("t")));
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.err.find("(code 20)")) << r.err;
}

TEST(PkgToolRead, CatOfDamagedDeflateDataFails) {
    Sandbox box;
    const std::string zip =
        pyZip(box, "damaged.zip",
              "z.writestr('d.txt', 'compressible text ' * 400, zipfile.ZIP_DEFLATED)");
    std::string bytes = readFile(zip);
    // Overwrite the middle of the compressed data (it starts after the 30-byte header and the
    // 5-byte name).
    for (std::size_t i = 40; i < 60; ++i)
        bytes[i] = '\xFF';
    writeFile(zip, bytes);
    const ToolResult r = runPkgTool(box, "cat " + quote(zip) + " d.txt");
    EXPECT_EQ(2, r.status);
    EXPECT_NE(std::string::npos, r.err.find("(code 31)")) << r.err;
}

} // namespace

namespace {

using namespace pkgtest;

// lines splits `text` at its line ends.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        found.push_back(line);
    return found;
}

// "-" is standard output for create and standard input for the readers and extract; a package
// written into a pipe is one that unzip, Python and pkgtool itself read whole.
TEST(PkgToolScripting, StandardOutputAndInputCarryWholePackages) {
    Sandbox box;
    fs::create_directories(box.path("src/dir"));
    writeFile(box.path("src/a.txt"), "alpha\n");
    const std::string noise = noiseOf(300000, 7);
    writeFile(box.path("src/dir/noise.bin"), noise);
    const std::string tool = quote(kPkgTool);
    for (const std::string& type : {std::string("text/x-demo"), std::string("-")}) {
        SCOPED_TRACE(type);
        const std::string zip = box.path("piped.zip");
        ASSERT_EQ(0, run("cd " + quote(box.path("src")) + " && " + tool + " create - " + type +
                         " a.txt dir | cat > " + quote(zip)));
        EXPECT_EQ(0, run("unzip -tq " + quote(zip) + " > /dev/null"));
        const ToolResult list = runPkgTool(box, "list " + quote(zip));
        ASSERT_EQ(0, list.status) << list.err;
        EXPECT_EQ(pyListing(box, zip), list.out);
        ASSERT_EQ(0, run("unzip -Z1 " + quote(zip) + " > " + quote(box.path("names.txt"))));
        EXPECT_EQ(lines(readFile(box.path("names.txt"))), listedNames(list.out));
        EXPECT_EQ(type == "-", list.out.find("\tmimetype\n") == std::string::npos) << list.out;
        EXPECT_EQ(noise, pyContent(box, zip, "dir/noise.bin"));

        // The same package read from a pipe.
        EXPECT_EQ(list.out, runPkgTool(box, "list - < " + quote(zip)).out);
        const ToolResult fromPipe =
            runPkgTool(box, "extract - " + quote(box.path("out")) + " < " + quote(zip));
        EXPECT_EQ(0, fromPipe.status) << fromPipe.err;
        EXPECT_EQ(noise, readFile(box.path("out/dir/noise.bin")));
        EXPECT_EQ("alpha\n", readFile(box.path("out/a.txt")));
        fs::remove_all(box.path("out"));
        const ToolResult tested = runPkgTool(box, "test - < " + quote(zip));
        EXPECT_EQ(0, tested.status) << tested.err;
        EXPECT_EQ(std::string("(standard input): ") + (type == "-" ? "2" : "3") +
                      " files tested, 0 damaged\n",
                  tested.out);
    }
    // Nothing on standard input is no package; it is named as what it is.
    const ToolResult empty = runPkgTool(box, "list - < /dev/null");
    EXPECT_EQ(1, empty.status);
    EXPECT_EQ(0u, empty.err.find("pkgtool: (standard input): ")) << empty.err;
}

// list --json is JSON Lines that Python's json reads, giving back every name's exact bytes (a
// name that is not UTF-8 through "name_hex"), and list -0 the names alone; the tab-separated
// listing escapes only names that would break its columns or lines.
TEST(PkgToolScripting, JsonAndNulListingsGiveEveryNameExactly) {
    Sandbox box;
    const std::string zip = pyZip(box, "names.zip", R"(
for name in ['plain.txt', 'caf\u00e9/\u00fc.txt', 'tab\there', 'new\nline', 'cr\rx',
             'back\\slash', 'a\\b\tc', 'quote"q', 'ctl\x01x', 'bad-@@.txt', 'folder/']:
    z.writestr(name, '' if name.endswith('/') else name * 3)
)");
    // A name that is not UTF-8: two bytes patched in, in both headers of the entry.
    std::string bytes = readFile(zip);
    for (std::size_t at = bytes.find("bad-@@"); at != std::string::npos;
         at = bytes.find("bad-@@", at))
        bytes.replace(at + 4, 2, "\xff\x80");
    writeFile(zip, bytes);

    const ToolResult json = runPkgTool(box, "list --json " + quote(zip));
    ASSERT_EQ(0, json.status) << json.err;
    writeFile(box.path("listing.jsonl"), json.out);
    const ToolResult nul = runPkgTool(box, "list -0 " + quote(zip));
    ASSERT_EQ(0, nul.status) << nul.err;
    writeFile(box.path("nul.txt"), nul.out);
    runPython(box, R"(
import json, zipfile
def raw(info):
    return info.filename.encode('utf-8' if info.flag_bits & 0x800 else 'cp437')
infos = zipfile.ZipFile('names.zip').infolist()
objects = [json.loads(line) for line in open('listing.jsonl', encoding='utf-8')]
assert len(objects) == len(infos), (len(objects), len(infos))
for o, i in zip(objects, infos):
    name = bytes.fromhex(o['name_hex']) if 'name_hex' in o else o['name'].encode('utf-8')
    assert name == raw(i), (name, raw(i))
    assert ('name_hex' in o) == (b'\xff' in name), o
    assert o['dir'] == i.is_dir(), o
    assert o['size'] == i.file_size and o['compressed'] == (0 if i.is_dir() else i.compress_size), o
    assert o['crc32'] == '%08x' % i.CRC and o['method'] == ('dir' if i.is_dir() else 'stored'), o
    assert o['modified'] == '%04d-%02d-%02dT%02d:%02d:%02d' % i.date_time, o
assert open('nul.txt', 'rb').read() == b''.join(raw(i) + b'\0' for i in infos)
)");
    const ToolResult tsv = runPkgTool(box, "list " + quote(zip));
    ASSERT_EQ(0, tsv.status) << tsv.err;
    const std::vector<std::string> names = listedNames(tsv.out);
    EXPECT_EQ((std::vector<std::string>{"plain.txt", "caf\xc3\xa9/\xc3\xbc.txt", "tab\\there",
                                        "new\\nline", "cr\\rx", "back\\slash", "a\\\\b\\tc",
                                        "quote\"q", "ctl\x01x", "bad-\xff\x80.txt", "folder/"}),
              names);
}

// NAMEs and -x choose the same entries when the package comes from standard input and when
// extract's DIR is given with -d (its NAMEs then start right after PKG); the JSON Lines and NUL
// listings list only the entries chosen.
TEST(PkgToolScripting, NamesChooseFromStandardInputAndAfterDashD) {
    Sandbox box;
    ASSERT_EQ(0, run("cd " + quote(box.dir().string()) +
                     " && mkdir -p t/d/sub && cd t && echo a > a.txt && echo db > d/b.txt &&"
                     " echo dc > d/sub/c.txt && zip -qr ../x.zip a.txt d"));
    const auto files = [&](const std::string& dir) {
        return capture(box, "cd " + dir + " && find . -type f | sort");
    };
    const struct {
        const char* command;
        const char* files;
    } extracts[] = {
        {"extract - out d/ < x.zip", "./d/b.txt\n./d/sub/c.txt\n"},
        {"extract -d out - d/ -x d/sub/ < x.zip", "./d/b.txt\n"},
        {"extract x.zip -d out 'd/*' a.txt -x '*/c.txt'", "./a.txt\n./d/b.txt\n"},
        {"extract --directory=out x.zip ./a.txt", "./a.txt\n"},
    };
    for (const auto& c : extracts) {
        SCOPED_TRACE(c.command);
        const ToolResult r = runPkgTool(box, c.command);
        EXPECT_EQ(0, r.status) << r.err;
        EXPECT_EQ(c.files, files("out"));
        fs::remove_all(box.path("out"));
    }

    // cat from a pipe writes the files chosen in the archive's order, as unzip -p does.
    ToolResult r = runPkgTool(box, "cat - d/sub/c.txt a.txt < x.zip");
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(capture(box, "unzip -p x.zip d/sub/c.txt a.txt"), r.out);
    EXPECT_EQ("a\ndc\n", r.out);

    r = runPkgTool(box, "list --json - d/ -x d/sub/c.txt < x.zip");
    EXPECT_EQ(0, r.status) << r.err;
    const std::vector<std::string> objects = lines(r.out);
    ASSERT_EQ(3u, objects.size()) << r.out;
    EXPECT_EQ(0u, objects[0].find("{\"name\":\"d/\",")) << r.out;
    EXPECT_EQ(0u, objects[1].find("{\"name\":\"d/b.txt\",")) << r.out;
    EXPECT_EQ(0u, objects[2].find("{\"name\":\"d/sub/\",")) << r.out;
    r = runPkgTool(box, "list -0 x.zip d/sub/ a.txt");
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(std::string("a.txt\0d/sub/\0d/sub/c.txt\0", 25), r.out);

    // A NAME that matches nothing in a package from a pipe: nothing is made, and the hint
    // names the pipe as the operand it was.
    for (const char* command : {"extract -d out - nope.txt < x.zip", "cat - nope.txt < x.zip"}) {
        SCOPED_TRACE(command);
        r = runPkgTool(box, command);
        EXPECT_EQ(11, r.status);
        EXPECT_EQ("", r.out);
        EXPECT_EQ("pkgtool: (standard input): nope.txt: filename not matched\n"
                  "pkgtool: 'pkgtool list -' shows the entries\n",
                  r.err);
    }
    EXPECT_FALSE(fs::exists(box.path("out")));
}

// A plain ZIP has no mimetype entry: create makes one with --zip or a MIMETYPE of "-", add makes
// one where the package is missing, as zip does. info says what the conformance code means;
// comment without TEXT prints the comment, and '' removes it.
TEST(PkgToolScripting, PlainZipsConformanceInWordsAndTheComment) {
    Sandbox box;
    writeFile(box.path("a.txt"), "alpha\n");
    const auto pyNames = [&](const std::string& zip) {
        runPython(box, "import zipfile\nopen('names.txt', 'w').write('\\n'.join(zipfile.ZipFile(" +
                           quote(zip) + ").namelist()))\n");
        return readFile(box.path("names.txt"));
    };
    const auto conformance = [&](const std::string& zip) {
        const ToolResult info = runPkgTool(box, "info " + quote(zip));
        EXPECT_EQ(0, info.status) << info.err;
        const std::size_t at = info.out.find("conformance: ");
        return at == std::string::npos ? info.out
                                       : info.out.substr(at, info.out.find('\n', at) - at);
    };
    for (const std::string& how : {std::string("--zip plain1.zip"), std::string("plain2.zip -")}) {
        const std::string zip =
            box.path(how.find("1") != std::string::npos ? "plain1.zip" : "plain2.zip");
        const ToolResult made = runPkgTool(box, "create " + how + " a.txt");
        ASSERT_EQ(0, made.status) << how << ": " << made.err;
        EXPECT_EQ("a.txt", pyNames(zip)) << how;
        EXPECT_EQ(0, run("unzip -tq " + quote(zip) + " > /dev/null")) << how;
        EXPECT_EQ("conformance: 47 (no mimetype entry: a plain ZIP)", conformance(zip));
    }
    const ToolResult added = runPkgTool(box, "add new.zip a.txt");
    ASSERT_EQ(0, added.status) << added.err;
    EXPECT_EQ("a.txt", pyNames(box.path("new.zip")));
    EXPECT_EQ(0, run("unzip -tq " + quote(box.path("new.zip")) + " > /dev/null"));
    EXPECT_EQ(1, runPkgTool(box, "add no/such/folder.zip a.txt").status);
    EXPECT_FALSE(fs::exists(box.path("no")));

    ASSERT_EQ(0, runPkgTool(box, "create typed.zip text/x-demo a.txt").status);
    EXPECT_EQ("conformance: 0 (conforming: the mimetype entry comes first, stored)",
              conformance(box.path("typed.zip")));
    const std::string deflated =
        pyZip(box, "deflated.zip", "z.writestr('mimetype', 'text/x-demo', zipfile.ZIP_DEFLATED)");
    EXPECT_EQ("conformance: 46 (the mimetype entry is not the first entry or not stored)",
              conformance(deflated));

    const std::string zip = quote(box.path("typed.zip"));
    ToolResult shown = runPkgTool(box, "comment " + zip);
    EXPECT_EQ(0, shown.status) << shown.err;
    EXPECT_EQ("", shown.out);
    ASSERT_EQ(0, runPkgTool(box, "comment " + zip + " 'two\nlines'").status);
    shown = runPkgTool(box, "comment " + zip);
    EXPECT_EQ("two\nlines\n", shown.out);
    runPython(box,
              "import zipfile\nassert zipfile.ZipFile(" + zip + ").comment == b'two\\nlines'\n");
    ASSERT_EQ(0, runPkgTool(box, "comment " + zip + " ''").status);
    runPython(box, "import zipfile\nassert zipfile.ZipFile(" + zip + ").comment == b''\n");
    EXPECT_EQ("", runPkgTool(box, "comment " + zip).out);
}

} // namespace
