// Tests of entry streams for reading: stored and deflated data, byte by byte and in bulk, raw
// reads, seeking through the staging file, damaged data and sizes that lie. Fixtures are made
// by Python's zipfile at test time and, where the bytes are the point, patched afterwards.
#include "PkgFileSys.h"
#include "TestFiles.h"
#include "ToolRun.h"

#include <pkglib/Package.h>

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using pkg::PkgString;
using std::ios_base;
typedef pkg::BasePkgFileSystem<pkg::PkgAppContext> FileSystem;
typedef pkg::PackageException<PkgString> PkgError;

using testfiles::Sandbox;

// Entry is one member of a fixture: its name, content and whether zipfile deflates it.
struct Entry {
    std::string name;
    std::string content;
    bool deflated;
};

// makeZip writes the entries with Python's zipfile into `zip`.
void makeZip(const Sandbox& box, const std::string& zip, const std::vector<Entry>& entries) {
    std::string script = box.path("mkzip.py");
    testfiles::writeFile(
        script, "import sys, zipfile\n"
                "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                "    for member in sys.argv[2:]:\n"
                "        name, method, src = member.split(':', 2)\n"
                "        kind = zipfile.ZIP_DEFLATED if method == 'd' else zipfile.ZIP_STORED\n"
                "        z.write(src, name, compress_type=kind)\n");
    std::string cmd = "python3 '" + script + "' '" + zip + "'";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::string src = box.path("src" + std::to_string(i));
        testfiles::writeFile(src, entries[i].content);
        cmd += " '" + entries[i].name + (entries[i].deflated ? ":d:" : ":s:") + src + "'";
    }
    ASSERT_EQ(0, tooltest::run(cmd));
}

// textOf returns n bytes of text that compresses well but not trivially.
std::string textOf(std::size_t n) {
    std::string s;
    unsigned v = 12345;
    while (s.size() < n) {
        v = v * 1103515245u + 12345u;
        s += "word" + std::to_string((v >> 16) % 97) + (v % 7 == 0 ? "\n" : " ");
    }
    s.resize(n);
    return s;
}

std::uint32_t le32(const std::string& b, std::size_t at) {
    return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(b[at + 2])) << 16 |
           std::uint32_t(std::uint8_t(b[at + 3])) << 24;
}

void putLE32(std::string& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}

// Layout of the first entry of a one-entry archive: where its data lies and where its central
// record is.
struct Layout {
    std::size_t dataStart, compressedSize, central;
};

Layout layoutOf(const std::string& zip) {
    Layout l;
    std::size_t nameLen = std::uint8_t(zip[26]) | std::uint8_t(zip[27]) << 8;
    std::size_t extraLen = std::uint8_t(zip[28]) | std::uint8_t(zip[29]) << 8;
    l.dataStart = 30 + nameLen + extraLen;
    l.compressedSize = le32(zip, 18);
    l.central = zip.find(std::string("PK\1\2", 4));
    return l;
}

// countFiles returns the number of entries in folder `dir` (staging files of the package).
int countFiles(const std::string& dir) {
    int n = 0;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                ++n;
        ::closedir(d);
    }
    return n;
}

// Fixture opens packages with a private file system whose staging files go to the sandbox, so
// that tests can see exactly which staging files exist.
class EntryStreams : public ::testing::Test {
protected:
    EntryStreams() : fTemp(box.path("tmp")), fFS((::mkdir(fTemp.c_str(), 0700), fTemp), 77, 1, 3) {}

    pkg::PkgPackagePtr open(const std::string& zip) {
        return pkg::PkgFactory::getInstance()->openPackage(zip, ios_base::in | ios_base::binary,
                                                           &fFS, nullptr, nullptr);
    }
    pkg::PkgStreamPtr openEntry(const pkg::PkgPackagePtr& p, const std::string& name,
                                bool raw = false) {
        return p->getFile(name, true)->open(ios_base::in, raw);
    }
    int stagingFiles() const { return countFiles(fTemp); }

    Sandbox box;
    std::string fTemp;
    FileSystem fFS;
};

std::string readAll(std::istream& in) {
    std::string out;
    char buf[777];
    while (in.read(buf, sizeof buf) || in.gcount() > 0)
        out.append(buf, static_cast<std::size_t>(in.gcount()));
    return out;
}

std::string readByteByByte(std::istream& in) {
    std::string out;
    for (int c = in.get(); c != EOF; c = in.get())
        out += char(c);
    return out;
}

TEST_F(EntryStreams, StoredAndDeflatedReadTheSameBytesEitherWay) {
    const std::vector<Entry> entries = {
        {"ten.txt", "0123456789", false},
        {"text.txt", textOf(150000), true},
        {"one.bin", "x", true},
        {"empty-stored", "", false},
        {"empty-deflated", "", true},
        {"dir/binary.bin", std::string("\0\1\2\xFF\0", 5) + textOf(9000), true},
    };
    std::string zip = box.path("py-mixed.zip");
    makeZip(box, zip, entries);
    pkg::PkgPackagePtr p = open(zip);
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.name);
        pkg::PkgStreamPtr bulk = openEntry(p, e.name);
        EXPECT_EQ(e.content, readAll(*bulk));
        EXPECT_TRUE(bulk->eof());
        pkg::PkgStreamPtr single = openEntry(p, e.name);
        EXPECT_EQ(e.content, readByteByByte(*single));
        bulk->close();
        single->close();
    }
    EXPECT_EQ(0, stagingFiles()) << "plain reads need no staging file";

    // A request larger than the entry returns what there is, then nothing.
    pkg::PkgStreamPtr ten = openEntry(p, "ten.txt");
    char buf[100];
    EXPECT_EQ(10, ten->rdbuf()->sgetn(buf, 100));
    EXPECT_EQ(0, ten->rdbuf()->sgetn(buf, 100));

    // Mixed single and bulk reads, with put-back, keep the order of the bytes.
    pkg::PkgStreamPtr mixed = openEntry(p, "text.txt");
    std::string expect = entries[1].content;
    std::string got;
    got += char(mixed->get());
    got += char(mixed->get());
    mixed->unget();
    got.pop_back();
    char chunk[5000];
    mixed->read(chunk, sizeof chunk);
    got.append(chunk, static_cast<std::size_t>(mixed->gcount()));
    got += char(mixed->peek());
    EXPECT_EQ(expect.substr(0, got.size()), got);
}

TEST_F(EntryStreams, RawReadsGiveTheStoredBytesAndTheCompressedSize) {
    const std::string content = textOf(60000);
    std::string zip = box.path("py-deflated.zip");
    makeZip(box, zip, {{"a.txt", content, true}});
    std::string bytes = testfiles::readFile(zip);
    Layout l = layoutOf(bytes);

    pkg::PkgPackagePtr p = open(zip);
    pkg::PkgStreamPtr raw = openEntry(p, "a.txt", true);
    std::string compressed = readAll(*raw);
    EXPECT_EQ(bytes.substr(l.dataStart, l.compressedSize), compressed);
    raw->clear();
    EXPECT_EQ(std::streamoff(l.compressedSize),
              std::streamoff(raw->seekg(0, ios_base::end).tellg()));
    EXPECT_EQ(0, stagingFiles()) << "raw data is plain; seeking it needs no staging file";

    // What came out raw inflates to the content.
    std::string inflated(content.size(), '\0');
    z_stream z;
    std::memset(&z, 0, sizeof z);
    ASSERT_EQ(Z_OK, inflateInit2(&z, -15));
    z.next_in = reinterpret_cast<Bytef*>(&compressed[0]);
    z.avail_in = static_cast<uInt>(compressed.size());
    z.next_out = reinterpret_cast<Bytef*>(&inflated[0]);
    z.avail_out = static_cast<uInt>(inflated.size());
    EXPECT_EQ(Z_STREAM_END, inflate(&z, Z_FINISH));
    inflateEnd(&z);
    EXPECT_EQ(content, inflated);
}

TEST_F(EntryStreams, SeekingStoredDataStaysInTheEntry) {
    std::string zip = box.path("py-stored.zip");
    makeZip(box, zip, {{"first", "abcdefghij", false}, {"second", "0123456789", false}});
    pkg::PkgPackagePtr p = open(zip);
    pkg::PkgStreamPtr s = openEntry(p, "second");
    char buf[16];
    s->seekg(5);
    EXPECT_EQ(5, s->rdbuf()->sgetn(buf, 16));
    EXPECT_EQ("56789", std::string(buf, 5));
    s->seekg(0, ios_base::end);
    EXPECT_EQ(10, s->tellg());
    EXPECT_EQ(0, s->rdbuf()->sgetn(buf, 16));
    s->seekg(2, ios_base::beg);
    s->seekg(3, ios_base::cur);
    EXPECT_EQ('5', s->get());
    s->seekg(-2, ios_base::cur);
    EXPECT_EQ('4', s->get());
    // Beyond either end of the entry nothing is read: not the bytes of the records around it.
    s->seekg(100);
    EXPECT_EQ(0, s->rdbuf()->sgetn(buf, 16));
    s->clear();
    s->seekg(-8, ios_base::beg);
    EXPECT_EQ(0, s->rdbuf()->sgetn(buf, 16));
    EXPECT_EQ(0, stagingFiles());
}

TEST_F(EntryStreams, SeekingDeflatedDataStagesTheEntryOnceAndOnlyWhenNeeded) {
    const std::string content = textOf(20000);
    std::string zip = box.path("py-deflated.zip");
    makeZip(box, zip, {{"a.txt", content, true}, {"b.txt", "other", true}});
    {
        pkg::PkgPackagePtr p = open(zip);
        pkg::PkgStreamPtr s = openEntry(p, "a.txt");
        char buf[10];
        s->read(buf, 10);
        EXPECT_EQ(10, s->tellg());
        s->seekg(10);
        s->seekg(0, ios_base::cur);
        EXPECT_EQ(0, stagingFiles()) << "seeking to the current position stages nothing";

        // Anywhere inside the data the entry is staged.
        s->seekg(12345);
        EXPECT_EQ(1, stagingFiles());
        s->read(buf, 10);
        EXPECT_EQ(content.substr(12345, 10), std::string(buf, 10));

        // A second stream reads the staged content and needs no second staging file; it
        // can seek at once.
        pkg::PkgStreamPtr t = openEntry(p, "a.txt");
        EXPECT_EQ(content, readAll(*t));
        t->clear();
        t->seekg(3);
        EXPECT_EQ(content[3], t->get());
        EXPECT_EQ(1, stagingFiles());

        // The raw bytes still come from the archive.
        pkg::PkgStreamPtr raw = openEntry(p, "a.txt", true);
        EXPECT_LT(readAll(*raw).size(), content.size());
        s->close();
        t->close();
        raw->close();
        EXPECT_EQ(1, stagingFiles()) << "closing the streams keeps the staged content";
        EXPECT_EQ(content, readAll(*openEntry(p, "a.txt")));
    }
    EXPECT_EQ(0, stagingFiles()) << "the staging file goes with its package";
}

// Seeking to the end of a deflated entry needs only the size its record holds: nothing is
// decoded and nothing staged, however large the entry; reading can then go on from where
// inflating stands.
TEST_F(EntryStreams, SeekingToTheEndOfADeflatedEntryTakesTheRecordedSizeAndStagesNothing) {
    const std::string content = textOf(3 << 20);
    const std::streamoff size = std::streamoff(content.size());
    std::string zip = box.path("py-large.zip");
    makeZip(box, zip, {{"big.txt", content, true}});
    pkg::PkgPackagePtr p = open(zip);

    // The import's way: the size from a seek to the end, then the content from the start.
    pkg::PkgStreamPtr s = openEntry(p, "big.txt");
    EXPECT_EQ(size, std::streamoff(s->seekg(0, ios_base::end).tellg()));
    EXPECT_EQ(EOF, s->peek()) << "nothing is left to read at the end";
    s->clear();
    s->seekg(0);
    EXPECT_EQ(content, readAll(*s));
    EXPECT_EQ(0, stagingFiles());

    // Partway through likewise, and beyond the end is the end as well.
    pkg::PkgStreamPtr t = openEntry(p, "big.txt");
    char buf[1000];
    t->read(buf, sizeof buf);
    EXPECT_EQ(size + 10, std::streamoff(t->seekg(10, ios_base::end).tellg()));
    t->seekg(1000);
    t->read(buf, sizeof buf);
    EXPECT_EQ(content.substr(1000, 1000), std::string(buf, sizeof buf));
    EXPECT_EQ(0, stagingFiles());
    s->close();
    t->close();

    // Nothing is decoded: damaged data is met by reading it, not by the seek to the end.
    std::string bytes = testfiles::readFile(zip);
    const Layout l = layoutOf(bytes);
    for (std::size_t i = l.dataStart + 10; i < l.dataStart + 40; ++i)
        bytes[i] = char(0xFF);
    const std::string garbled = box.path("garbled.zip");
    testfiles::writeFile(garbled, bytes);
    pkg::PkgPackagePtr g = open(garbled);
    pkg::PkgStreamPtr u = openEntry(g, "big.txt");
    u->exceptions(ios_base::badbit);
    EXPECT_EQ(size, std::streamoff(u->seekg(0, ios_base::end).tellg()));
    u->seekg(0);
    EXPECT_THROW(readAll(*u), PkgError);
    EXPECT_EQ(0, stagingFiles());
}

// A decoded read that delivers an entry's content from its start to its end holds it against
// the record: a CRC-32 that differs fails the read that completes the content, names the
// package and the entry, and keeps failing. Raw reads and reads that stop short are not judged.
TEST_F(EntryStreams, ContentReadToItsEndMustMatchItsRecord) {
    const std::string text = textOf(40000);
    std::string digits;
    for (int i = 0; i < 100; ++i)
        digits += "0123456789";
    const std::string deflatedZip = box.path("py-deflated.zip");
    makeZip(box, deflatedZip, {{"d.txt", text, true}});
    const std::string storedZip = box.path("py-stored.zip");
    makeZip(box, storedZip, {{"s.txt", digits, false}});
    // patched copies `zip` with `delta` added to the 32-bit field at `at` of its central record.
    auto patched = [&](const std::string& zip, std::size_t at, std::uint32_t delta,
                       const char* name) {
        std::string bytes = testfiles::readFile(zip);
        const Layout l = layoutOf(bytes);
        putLE32(bytes, l.central + at, le32(bytes, l.central + at) + delta);
        const std::string path = box.path(name);
        testfiles::writeFile(path, bytes);
        return path;
    };
    const std::size_t kCRC = 16, kCompressedSize = 20, kSize = 24;
    struct Case {
        const char* label;
        std::string path;
        const char* entry;
        const char* says;
    };
    const Case cases[] = {
        {"deflated, CRC-32 changed", patched(deflatedZip, kCRC, 0x5A5A, "crafted-crc-d.zip"),
         "d.txt", "CRC-32 is "},
        {"stored, CRC-32 changed", patched(storedZip, kCRC, 0x5A5A, "crafted-crc-s.zip"), "s.txt",
         "CRC-32 is "},
        // Stored data ends where the smaller of its sizes says: what it holds is not the content.
        {"stored, data 100 bytes short",
         patched(storedZip, kCompressedSize, std::uint32_t(-100), "crafted-short-s.zip"), "s.txt",
         "CRC-32 is "},
    };
    struct Way {
        const char* label;
        std::function<void(std::istream&, std::size_t)> read;
    };
    const Way ways[] = {
        {"in bulk", [](std::istream& in, std::size_t) { readAll(in); }},
        {"byte by byte", [](std::istream& in, std::size_t) { readByteByByte(in); }},
        {"in one read of the recorded size",
         [](std::istream& in, std::size_t size) {
             std::vector<char> buf(size);
             in.read(buf.data(), static_cast<std::streamsize>(size));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        pkg::PkgPackagePtr p = open(c.path);
        const std::size_t recorded =
            static_cast<std::size_t>(p->getFile(c.entry, true)->getSize64());
        for (const Way& way : ways) {
            SCOPED_TRACE(way.label);
            pkg::PkgStreamPtr s = openEntry(p, c.entry);
            s->exceptions(ios_base::badbit);
            try {
                way.read(*s, recorded);
                ADD_FAILURE() << "content that does not match its record was read";
            } catch (const pkg::PkgContextException& e) {
                EXPECT_EQ(pkg::PkgErr_Decompress, e.getErrorCode());
                EXPECT_EQ(c.path, e.packagePath());
                EXPECT_EQ(c.entry, e.entryName());
                EXPECT_NE(std::string::npos, e.message().find(c.says)) << e.message();
            }
            s->clear();
            EXPECT_THROW(s->rdbuf()->sgetc(), pkg::PkgContextException) << "the failure sticks";
        }
        pkg::PkgStreamPtr raw = openEntry(p, c.entry, true);
        raw->exceptions(ios_base::badbit);
        EXPECT_NO_THROW(readAll(*raw)) << "raw bytes are the caller's to check";
        pkg::PkgStreamPtr partway = openEntry(p, c.entry);
        partway->exceptions(ios_base::badbit);
        char buf[100];
        EXPECT_NO_THROW(partway->read(buf, sizeof buf));
        EXPECT_NO_THROW(partway->close());
    }

    // Content that is all there and matches its CRC-32 reads, even where the recorded size
    // claims more (so the stream agrees with the extraction engine).
    pkg::PkgPackagePtr p = open(patched(deflatedZip, kSize, 100, "crafted-size-d.zip"));
    pkg::PkgStreamPtr s = openEntry(p, "d.txt");
    s->exceptions(ios_base::badbit);
    EXPECT_EQ(text, readAll(*s));
}

TEST_F(EntryStreams, ClosingOneStreamLeavesTheOthersOnTheStagingFileReading) {
    const std::string content = textOf(30000);
    std::string zip = box.path("py-deflated.zip");
    makeZip(box, zip, {{"a.txt", content, true}});
    pkg::PkgPackagePtr p = open(zip);
    pkg::PkgStreamPtr first = openEntry(p, "a.txt");
    first->seekg(100);
    pkg::PkgStreamPtr second = openEntry(p, "a.txt");
    second->seekg(200);
    first->close();
    char buf[50];
    ASSERT_TRUE(second->read(buf, sizeof buf));
    EXPECT_EQ(content.substr(200, sizeof buf), std::string(buf, sizeof buf));
    second->close();
    // With every stream closed the staging file is closed too, and opened again on demand.
    pkg::PkgStreamPtr third = openEntry(p, "a.txt");
    third->seekg(-10, ios_base::end);
    EXPECT_EQ(content.substr(content.size() - 10), readAll(*third));
    EXPECT_EQ(1, stagingFiles());
}

TEST_F(EntryStreams, DamagedOrTruncatedDeflateDataFailsAndKeepsFailing) {
    const std::string content = textOf(40000);
    std::string zip = box.path("py-deflated.zip");
    makeZip(box, zip, {{"a.txt", content, true}});
    const std::string good = testfiles::readFile(zip);
    Layout l = layoutOf(good);

    struct Case {
        const char* label;
        std::string bytes;
    };
    std::string garbled = good;
    for (std::size_t i = l.dataStart + 10; i < l.dataStart + 40; ++i)
        garbled[i] = char(0xFF);
    std::string cut = good;
    putLE32(cut, l.central + 20, std::uint32_t(l.compressedSize / 2));
    const Case cases[] = {{"garbled data", garbled}, {"compressed size cut in half", cut}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string path = box.path("damaged.zip");
        testfiles::writeFile(path, c.bytes);
        pkg::PkgPackagePtr p = open(path);
        pkg::PkgStreamPtr s = openEntry(p, "a.txt");
        s->exceptions(ios_base::badbit);
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                readAll(*s);
                ADD_FAILURE() << "damaged data read";
            } catch (const PkgError& e) {
                EXPECT_EQ(pkg::PkgErr_Decompress, e.getErrorCode());
            }
            s->clear();
        }
        // Without exceptions the stream just goes bad.
        pkg::PkgStreamPtr quiet = openEntry(p, "a.txt");
        readAll(*quiet);
        EXPECT_TRUE(quiet->bad());
        EXPECT_NO_THROW(quiet->close());
        // Seeking inside the data has to inflate everything and fails the same way, leaving
        // no staging file.
        pkg::PkgStreamPtr seeker = openEntry(p, "a.txt");
        EXPECT_THROW(seeker->rdbuf()->pubseekoff(100, ios_base::beg), PkgError);
        EXPECT_EQ(0, stagingFiles());
    }
}

TEST_F(EntryStreams, InflatingPastTheRecordedSizeStopsWithDecompress) {
    // The classic bomb: a megabyte of zeros that the directory says is 1000 bytes long.
    const std::string zeros(1 << 20, '\0');
    std::string zip = box.path("py-zeros.zip");
    makeZip(box, zip, {{"bomb", zeros, true}, {"honest", "fine", true}});
    std::string bytes = testfiles::readFile(zip);
    Layout l = layoutOf(bytes);
    putLE32(bytes, 22, 1000);             // local header
    putLE32(bytes, l.central + 24, 1000); // central record
    std::string path = box.path("crafted-size-lies.zip");
    testfiles::writeFile(path, bytes);

    pkg::PkgPackagePtr p = open(path);
    EXPECT_EQ(1000, p->getFile("bomb", true)->getSize64());
    pkg::PkgStreamPtr s = openEntry(p, "bomb");
    std::vector<char> buf(zeros.size());
    try {
        s->rdbuf()->sgetn(buf.data(), static_cast<std::streamsize>(buf.size()));
        ADD_FAILURE() << "inflated past the recorded size";
    } catch (const PkgError& e) {
        EXPECT_EQ(pkg::PkgErr_Decompress, e.getErrorCode());
    }
    EXPECT_THROW(s->rdbuf()->sgetc(), PkgError) << "the failure sticks";

    // Byte by byte it stops within the 1000 recorded bytes too (the read that completes them
    // finds they are not the recorded content).
    pkg::PkgStreamPtr single = openEntry(p, "bomb");
    EXPECT_LE(readByteByByte(*single).size(), 1000u);
    EXPECT_TRUE(single->bad());

    // Seeking inside it would stage the whole entry: it fails instead, and leaves no staging
    // file.
    pkg::PkgStreamPtr seeker = openEntry(p, "bomb");
    EXPECT_THROW(seeker->rdbuf()->pubseekoff(500, ios_base::beg), PkgError);
    EXPECT_EQ(0, stagingFiles());

    // Raw reads are not affected, and the other entry reads fine.
    EXPECT_EQ(l.compressedSize, readAll(*openEntry(p, "bomb", true)).size());
    EXPECT_EQ("fine", readAll(*openEntry(p, "honest")));

    // An honest size exactly at the limit is fine.
    std::string exact = box.path("py-exact.zip");
    makeZip(box, exact, {{"z", std::string(5000, 'z'), true}});
    EXPECT_EQ(std::string(5000, 'z'), readAll(*openEntry(open(exact), "z")));
}

TEST_F(EntryStreams, StoredDataEndsAtTheRecordedSize) {
    std::string zip = box.path("py-stored.zip");
    makeZip(box, zip, {{"first", "0123456789", false}, {"second", "abcdef", false}});
    std::string bytes = testfiles::readFile(zip);
    Layout l = layoutOf(bytes);
    putLE32(bytes, l.central + 20, 200); // compressed size claims the records behind it
    std::string path = box.path("crafted-stored-csize-larger.zip");
    testfiles::writeFile(path, bytes);
    pkg::PkgPackagePtr p = open(path);
    EXPECT_EQ("0123456789", readAll(*openEntry(p, "first")));
    // Stored bytes are the content: raw reads (and so raw copies) end there too.
    pkg::PkgStreamPtr raw = openEntry(p, "first", true);
    EXPECT_EQ("0123456789", readAll(*raw));
    raw->clear();
    EXPECT_EQ(10, raw->seekg(0, ios_base::end).tellg());
    EXPECT_EQ("abcdef", readAll(*openEntry(p, "second")));
}

TEST_F(EntryStreams, SeekingAStreamWhoseEntryWasRemovedFailsPlainly) {
    const std::string content = textOf(8000);
    std::string zip = box.path("py-deflated.zip");
    makeZip(box, zip, {{"a.txt", content, true}});
    pkg::PkgPackagePtr p = pkg::PkgFactory::getInstance()->openPackage(
        zip, ios_base::in | ios_base::out | ios_base::binary, &fFS, nullptr, nullptr);
    pkg::PkgStreamPtr s = openEntry(p, "a.txt");
    EXPECT_EQ(content[0], s->get());
    p->getFile("a.txt", true)->remove();
    try {
        s->rdbuf()->pubseekoff(-1, ios_base::end);
        ADD_FAILURE() << "seeked without a record";
    } catch (const PkgError& e) {
        EXPECT_EQ(pkg::PkgErr_EntryNotFound, e.getErrorCode());
    }
    EXPECT_EQ(0, stagingFiles());
    s->close();
}

TEST_F(EntryStreams, ClosingIsOnceAndHandsTheStreamBack) {
    std::string zip = box.path("py-stored.zip");
    makeZip(box, zip, {{"a", "hello", false}, {"b", textOf(5000), true}});
    pkg::PkgPackagePtr p = open(zip);
    pkg::PkgFile* file = nullptr;
    {
        pkg::PkgStreamPtr s = openEntry(p, "a");
        file = s->getFile();
        EXPECT_NE(nullptr, file);
        EXPECT_EQ("a", file->getName());
        s->close();
        EXPECT_EQ(nullptr, s->getFile());
        EXPECT_NO_THROW(s->close());
        char c;
        EXPECT_EQ(0, s->rdbuf()->sgetn(&c, 1)) << "a closed stream reads nothing";
    }
    // Dropping an open stream closes it; the package can then be closed normally.
    {
        pkg::PkgStreamPtr s = openEntry(p, "b");
        s->get();
    }
    EXPECT_NO_THROW(p->close());
}

} // namespace
