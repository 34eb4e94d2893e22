// Tests of write streams: the records an entry gets when it is written into an update's output
// (sizes, CRC-32, method, data descriptors), also on an output that cannot seek, and two files
// written at once. What was written is checked with Python's zipfile, an independent reader.
#include "PkgFileSys.h"
#include "TestFiles.h"

#include "../common/ZipHeaderCheck.h"
#include "ToolRun.h"

#include <pkglib/Package.h>

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using pkg::PkgString;
using std::ios_base;
typedef pkg::PkgAppContext Ctx;
typedef pkg::BasePkgFileSystem<Ctx> FileSystem;
typedef pkg::PackageException<PkgString> PkgError;
typedef pkg::PackageIOException<PkgString> PkgIOError;

using testfiles::Sandbox;

// Hands back only the printed text, not the exit status. Callers add 2>&1, so an error message, or
// a missing tool, shows up as unexpected text.
std::string runText(const std::string& cmd) {
    return tooltest::runShell(cmd).out;
}

// Listed is what Python's zipfile reports of one member, after reading (and so checking the
// CRC-32 of) its data.
struct Listed {
    // The -1 defaults matter because operator[] on the map creates a missing entry: a member that
    // was not listed then fails a comparison with size 0 or method 0. CRC and flags start at 0 and
    // give no such hint.
    int method = -1;
    long long size = -1, compressed = -1;
    unsigned long crc = 0, flags = 0;
    long long headerOffset = -1;
    std::string data;
};

// Writes the script into the sandbox, runs it on `zip` and parses one line per member. Fields are
// split at whitespace, so member names must contain none; of two members with the same name the
// later one stays in the map.
std::map<std::string, Listed> listWithPython(const Sandbox& box, const std::string& zip) {
    std::string script = box.path("list.py");
    testfiles::writeFile(
        script, "import sys, zipfile\n"
                "with zipfile.ZipFile(sys.argv[1]) as z:\n"
                "    for i in z.infolist():\n"
                "        d = z.read(i)\n"
                "        print(i.filename, i.compress_type, i.file_size, i.compress_size,\n"
                "              i.CRC, i.flag_bits, i.header_offset, d.hex() or '-')\n");
    // If zipfile rejects the archive, its traceback lands in the same stream. Its words do not
    // parse as numbers, so reading stops there and the expected members are absent from the map.
    std::istringstream lines(runText("python3 '" + script + "' '" + zip + "' 2>&1"));
    std::map<std::string, Listed> out;
    std::string name;
    while (lines >> name) {
        Listed l;
        std::string hex;
        // The script prints "-" for empty data; an empty last field would make this read take the
        // next line's name as data and put the remaining lines out of step.
        lines >> l.method >> l.size >> l.compressed >> l.crc >> l.flags >> l.headerOffset >> hex;
        if (!lines)
            break;
        // Two hex digits make one byte: "6265" becomes "be".
        for (std::size_t i = 0; hex != "-" && i + 1 < hex.size(); i += 2)
            l.data += char(std::stoi(hex.substr(i, 2), nullptr, 16));
        out[name] = l;
    }
    return out;
}

// Starts from 0, so an empty string gives 0, the value the tests expect of an empty entry.
std::uint32_t crcOf(const std::string& s) {
    return static_cast<std::uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

// Reads four bytes, lowest first: 50 4B 03 04 gives 0x04034B50. The cast to uint8_t comes before
// the shift because a plain char may be signed, and a byte from 0x80 up would then smear ones over
// the higher bits. `at + 3` must lie within the string.
std::uint32_t le32(const std::string& b, std::size_t at) {
    return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(b[at + 2])) << 16 |
           std::uint32_t(std::uint8_t(b[at + 3])) << 24;
}

// Works like le32 with two bytes: 2D 00 gives 45.
std::uint16_t le16(const std::string& b, std::size_t at) {
    return std::uint16_t(std::uint8_t(b[at]) | std::uint8_t(b[at + 1]) << 8);
}

// Skips names that start with a dot, which covers "." and "..". A directory that cannot be opened
// counts as 0.
int countFiles(const std::string& dir) {
    int n = 0;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.')
                ++n;
        ::closedir(d);
    }
    return n;
}

// FixedPolicies answers fixed values for the data-descriptor and CRC keys.
class FixedPolicies : public pkg::IPkgPolicies {
public:
    FixedPolicies(unsigned long dataDescriptor, unsigned long crc)
        : fDataDescriptor(dataDescriptor), fCRC(crc) {}
    // Keys other than these two get 0, so a test changes just the policy it is about.
    unsigned long getPolicy(pkg::IPkgPolicies::Policies key) const override {
        if (key == kDataDescriptorPolicy)
            return fDataDescriptor;
        if (key == kCRCPolicy)
            return fCRC;
        return 0;
    }

private:
    unsigned long fDataDescriptor, fCRC;
};

// PipeFile is an output that cannot seek, like a pipe: it only appends and counts.
class PipeFile : public pkg::IPkgFSFile<Ctx> {
public:
    explicit PipeFile(const FileSystem::FilePtr& inner) : fInner(inner) {}
    ios_base::openmode getMode() const override { return fInner->getMode(); }
    int close() override { return fInner->close(); }
    int read(void*, int) override { throw PkgIOError(pkg::PkgErr_UnsupportedOperation); }
    // Counts only after the inner write has returned, so a write that throws leaves the position
    // as it was.
    int write(const void* b, int n) override {
        fInner->write(b, n);
        fWritten += n;
        return 0;
    }
    // Throws rather than ignoring the call: a library that tried to go back and patch a header
    // here would make the test fail instead of passing by luck. read and truncate refuse in the
    // same way.
    int seek(std::int64_t, int) override { throw PkgIOError(pkg::PkgErr_UnsupportedOperation); }
    // The position is the number of bytes appended through this object, not what the inner file
    // says, so it starts at 0 and matches the real offset only for an output that starts empty.
    std::int64_t tell() override { return fWritten; }
    int flush() override { return fInner->flush(); }
    int truncate(std::int64_t) override { throw PkgIOError(pkg::PkgErr_UnsupportedOperation); }
    // Sets the low five bits and clears the seekable one, which lets the library learn beforehand
    // that it cannot seek.
    std::uint32_t getCapabilities() override { return 31 & ~kCapSeekable; }
    pkg::IPkgFileSystem<Ctx>* getFileSystem() const override { return fInner->getFileSystem(); }
    boost::shared_ptr<pkg::IPkgFSFileName<Ctx>> getName() const override {
        return fInner->getName();
    }

private:
    FileSystem::FilePtr fInner;
    std::int64_t fWritten = 0;
};

// PipeFileSystem opens the file `pipe` as a PipeFile and everything else as usual.
class PipeFileSystem : public FileSystem {
public:
    PipeFileSystem(const std::string& tempDir, const std::string& pipe)
        : FileSystem(tempDir, 4242, 7, 9), fPipe(pipe) {}
    // Compares the full name as given, so only the output becomes a pipe; a source package read
    // through the same file system can still seek.
    FilePtr openFile(const NamePtr& name, ios_base::openmode mode) override {
        FilePtr f = FileSystem::openFile(name, mode);
        if (name->getName() == fPipe)
            return boost::make_shared<PipeFile>(f);
        return f;
    }

private:
    std::string fPipe;
};

// ShiftFile presents a real file as if 4 GiB lay in front of it, so that entries land beyond
// the 32-bit offsets without a large file on disk.
class ShiftFile : public pkg::IPkgFSFile<Ctx> {
public:
    // 2 to the power 32, the first offset that no longer fits in 32 bits: real byte 0 appears at
    // 4294967296.
    static const std::int64_t kShift = 0x100000000LL;
    explicit ShiftFile(const FileSystem::FilePtr& inner) : fInner(inner) {}
    ios_base::openmode getMode() const override { return fInner->getMode(); }
    int close() override { return fInner->close(); }
    int read(void* b, int n) override { return fInner->read(b, n); }
    int write(const void* b, int n) override { return fInner->write(b, n); }
    // Only a position counted from the start (whence 0) includes the imaginary 4 GiB and has to
    // lose it: 0x100000005 becomes 5. Distances from the current position or the end are the same
    // in both views.
    int seek(std::int64_t offset, int whence) override {
        return fInner->seek(whence == 0 ? offset - kShift : offset, whence);
    }
    // Adds what seek takes off, so a position from tell can be handed back to seek with whence 0.
    std::int64_t tell() override { return fInner->tell() + kShift; }
    int flush() override { return fInner->flush(); }
    // A length counts from the start, so it is shifted like an absolute position.
    int truncate(std::int64_t length) override { return fInner->truncate(length - kShift); }
    std::uint32_t getCapabilities() override { return fInner->getCapabilities(); }
    pkg::IPkgFileSystem<Ctx>* getFileSystem() const override { return fInner->getFileSystem(); }
    boost::shared_ptr<pkg::IPkgFSFileName<Ctx>> getName() const override {
        return fInner->getName();
    }

private:
    FileSystem::FilePtr fInner;
};

// ShiftFileSystem opens the file `shifted` as a ShiftFile and everything else as usual.
class ShiftFileSystem : public FileSystem {
public:
    ShiftFileSystem(const std::string& tempDir, const std::string& shifted)
        : FileSystem(tempDir, 4343, 7, 9), fShifted(shifted) {}
    FilePtr openFile(const NamePtr& name, ios_base::openmode mode) override {
        FilePtr f = FileSystem::openFile(name, mode);
        if (name->getName() == fShifted)
            return boost::make_shared<ShiftFile>(f);
        return f;
    }

private:
    std::string fShifted;
};

class WriteStreams : public ::testing::Test {
protected:
    // The comma expression creates the directory before the file system is constructed with its
    // path.
    WriteStreams() : fTemp(box.path("tmp")), fFS((::mkdir(fTemp.c_str(), 0700), fTemp), 99, 5, 6) {}

    // create makes a new package in an update, with a "mimetype" entry first.
    pkg::PkgPackagePtr create(const std::string& path, const pkg::IPkgPolicies* policies = nullptr,
                              pkg::IPkgFileSystem<Ctx>* fs = nullptr) {
        return pkg::PkgFactory::getInstance()->createConformingPackage(
            path, "application/x-orvex-test", true, fs ? fs : &fFS, policies, nullptr);
    }

    // Returns void because ASSERT_TRUE needs that; a failed assertion leaves only this helper, not
    // the calling test. The method is set before open, and the stream is closed before return, so
    // entries written through here do not overlap.
    static void writeEntry(const pkg::PkgPackagePtr& p, const std::string& name,
                           const std::string& content, pkg::CompressionMethod method) {
        auto file = p->getFile(name, false);
        file->setCompressionMethod(method);
        pkg::PkgStreamPtr s = file->open(ios_base::out, false);
        s->write(content.data(), static_cast<std::streamsize>(content.size()));
        ASSERT_TRUE(s->good());
        s->close();
    }

    // Members are initialized in this order and destroyed in reverse: fTemp needs box, fFS needs
    // fTemp, and the sandbox goes last.
    Sandbox box;
    std::string fTemp;
    FileSystem fFS;
};

std::string textOf(std::size_t n) {
    std::string s;
    unsigned v = 99;
    while (s.size() < n) {
        v = v * 1103515245u + 12345u;
        s += "line " + std::to_string((v >> 16) % 1000) + "\n";
    }
    // Cuts the last line short to hit exactly `n` bytes; 0 gives an empty string.
    s.resize(n);
    return s;
}

TEST_F(WriteStreams, EntriesGetTheirSizesCRCAndMethodAndAnEmptyFileIsStored) {
    const std::string text = textOf(70000);
    std::string zip = box.path("written.zip");
    {
        pkg::PkgPackagePtr p = create(zip);
        writeEntry(p, "text.txt", text, pkg::deflated);
        writeEntry(p, "stored.bin", "0123456789", pkg::stored);
        writeEntry(p, "empty.txt", "", pkg::deflated);
        // Opened and closed with no write call at all, unlike empty.txt, which gets a write of
        // zero bytes. Both ask for deflate and must still end up stored.
        auto untouched = p->getFile("never-written.txt", false);
        untouched->setCompressionMethod(pkg::deflated);
        untouched->open(ios_base::out, false)->close();
        p->endUpdate();
        p->close();
    }
    std::map<std::string, Listed> listed = listWithPython(box, zip);
    // The "mimetype" entry from create plus the four made above.
    ASSERT_EQ(5u, listed.size()) << testfiles::readFile(zip).size();
    EXPECT_EQ(0, listed["mimetype"].method);
    EXPECT_EQ("application/x-orvex-test", listed["mimetype"].data);

    const Listed& t = listed["text.txt"];
    EXPECT_EQ(8, t.method);
    EXPECT_EQ(text, t.data);
    EXPECT_EQ(crcOf(text), t.crc);
    EXPECT_LT(t.compressed, t.size);
    EXPECT_EQ(0u, t.flags & 0x0008) << "a seekable output needs no data descriptor";
    // Bit 11 declares the name to be UTF-8; it is expected even on this plain ASCII name.
    EXPECT_NE(0u, t.flags & 0x0800);

    const Listed& s = listed["stored.bin"];
    EXPECT_EQ(0, s.method);
    EXPECT_EQ(10, s.size);
    EXPECT_EQ(10, s.compressed);
    EXPECT_EQ(crcOf("0123456789"), s.crc);

    for (const char* name : {"empty.txt", "never-written.txt"}) {
        SCOPED_TRACE(name);
        const Listed& e = listed[name];
        EXPECT_EQ(0, e.method) << "an empty entry is always stored";
        EXPECT_EQ(0, e.size);
        EXPECT_EQ(0, e.compressed);
        EXPECT_EQ(0u, e.crc);
    }
    // The local header of the empty entry agrees (stored, sizes 0), and the next entry
    // follows it directly.
    std::string bytes = testfiles::readFile(zip);
    const Listed& e = listed["empty.txt"];
    std::size_t at = static_cast<std::size_t>(e.headerOffset);
    // Offsets in a local header: method at 8, CRC at 14, compressed size at 18, size at 22, name
    // length at 26, extra length at 28, and the name itself at 30.
    EXPECT_EQ(0x04034B50u, le32(bytes, at));
    EXPECT_EQ(0, le16(bytes, at + 8));
    EXPECT_EQ(0u, le32(bytes, at + 18));
    EXPECT_EQ(0u, le32(bytes, at + 22));
    // The local header written before the data was patched in place with CRC and sizes.
    std::size_t th = static_cast<std::size_t>(t.headerOffset);
    EXPECT_EQ(t.crc, le32(bytes, th + 14));
    EXPECT_EQ(static_cast<std::uint32_t>(t.compressed), le32(bytes, th + 18));
    EXPECT_EQ(static_cast<std::uint32_t>(t.size), le32(bytes, th + 22));
    // With no data, the next header starts right after name and extra field. "empty.txt" has 9
    // characters, so without an extra field that is 39 bytes further on.
    EXPECT_EQ(listed["never-written.txt"].headerOffset,
              static_cast<long long>(at + 30 + le16(bytes, at + 26) + le16(bytes, at + 28)));
    // With -tqq unzip prints nothing for a sound archive, so any text is a failure.
    EXPECT_EQ("", runText("unzip -tqq '" + zip + "' 2>&1"));
}

TEST_F(WriteStreams, CRCPolicyFiveWritesCRCZero) {
    FixedPolicies zeroCRC(0, 5);
    std::string zip = box.path("crc0.zip");
    {
        pkg::PkgPackagePtr p = create(zip, &zeroCRC);
        writeEntry(p, "a.txt", "some text", pkg::deflated);
        p->endUpdate();
        p->close();
    }
    // Read as raw bytes because zipfile would reject the member: its data does not match a CRC of
    // 0.
    std::string bytes = testfiles::readFile(zip);
    // Central records start with PK\1\2 and hold the name at offset 46. The record of "mimetype"
    // is there too, so the search goes on until the name fits.
    std::size_t central = bytes.find(std::string("PK\1\2", 4));
    while (central != std::string::npos && bytes.compare(central + 46, 5, "a.txt") != 0)
        central = bytes.find(std::string("PK\1\2", 4), central + 4);
    ASSERT_NE(std::string::npos, central);
    EXPECT_EQ(0u, le32(bytes, central + 16));
    // Offset 42 of the central record holds the position of the local header, where the CRC must
    // be 0 as well.
    std::size_t local = le32(bytes, central + 42);
    EXPECT_EQ(0u, le32(bytes, local + 14));
    // Only the CRC is suppressed; the size is still the real 9 bytes of "some text".
    EXPECT_EQ(9u, le32(bytes, local + 22));
}

TEST_F(WriteStreams, DataDescriptorPolicyTwoMarksEveryEntryAndWritesTheDescriptor) {
    // Every record gets flag bit 3, directories included; a directory has no data, so its
    // local header and its descriptor hold sizes and CRC 0. A saved copy marks the
    // directories it copies as well.
    FixedPolicies always(2, 0);
    const std::string text = textOf(5000);
    std::string zip = box.path("descriptors.zip");
    {
        pkg::PkgPackagePtr p = create(zip, &always);
        writeEntry(p, "a.txt", text, pkg::deflated);
        p->getDirectory("dir/", false)->create();
        writeEntry(p, "b.txt", "bee", pkg::stored);
        p->endUpdate();
        p->close();
    }
    std::string copy = box.path("copy.zip");
    {
        // The same policy is passed again, since the copy has to be marked by the package that
        // saves it.
        pkg::PkgPackagePtr p = pkg::PkgFactory::getInstance()->openPackage(
            zip, ios_base::in | ios_base::binary, &fFS, &always, nullptr);
        p->saveAs(copy, ios_base::out | ios_base::trunc | ios_base::binary);
        p->close();
    }
    for (const std::string& written : {zip, copy}) {
        SCOPED_TRACE(written);
        std::map<std::string, Listed> listed = listWithPython(box, written);
        std::string bytes = testfiles::readFile(written);
        for (const char* name : {"mimetype", "a.txt", "dir/", "b.txt"}) {
            SCOPED_TRACE(name);
            const Listed& l = listed[name];
            EXPECT_NE(0u, l.flags & 0x0008);
            std::size_t at = static_cast<std::size_t>(l.headerOffset);
            EXPECT_NE(0, le16(bytes, at + 6) & 0x0008) << "local header marked too";
            // The descriptor follows header, name, extra field and data. For b.txt without an
            // extra field that is 30 + 5 + 3 = 38 bytes after the header's start.
            std::size_t dd = at + 30 + le16(bytes, at + 26) + le16(bytes, at + 28) +
                             static_cast<std::size_t>(l.compressed);
            if (std::string(name) == "dir/") {
                EXPECT_EQ(0u, le32(bytes, at + 14)) << "CRC";
                EXPECT_EQ(0u, le32(bytes, at + 18)) << "compressed size";
                EXPECT_EQ(0u, le32(bytes, at + 22)) << "size";
                // The descriptor is 16 bytes: signature, CRC, compressed size and size, four bytes
                // each. This check needs b.txt to be written directly after the directory.
                EXPECT_EQ(static_cast<std::size_t>(listed["b.txt"].headerOffset), dd + 16)
                    << "the descriptor is all that follows a directory";
            }
            EXPECT_EQ(0x08074B50u, le32(bytes, dd));
            EXPECT_EQ(l.crc, le32(bytes, dd + 4));
            EXPECT_EQ(static_cast<std::uint32_t>(l.compressed), le32(bytes, dd + 8));
            EXPECT_EQ(static_cast<std::uint32_t>(l.size), le32(bytes, dd + 12));
        }
        EXPECT_EQ(text, listed["a.txt"].data);
        EXPECT_EQ("bee", listed["b.txt"].data);
        EXPECT_EQ("", runText("unzip -tqq '" + written + "' 2>&1"));
        // An extra check by another reader, made only where a 7z command is found.
        if (tooltest::run("command -v 7z >/dev/null") == 0) {
            EXPECT_EQ(0, tooltest::run(("7z t '" + written + "' >/dev/null")));
        }
    }
}

TEST_F(WriteStreams, WithADescriptorTheLocalHeaderNeverContradictsTheCentralRecord) {
    // A size and CRC announced beforehand that the data does not bear out stay out of the
    // local header: the descriptor carries the real ones.
    FixedPolicies always(2, 0);
    std::string zip = box.path("announced.zip");
    {
        pkg::PkgPackagePtr p = create(zip, &always);
        auto file = p->getFile("twelve.txt", false);
        // Ten bytes and their CRC are announced, but twelve are written: the data begins with the
        // announced ten and adds "kl".
        file->setExpectedSize(10);
        file->setExpectedCRC32(crcOf("abcdefghij"));
        pkg::PkgStreamPtr s = file->open(ios_base::out, false);
        *s << "abcdefghijkl";
        s->close();
        p->endUpdate();
        p->close();
    }
    // Each problem found becomes a failure of its own, so one run shows them all.
    for (const zipcheck::Problem& problem : zipcheck::headerProblems(testfiles::readFile(zip)))
        ADD_FAILURE() << problem.text();
    EXPECT_EQ("abcdefghijkl", listWithPython(box, zip)["twelve.txt"].data);
    EXPECT_EQ("", runText("unzip -tqq '" + zip + "' 2>&1"));
}

TEST_F(WriteStreams, AnOutputThatCannotSeekGetsItsSizesUpFrontOrInADescriptor) {
    struct Case {
        const char* label;
        unsigned long dataDescriptor;
    };
    // Both cases announce size and CRC; the policy alone decides whether the header carries them
    // or a descriptor follows.
    const Case cases[] = {{"never a descriptor, sizes announced", 3},
                          {"descriptor because the output cannot seek", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string source = box.path("source.zip");
        std::string out = box.path("piped.zip");
        ::unlink(source.c_str());
        {
            pkg::PkgPackagePtr p = create(source);
            writeEntry(p, "old.txt", "kept as it was", pkg::deflated);
            p->endUpdate();
            p->close();
        }
        // Only `out` is named as the pipe, so source.zip opens normally.
        PipeFileSystem pipeFS(fTemp, out);
        FixedPolicies policies(c.dataDescriptor, 0);
        pkg::PkgPackagePtr p = pkg::PkgFactory::getInstance()->openPackage(
            source, ios_base::in | ios_base::binary, &pipeFS, &policies, nullptr);
        p->beginUpdate(out, ios_base::out | ios_base::trunc);
        auto file = p->getFile("ten.txt", false);
        // Stored data has equal packed and unpacked sizes, so the announced 10 settles both header
        // fields before any data arrives.
        file->setCompressionMethod(pkg::stored);
        file->setExpectedSize(10);
        file->setExpectedCRC32(crcOf("abcdefghij"));
        pkg::PkgStreamPtr s = file->open(ios_base::out, false);
        *s << "abcdefghij";
        s->close();
        p->endUpdate();
        p->close();

        std::map<std::string, Listed> listed = listWithPython(box, out);
        // The old entry has to reach the new output too, although the update writes to a different
        // file.
        EXPECT_EQ("kept as it was", listed["old.txt"].data);
        const Listed& l = listed["ten.txt"];
        EXPECT_EQ("abcdefghij", l.data);
        EXPECT_EQ(crcOf("abcdefghij"), l.crc);
        std::string bytes = testfiles::readFile(out);
        std::size_t at = static_cast<std::size_t>(l.headerOffset);
        // No patching is possible here, so these values must have been in the header when it was
        // first written.
        if (c.dataDescriptor == 3) {
            EXPECT_EQ(0, le16(bytes, at + 6) & 0x0008);
            EXPECT_EQ(crcOf("abcdefghij"), le32(bytes, at + 14));
            EXPECT_EQ(10u, le32(bytes, at + 18));
            EXPECT_EQ(10u, le32(bytes, at + 22));
        } else {
            EXPECT_NE(0, le16(bytes, at + 6) & 0x0008);
        }
        EXPECT_EQ("", runText("unzip -tqq '" + out + "' 2>&1"));
    }
}

TEST_F(WriteStreams, TwoFilesOpenForWritingAtOnce) {
    // Both texts come from the same seed, so they agree over the first 12345 bytes; "tail" makes
    // them differ after that.
    const std::string first = textOf(30000), second = textOf(12345) + "tail";
    std::string zip = box.path("two.zip");
    {
        pkg::PkgPackagePtr p = create(zip);
        pkg::PkgStreamPtr a = p->getFile("a.txt", false)->open(ios_base::out, false);
        pkg::PkgStreamPtr b = p->getFile("b.txt", false)->open(ios_base::out, false);
        // One file for two open writers: the first writes straight to the output, and only the
        // other needs a place to wait.
        EXPECT_EQ(1, countFiles(fTemp)) << "the second writer stages its data";
        // `second` has 12349 bytes, so the loop runs 13 times: `a` gets 13000 bytes, while the
        // last write to `b` is 349.
        for (std::size_t i = 0; i < second.size(); i += 1000) {
            a->write(first.data() + i, 1000);
            b->write(second.data() + i,
                     static_cast<std::streamsize>(std::min<std::size_t>(1000, second.size() - i)));
        }
        // Writes the 17000 bytes of `first` that the loop left over.
        a->write(first.data() + 13000, static_cast<std::streamsize>(first.size() - 13000));
        ASSERT_TRUE(a->good() && b->good());
        a->close();
        b->close();
        // A deflated writer cannot seek.
        pkg::PkgStreamPtr c = p->getFile("c.txt", false)->open(ios_base::out, false);
        // Goes through rdbuf directly because the stream's own functions would catch the exception
        // and only set badbit.
        EXPECT_EQ(0, c->rdbuf()->pubseekoff(0, ios_base::beg)) << "the current position is fine";
        EXPECT_THROW(c->rdbuf()->pubseekoff(5, ios_base::beg), PkgError);
        c->close();
        p->endUpdate();
        // Checked before close, so it is the commit that must remove the staging file.
        EXPECT_EQ(0, countFiles(fTemp)) << "the staging file is gone once committed";
        p->close();
    }
    std::map<std::string, Listed> listed = listWithPython(box, zip);
    EXPECT_EQ(first.substr(0, 13000) + first.substr(13000), listed["a.txt"].data);
    EXPECT_EQ(second, listed["b.txt"].data);
    EXPECT_EQ(0, listed["c.txt"].size);
}

TEST_F(WriteStreams, AWriterWhoseUpdateWasCancelledFailsPlainly) {
    std::string zip = box.path("cancelled.zip");
    pkg::PkgPackagePtr p = create(zip);
    for (pkg::CompressionMethod method : {pkg::deflated, pkg::stored}) {
        SCOPED_TRACE(method);
        // The first round uses the update that create began; cancelling ended it, so the second
        // round has to begin its own.
        if (method == pkg::stored)
            p->beginUpdate();
        auto file = p->getFile(method == pkg::stored ? "s.txt" : "d.txt", false);
        file->setCompressionMethod(method);
        pkg::PkgStreamPtr s = file->open(ios_base::out, false);
        *s << textOf(10000);
        ASSERT_TRUE(s->good());
        p->cancelUpdate();
        // An output stream swallows exceptions from its buffer unless badbit is in this mask; with
        // it, the original PkgError is rethrown. It is set after the good() check because setting
        // the mask on a stream already bad would throw at once.
        s->exceptions(ios_base::badbit);
        try {
            *s << "more";
            // The short text may just sit in a buffer, so the flush forces it out; either
            // statement may be the one that throws.
            s->flush();
            ADD_FAILURE() << "wrote into a cancelled update";
        } catch (const PkgError& e) {
            EXPECT_EQ(pkg::PkgErr_UpdateNotInProgress, e.getErrorCode());
        }
        // Closing has to stay quiet even though the update the stream belonged to is gone.
        EXPECT_NO_THROW(s->close());
    }
}

TEST_F(WriteStreams, AnEntryBeyondFourGiBGetsAZip64BlockWithItsOffsetOnly) {
    std::string zip = box.path("shifted.zip");
    {
        ShiftFileSystem shiftFS(fTemp, zip);
        pkg::PkgPackagePtr p = create(zip, nullptr, &shiftFS);
        writeEntry(p, "big.txt", "far away", pkg::stored);
        p->endUpdate();
        p->close();
    }
    // Find the central record of big.txt in the real bytes.
    std::string bytes = testfiles::readFile(zip);
    std::size_t at = bytes.find(std::string("PK\1\2", 4));
    while (at != std::string::npos && bytes.compare(at + 46, 7, "big.txt") != 0)
        at = bytes.find(std::string("PK\1\2", 4), at + 4);
    ASSERT_NE(std::string::npos, at);
    // Version 4.5, written as 45, is the one that introduced ZIP64.
    EXPECT_EQ(45, std::uint8_t(bytes[at + 4])) << "version made by";
    EXPECT_EQ(45, std::uint8_t(bytes[at + 6])) << "version needed";
    EXPECT_EQ(8u, le32(bytes, at + 20)) << "sizes fit and stay in the header";
    EXPECT_EQ(8u, le32(bytes, at + 24));
    // All ones in the 32-bit field tells a reader to take the offset from the ZIP64 block.
    EXPECT_EQ(0xFFFFFFFFu, le32(bytes, at + 42));
    // Two bytes of id, two of length and eight of offset. Sizes repeated in the block would add
    // eight bytes each.
    ASSERT_EQ(12, le16(bytes, at + 30)) << "extra field: the ZIP64 block alone";
    // The extra field follows the 46 fixed bytes and the 7 characters of "big.txt".
    std::size_t extra = at + 46 + 7;
    EXPECT_EQ(1, le16(bytes, extra));
    EXPECT_EQ(8, le16(bytes, extra + 2));
    // Joins the low and high halves: a header at real byte 60 would be recorded as 0x10000003C,
    // low half 0x3C and high half 1.
    std::uint64_t offset = le32(bytes, extra + 4) | std::uint64_t(le32(bytes, extra + 8)) << 32;
    // Taking the shift off again gives the place in the real file, where a local header must
    // start.
    EXPECT_EQ(0x04034B50u, le32(bytes, static_cast<std::size_t>(offset - ShiftFile::kShift)));
    EXPECT_GE(offset, std::uint64_t(ShiftFile::kShift));
}

} // namespace
