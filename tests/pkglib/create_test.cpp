// Tests of giving entries new content: files written directly into an update or staged,
// directories, the "mimetype" entry and its conformance rules, and packages written by
// pkgtool, checked with Info-ZIP and Python's zipfile.
#include "package_test_support.h"

namespace {

using namespace pkgtest;

typedef pkg::SPRefType<pkg::PkgFile> FileHandle;
typedef pkg::SPRefType<pkg::PkgDirectory> DirHandle;

// Handed to TestPolicies by the tests that expect ConformanceViolation. The tests that leave it
// out pass no policies of their own.
const unsigned long kMaintain = pkg::IPkgPolicies::kConformanceMaintain;
const std::ios_base::openmode kOut = std::ios_base::out;

// kInspect prints one line per central record, as Python's zipfile sees it, after checking
// every entry's CRC: name|method|size|csize|crc|offset|extra|external|flags|content.
const char kInspect[] = R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
bad = z.testzip()
if bad is not None:
    sys.exit('bad entry: ' + bad)
with open(sys.argv[2], 'w', encoding='utf-8') as out:
    for i in z.infolist():
        data = z.read(i)
        shown = data.decode('utf-8', 'replace') if len(data) <= 40 else '%d bytes' % len(data)
        shown = shown.replace('\\', '\\\\').replace('\n', '\\n')
        out.write('%s|%d|%d|%d|%08x|%d|%s|%x|%x|%s\n' % (i.filename, i.compress_type, i.file_size,
                  i.compress_size, i.CRC, i.header_offset, i.extra.hex(), i.external_attr,
                  i.flag_bits, shown))
)";

// inspect returns Python's view of the archive (and fails the test when Python refuses it).
std::vector<std::string> inspect(const Sandbox& box, const std::string& zip) {
    // The script ends with a nonzero status before it opens the output file if testzip() finds a
    // bad entry, so a CRC error shows up in the exit status checked below. The check is an EXPECT
    // because gtest's ASSERT macros work only in functions returning void. Execution therefore
    // goes on after a failure, and callers should assert the number of lines before indexing into
    // them.
    writeFile(box.path("inspect.py"), kInspect);
    const std::string out = box.path("inspect.txt");
    EXPECT_EQ(0, run("python3 '" + box.path("inspect.py") + "' '" + zip + "' '" + out + "'"))
        << zip;
    std::vector<std::string> lines;
    std::istringstream text(readFile(out));
    std::string line;
    // One line is one record even if an entry's content has line breaks, because the script writes
    // them as a backslash and an n.
    while (std::getline(text, line))
        lines.push_back(line);
    return lines;
}

// field returns the n-th |-separated field of an inspect line.
std::string field(const std::string& line, int n) {
    // Counting starts at 0, and each round moves start just past the next separator. For "d/|0|0"
    // and n = 1, start becomes 3, the next '|' is at 4, and one character, "0", is returned. For
    // the last field the second find gives npos, and substr cuts the huge length down to the end
    // of the line. n must not exceed the number of separators: a failed find gives npos, and
    // adding 1 wraps start back to 0.
    std::size_t start = 0;
    for (int i = 0; i < n; ++i)
        start = line.find('|', start) + 1;
    return line.substr(start, line.find('|', start) - start);
}

// infoZipAccepts runs unzip -t and zipinfo on the archive.
void infoZipAccepts(const std::string& zip) {
    // The two tools cover different ground: unzip -t unpacks each entry and checks its CRC, while
    // zipinfo only lists the directory records.
    EXPECT_EQ(0, run("unzip -tqq '" + zip + "' > /dev/null")) << "unzip -t " << zip;
    EXPECT_EQ(0, run("zipinfo '" + zip + "' > /dev/null")) << "zipinfo " << zip;
}

void writeEntry(const FileHandle& file, const std::string& bytes) {
    pkg::PkgStreamPtr stream = file->open(kOut, false);
    // Without this a failed write would only set a state bit on the stream and the test would
    // carry on; with badbit in the mask it throws.
    stream->exceptions(std::ios_base::badbit);
    stream->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing before returning means that consecutive calls never have two writers open at once.
    // Tests that need overlapping writers open their streams themselves.
    stream->close();
}

// createPackage makes a new conforming package in an update.
pkg::PkgPackagePtr createPackage(const std::string& path, const std::string& mimeType,
                                 const pkg::IPkgPolicies* policies = nullptr) {
    // Callers go straight to writing entries and then call endUpdate(), with no beginUpdate() of
    // their own.
    return factory()->createConformingPackage(path, mimeType, true, nullptr, policies, nullptr);
}

TEST(CreateEntries, MimetypeIsTheFirstStoredEntryWithExactlyItsBytes) {
    Sandbox box;
    const std::string path = box.path("m.zip");
    const std::string type = "application/x-18ch"; // 18 characters
    // The sizes and offsets expected below are written out for 18 characters, so a type of another
    // length has to stop the test here.
    ASSERT_EQ(18u, type.size());
    pkg::PkgPackagePtr package = createPackage(path, type);
    writeEntry(package->getFile("a.txt", false), "alpha");
    package->endUpdate();
    package->close();

    const std::vector<std::string> lines = inspect(box, path);
    ASSERT_EQ(2u, lines.size());
    // Method 0 with equal sizes means stored, offset 0 means first in the file, and the empty
    // field between the bars means no extra data in the central record. Flag 800 is bit 11, which
    // marks the name as UTF-8. The CRC is copied from the line itself, since inspect() has already
    // had Python check it against the content.
    EXPECT_EQ("mimetype|0|18|18|" + field(lines[0], 4) + "|0||0|800|" + type, lines[0]);
    const std::string bytes = readFile(path);
    EXPECT_EQ(std::string("PK\x03\x04", 4), bytes.substr(0, 4));
    // Bytes 28 and 29 of a local header hold the length of its extra field. The explicit length 2
    // is needed because a plain literal would end at its first zero byte.
    EXPECT_EQ(std::string("\0\0", 2), bytes.substr(28, 2)) << "no local extra field";
    // The fixed part of a local header is 30 bytes, so the 8-byte name fills 30 to 37 and the
    // content starts at 38. Comparing 26 bytes in one go proves that nothing lies between the name
    // and the type and that the type is not compressed.
    EXPECT_EQ("mimetype" + type, bytes.substr(30, 8 + 18));
    infoZipAccepts(path);

    pkg::PkgPackagePtr again = openRead(path);
    EXPECT_EQ(pkg::PkgErr_None, again->checkConformance());
    EXPECT_EQ(type, again->getMIMEType());
}

TEST(CreateEntries, AFileWrittenTwiceInOneUpdateKeepsOneRecordTheLast) {
    Sandbox box;
    const std::string path = box.path("twice.zip");
    pkg::PkgPackagePtr package = createPackage(path, "application/x-test");
    FileHandle a = package->getFile("a.txt", false);
    writeEntry(a, "first version of the content");
    writeEntry(package->getFile("b.txt", false), "bee");
    // The same handle is opened again after b.txt has been written. The record takes the place of
    // the last write, not the first, which is why b.txt is expected ahead of a.txt below.
    writeEntry(a, "second");
    package->endUpdate();
    package->close();

    const std::vector<std::string> lines = inspect(box, path);
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ("mimetype", field(lines[0], 0));
    EXPECT_EQ("b.txt", field(lines[1], 0));
    EXPECT_EQ("a.txt", field(lines[2], 0));
    EXPECT_EQ("second", field(lines[2], 9));
    infoZipAccepts(path);
}

// Two streams are open in one update, and the one opened second has to wait until the first has
// finished with the output.
TEST(CreateEntries, OneDirectWriterAndOneStagedWriterAtOnce) {
    Sandbox box;
    const std::string path = box.path("two.zip");
    pkg::PkgPackagePtr package = createPackage(path, "application/x-test");
    pkg::PkgStreamPtr direct = package->getFile("direct.txt", false)->open(kOut, false);
    pkg::PkgStreamPtr staged = package->getFile("staged.txt", false)->open(kOut, false);
    *direct << "written straight into the output";
    *staged << "waits in a staging file";
    // The second writer is closed while the first is still open, so its content is complete before
    // it can follow direct.txt. The expected order is still direct.txt and then staged.txt,
    // whatever the order of closing.
    staged->close();
    direct->close();
    package->endUpdate();
    package->close();

    const std::vector<std::string> lines = inspect(box, path);
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ("direct.txt", field(lines[1], 0));
    EXPECT_EQ("written straight into the output", field(lines[1], 9));
    EXPECT_EQ("staged.txt", field(lines[2], 0));
    EXPECT_EQ("waits in a staging file", field(lines[2], 9));
    infoZipAccepts(path);
}

TEST(CreateEntries, EmptyFilesAreStoredWithSizeAndCRCZero) {
    Sandbox box;
    const std::string path = box.path("empty.zip");
    pkg::PkgPackagePtr package = createPackage(path, "application/x-test");
    FileHandle direct = package->getFile("direct-empty", false);
    // Deflate is requested, yet method 0 is expected below: an entry that turns out empty is
    // stored regardless of the method set.
    direct->setCompressionMethod(pkg::deflated);
    direct->open(kOut, false)->close();
    // Keeping this stream open while staged-empty is opened and closed makes that entry take the
    // staged route, so both ways of writing an empty file are covered.
    pkg::PkgStreamPtr holder = package->getFile("holder", false)->open(kOut, false);
    package->getFile("staged-empty", false)->open(kOut, false)->close();
    *holder << "x";
    holder->close();
    package->endUpdate();
    package->close();

    for (const std::string& line : inspect(box, path)) {
        // Only the two entries with "empty" in their names are checked; mimetype and holder have
        // content.
        if (field(line, 0).find("empty") == std::string::npos)
            continue;
        EXPECT_EQ("0", field(line, 1)) << line;
        EXPECT_EQ("0", field(line, 2)) << line;
        EXPECT_EQ("00000000", field(line, 4)) << line;
    }
    infoZipAccepts(path);
}

TEST(CreateEntries, Directories) {
    Sandbox box;
    const std::string path = box.path("dirs.zip");
    pkg::PkgPackagePtr package = createPackage(path, "application/x-test");
    DirHandle d = package->getDirectory("d", false);
    d->create();
    // The directory counts as existing as soon as create() has returned, before the update has
    // ended.
    EXPECT_EQ(pkg::PkgErr_DirectoryExists, errorCode([&] { d->create(); }));
    writeEntry(package->getFile("d/f.txt", false), "in d");
    package->endUpdate();
    package->close();

    const std::vector<std::string> lines = inspect(box, path);
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ("d/", field(lines[1], 0));
    EXPECT_EQ("0", field(lines[1], 1));
    EXPECT_EQ("0", field(lines[1], 2));
    EXPECT_EQ("0", field(lines[1], 3));
    // Bit 0x10 of the external attributes is the MS-DOS directory flag. The field is printed in
    // hexadecimal, hence base 16, and the other bits are left open.
    EXPECT_NE(0, std::stoi(field(lines[1], 7), nullptr, 16) & 0x10) << "directory attribute";
    // The directory's local header (30 bytes and its name) is followed directly by the next.
    EXPECT_EQ(std::stoul(field(lines[1], 5)) + 30 + 2, std::stoul(field(lines[2], 5)));
    infoZipAccepts(path);

    pkg::PkgPackagePtr again = openRead(path);
    // Here the directory comes from the archive's own record, not from a create() in the same
    // session, and a second create() must be refused just the same.
    DirHandle existing = again->getDirectory("d", true);
    EXPECT_EQ(pkg::PkgErr_DirectoryExists, errorCode([&] { existing->create(); }));
    existing->remove();
    existing->create(); // a removed directory may be created again
    EXPECT_FALSE(existing->isDeleted());
}

TEST(CreateEntries, MimetypeRulesUnderMaintain) {
    Sandbox box;
    // Declared before the packages that are given its address, so it is destroyed after them.
    TestPolicies policies(kMaintain);
    // In a new package "mimetype" must be stored.
    pkg::PkgPackagePtr fresh =
        factory()->openPackage(box.path("new.zip"), std::ios_base::out | std::ios_base::trunc,
                               nullptr, &policies, nullptr);
    FileHandle m = fresh->getFile("mimetype", false);
    m->setCompressionMethod(pkg::deflated);
    // Setting the method is accepted; it is open() that refuses.
    EXPECT_EQ(pkg::PkgErr_ConformanceViolation, errorCode([&] { m->open(kOut, false); }));

    // Opened with a conforming "mimetype": refused until an update starts, then once.
    const std::string path = pyZip(box, "ok.zip",
                                   "z.writestr(zipfile.ZipInfo('mimetype'), 'application/x-test')\n"
                                   "z.writestr('a.txt', 'aaa')");
    pkg::PkgPackagePtr package = factory()->openPackage(
        path, std::ios_base::in | std::ios_base::out, nullptr, &policies, nullptr);
    FileHandle mimetype = package->getFile("mimetype", true);
    EXPECT_EQ(pkg::PkgErr_ConformanceViolation, errorCode([&] { mimetype->open(kOut, false); }));
    package->beginUpdate();
    // Opening and closing without writing is enough to use up the one rewrite an update allows, so
    // the next open() is refused.
    mimetype->open(kOut, false)->close();
    EXPECT_EQ(pkg::PkgErr_ConformanceViolation, errorCode([&] { mimetype->open(kOut, false); }));
    package->cancelUpdate();
}

TEST(CreateEntries, UnderMaintainTheFirstFileOfANewPackageMustBeMimetype) {
    Sandbox box;
    TestPolicies policies(kMaintain);
    const std::ios_base::openmode fresh = std::ios_base::out | std::ios_base::trunc;
    // Outside an update: refused while the package yields no entry at all.
    pkg::PkgPackagePtr a =
        factory()->openPackage(box.path("a.zip"), fresh, nullptr, &policies, nullptr);
    // The refusal comes from getFile() itself, before any stream is opened.
    EXPECT_EQ(pkg::PkgErr_ConformanceViolation, errorCode([&] { a->getFile("x.txt", false); }));
    a->setMIMEType("application/x-test");
    a->getFile("x.txt", false); // "mimetype" is queued, so the package is no longer empty
    // In an update: refused while the index holds only the root.
    pkg::PkgPackagePtr b =
        factory()->openPackage(box.path("b.zip"), fresh, nullptr, &policies, nullptr);
    b->beginUpdate();
    EXPECT_EQ(pkg::PkgErr_ConformanceViolation, errorCode([&] { b->getFile("x.txt", false); }));
    // Setting the type adds the mimetype entry, after which the getFile() call that was just
    // refused goes through.
    b->setMIMEType("application/x-test");
    writeEntry(b->getFile("x.txt", false), "x");
    b->endUpdate();
    b->close();
    const std::vector<std::string> lines = inspect(box, box.path("b.zip"));
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("mimetype", field(lines[0], 0));
}

TEST(CreateEntries, RepairUnderMaintainWritesAConformingMimetypeFirst) {
    Sandbox box;
    const std::string path = pyZip(box, "bad.zip",
                                   "z.writestr('a.txt', 'aaa')\n"
                                   "z.writestr('mimetype', 'application/x-test\\n', "
                                   "zipfile.ZIP_DEFLATED)");
    // The source breaks the rules in three ways: mimetype comes second, is deflated, and ends in a
    // line break that makes it 19 bytes long.
    TestPolicies policies(kMaintain);
    pkg::PkgPackagePtr package = openRead(path, &policies);
    package->saveAs(box.path("fixed.zip"), std::ios_base::out | std::ios_base::trunc);
    package->close();
    const std::vector<std::string> lines = inspect(box, box.path("fixed.zip"));
    ASSERT_EQ(2u, lines.size());
    // Size 18 instead of 19 shows that the trailing line break was dropped, and offset 0 that the
    // entry moved to the front.
    EXPECT_EQ("mimetype|0|18|18|" + field(lines[0], 4) + "|0||0|800|application/x-test", lines[0]);
    EXPECT_EQ("a.txt", field(lines[1], 0));
    EXPECT_EQ(pkg::PkgErr_None, openRead(box.path("fixed.zip"), &policies)->checkConformance());
}

// pkgtool runs pkgtool and returns its exit status; standard error goes to `err`.
int pkgtool(const Sandbox& box, const std::string& args, std::string* err = nullptr) {
    // The arguments go to the shell as they are, so callers must quote paths and anything else the
    // shell would interpret. Both output files are overwritten on each run, so `err` holds the
    // messages of this call alone.
    const int status = run("'" + kPkgTool + "' " + args + " > '" + box.path("out") + "' 2> '" +
                           box.path("err") + "'");
    if (err != nullptr)
        *err = readFile(box.path("err"));
    return status;
}

TEST(PkgToolWrite, CreateAddRemoveSaveAsRewriteComment) {
    Sandbox box;
    writeFile(box.path("hello.txt"), "hello, world\n");
    std::string text;
    // The text comes to 18890 bytes, far above the 40 up to which inspect() shows content, so the
    // checks below recognise it by its size.
    for (int i = 0; i < 2000; ++i)
        text += "line " + std::to_string(i) + "\n";
    writeFile(box.path("text.txt"), text);
    writeFile(box.path("empty"), "");
    const std::string pkg = box.path("p.vumo");
    std::string err;

    // After the package and its type come name=source pairs, which become entries in the order
    // given. "docs/=" has no source and makes a directory.
    ASSERT_EQ(0, pkgtool(box,
                         "create '" + pkg + "' application/x-orvex-test hello.txt='" +
                             box.path("hello.txt") + "' docs/=  docs/text.txt='" +
                             box.path("text.txt") + "' empty='" + box.path("empty") + "'",
                         &err))
        << err;
    std::vector<std::string> lines = inspect(box, pkg);
    ASSERT_EQ(5u, lines.size()) << ::testing::PrintToString(lines);
    EXPECT_EQ("mimetype|0|24|24|" + field(lines[0], 4) + "|0||0|800|application/x-orvex-test",
              lines[0]);
    // The first 15 characters cover the name, method 8 (deflate) and the 13 bytes of content. The
    // compressed size after them is left out of the comparison.
    EXPECT_EQ("hello.txt|8|13|", lines[1].substr(0, 15));
    EXPECT_EQ("docs/", field(lines[2], 0));
    EXPECT_EQ("docs/text.txt", field(lines[3], 0));
    EXPECT_EQ(std::to_string(text.size()), field(lines[3], 2));
    EXPECT_EQ("empty|0|0|0|00000000", lines[4].substr(0, 20));
    infoZipAccepts(pkg);

    // The two sources change places: hello.txt gets the long text and new.txt the greeting, so the
    // sizes tell a replaced entry from an untouched one.
    ASSERT_EQ(0, pkgtool(box,
                         "add '" + pkg + "' hello.txt='" + box.path("text.txt") + "' new.txt='" +
                             box.path("hello.txt") + "'",
                         &err))
        << err;
    // docs/ takes what is below it too.
    ASSERT_EQ(0, pkgtool(box, "remove '" + pkg + "' empty docs/", &err)) << err;
    ASSERT_EQ(0, pkgtool(box, "comment '" + pkg + "' 'a comment & more'", &err)) << err;
    lines = inspect(box, pkg);
    std::vector<std::string> names;
    for (const std::string& line : lines)
        names.push_back(field(line, 0));
    // An ASSERT, because the lines that follow index into the same list.
    ASSERT_EQ((std::vector<std::string>{"mimetype", "hello.txt", "new.txt"}), names);
    EXPECT_EQ(std::to_string(text.size()), field(lines[1], 2)) << "hello.txt was replaced";
    EXPECT_EQ("hello, world\\n", field(lines[2], 9));
    infoZipAccepts(pkg);
    EXPECT_EQ("a comment & more", openRead(pkg)->getProperty(pkg::kPropComment));

    const std::string copy = box.path("copy.vumo");
    ASSERT_EQ(0, pkgtool(box, "save-as '" + pkg + "' '" + copy + "'", &err)) << err;
    // Whole lines are compared, so compressed sizes, header offsets and extra fields must agree
    // too, not just names and content. The same holds for the rewrite below.
    EXPECT_EQ(lines, inspect(box, copy));
    ASSERT_EQ(0, pkgtool(box, "rewrite '" + copy + "'", &err)) << err;
    EXPECT_EQ(lines, inspect(box, copy));
    infoZipAccepts(copy);
    // The quoted empty argument clears the comment that save-as and rewrite were given to carry
    // along.
    ASSERT_EQ(0, pkgtool(box, "comment '" + copy + "' ''", &err)) << err;
    EXPECT_EQ("", openRead(copy)->getProperty(pkg::kPropComment));

    // Failures leave the package as it was and no temporary file behind.
    const std::string before = readFile(pkg);
    // A name that matches no entry gives status 11, while a source file that cannot be opened
    // gives 1.
    EXPECT_EQ(11, pkgtool(box, "remove '" + pkg + "' missing.txt", &err));
    EXPECT_NE(std::string::npos, err.find("missing.txt: filename not matched")) << err;
    EXPECT_EQ(1, pkgtool(box, "add '" + pkg + "' x='" + box.path("no-such-file") + "'", &err));
    // Finding the text at position 0 means that the message begins with it.
    EXPECT_EQ(0u, err.find("pkgtool: " + box.path("no-such-file") + ": ")) << err;
    EXPECT_EQ(before, readFile(pkg));
    // The package lies directly in the sandbox folder, so a listing without subfolders is enough
    // to spot a leftover beside it.
    for (const auto& item : fs::directory_iterator(box.dir()))
        EXPECT_EQ(std::string::npos, item.path().filename().string().find(".pkgtool-"))
            << item.path();
}

// The classic end record counts entries in 16 bits, up to 65535. With 65540 entries, and 65539
// after the removal, the count does not fit before or after, so the tool has to both read and
// write the ZIP64 form.
TEST(PkgToolWrite, ZipPackageWithZip64EndRecords) {
    Sandbox box;
    const std::string pkg = pyZip(box, "many.zip",
                                  "for i in range(65540):\n"
                                  "    z.writestr('e/%05d' % i, b'%d' % i)");
    std::string err;
    ASSERT_EQ(0, pkgtool(box, "remove '" + pkg + "' e/00003", &err)) << err;
    const std::vector<std::string> lines = inspect(box, pkg);
    ASSERT_EQ(65539u, lines.size());
    EXPECT_EQ("e/00000", field(lines[0], 0));
    // With e/00003 gone, index 3 holds the next name, which shows that the order of the others was
    // kept. The last entry's content is its own number, 65539.
    EXPECT_EQ("e/00004", field(lines[3], 0));
    EXPECT_EQ("65539", field(lines.back(), 9));
    const std::string bytes = readFile(pkg);
    // These four bytes are the signature of the ZIP64 end of central directory record. It sits
    // near the end of the file, so the search runs backwards.
    EXPECT_NE(std::string::npos, bytes.rfind(std::string("PK\x06\x06", 4))) << "ZIP64 end record";
    EXPECT_EQ(0, run("unzip -tqq '" + pkg + "' > /dev/null"));
}

} // namespace
