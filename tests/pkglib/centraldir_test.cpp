// Tests of the central-directory reader over byte-crafted archives and archives made by
// Python's zipfile.
#include "BasePkgHexStrings.h"
#include "TestFiles.h"
#include "ToolRun.h"
#include "ZpCentralDir.h"
#include "crafted_zip_support.h"

#include <pkglib/PackageException.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace craftedzip;
using pkg::PkgString;

typedef ZpCentralDir<PkgAppContext> CentralDir;

// Reader opens a crafted archive with the three reading steps and keeps the state.
struct Reader {
    Props props{nullptr};
    CentralDir dir{true};

    void read(MemFile& file) {
        dir.readECD(file, props);
        dir.readZip64Data(file);
        dir.readCDEntries(file, props);
    }
    void read(const Bytes& bytes) {
        MemFile file(bytes);
        read(file);
    }
};

// storedArchive is a small valid archive of stored entries with an optional comment.
Bytes storedArchive(const std::vector<std::string>& names, const std::string& comment = "") {
    std::string a;
    std::vector<std::uint32_t> offsets;
    for (const std::string& n : names) {
        offsets.push_back(static_cast<std::uint32_t>(a.size()));
        Member m = bare(n);
        m.versionNeeded = 10;
        m.stored = n; // the content is the name again
        m.compressedSize = m.size = static_cast<std::uint32_t>(n.size());
        a += localRecord(m);
    }
    const std::size_t cdStart = a.size();
    for (std::size_t i = 0; i < names.size(); ++i) {
        Member m = bare(names[i]);
        m.versionNeeded = 10;
        m.dosDate = static_cast<std::uint16_t>(0x5000 + i);
        m.dosTime = static_cast<std::uint16_t>(0x6000 + i);
        m.compressedSize = m.size = static_cast<std::uint32_t>(names[i].size());
        a += centralRecord(m, offsets[i]);
    }
    a += endRecord(static_cast<std::uint16_t>(names.size()),
                   static_cast<std::uint32_t>(a.size() - cdStart),
                   static_cast<std::uint32_t>(cdStart), comment);
    return bytes(a);
}

PkgString hex16(std::uint16_t v) {
    return pkg::BasePkgHexStrings<PkgAppContext>::getInstance()->iToHexString(
        static_cast<unsigned short>(v));
}

// ---- Finding the end record ----

TEST(CentralDir, EndRecordWithoutCommentNeedsNoSearch) {
    Reader r;
    MemFile file(storedArchive({"a.txt", "dir/b.txt"}));
    r.read(file);
    ASSERT_EQ(r.dir.fEntries.size(), 2u);
    EXPECT_EQ(r.dir.fEntries[0]->getName(), "a.txt");
    EXPECT_EQ(r.dir.fEntries[1]->getName(), "dir/b.txt");
    EXPECT_EQ(r.dir.fTotalEntries, 2u);
    EXPECT_EQ(r.dir.fComment, nullptr);
    EXPECT_EQ(r.props.getZipProperty("/", pkg::kPropComment), "");
    // DOS date and time of every entry are recorded as read from the archive.
    bool modified = true;
    EXPECT_EQ(r.props.getZipProperty("dir/b.txt", pkg::kPropDOSDate, &modified), hex16(0x5001));
    EXPECT_FALSE(modified);
    EXPECT_EQ(r.props.getZipProperty("dir/b.txt", pkg::kPropDOSTime), hex16(0x6001));
    EXPECT_EQ(r.props.getZipProperty("a.txt", pkg::kPropDOSTime), "0060");
}

// The DOS dates and times of the records answer as the values stored when each record was
// read: the last record of a name counts, the key is the name up to a NUL, a value set since
// replaces the archive's, and the whole store shows them all.
TEST(CentralDir, DosTimesAnswerAsStoredWhenRead) {
    Reader r;
    r.read(storedArchive({"dup", "a.txt", std::string("nul\0tail", 8), "dup"}));
    struct Case {
        const char* path;
        std::uint16_t date; // 0 when nothing is recorded
    } cases[] = {{"dup", 0x5003}, {"a.txt", 0x5001}, {"nul", 0x5002}, {"b", 0}};
    for (const Case& c : cases) {
        bool modified = true;
        const PkgString date = r.props.getZipProperty(c.path, pkg::kPropDOSDate, &modified);
        EXPECT_EQ(date, c.date != 0 ? hex16(c.date) : PkgString()) << c.path;
        EXPECT_EQ(modified, c.date == 0) << c.path;
    }
    r.props.setZipProperty("a.txt", pkg::kPropDOSTime, "0102", false);
    bool modified = false;
    EXPECT_EQ(r.props.getZipProperty("a.txt", pkg::kPropDOSTime, &modified), "0102");
    EXPECT_TRUE(modified);
    EXPECT_EQ(r.props.getZipProperty("a.txt", pkg::kPropDOSDate), hex16(0x5001));

    const Props::PathMap& all = r.props.properties();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all.at("dup").at(pkg::kPropDOSTime).fValue, hex16(0x6003));
    EXPECT_FALSE(all.at("dup").at(pkg::kPropDOSTime).fChanged);
    EXPECT_EQ(all.at("a.txt").at(pkg::kPropDOSTime).fValue, "0102");
    EXPECT_TRUE(all.at("a.txt").at(pkg::kPropDOSTime).fChanged);
    EXPECT_EQ(all.at("nul").at(pkg::kPropDOSDate).fValue, hex16(0x5002));
    // Entered into the store, they still answer the same.
    EXPECT_EQ(r.props.getZipProperty("dup", pkg::kPropDOSDate), hex16(0x5003));

    // A record named "/" cannot hold entry properties: reading it fails as storing them did.
    Reader root;
    try {
        root.read(storedArchive({"a", "/"}));
        FAIL() << "a record named / was read";
    } catch (const pkg::PackageException<PkgString>& e) {
        EXPECT_EQ(e.getErrorCode(), pkg::PkgErr_BadArgument);
    }
}

TEST(CentralDir, EndRecordFoundBySearch) {
    struct Case {
        const char* name;
        Bytes archive;
        std::string comment;
    };
    const std::string hundred(100, 'c');
    Bytes trailing = storedArchive({"x"});
    const Bytes five = str("JUNK!");
    trailing.insert(trailing.end(), five.begin(), five.end());
    const Bytes emptyWithComment = bytes(endRecord(0, 0, 0, "only a comment"));
    const Case cases[] = {
        {"comment of 100 bytes", storedArchive({"x", "y"}, hundred), hundred},
        {"5 bytes after a record without comment", trailing, ""},
        {"empty archive at offset 0 with a comment", emptyWithComment, "only a comment"},
        {"UTF-8 comment", storedArchive({"x"}, "gr\xC3\xBC\xC3\x9F"), "gr\xC3\xBC\xC3\x9F"},
    };
    for (const Case& c : cases) {
        Reader r;
        r.read(c.archive);
        ASSERT_NE(r.dir.fComment, nullptr) << c.name;
        EXPECT_EQ(std::string(r.dir.fComment.get()), c.comment) << c.name;
        EXPECT_EQ(r.dir.getCommentLength(), c.comment.size()) << c.name;
        EXPECT_EQ(r.props.getZipProperty("/", pkg::kPropComment), c.comment) << c.name;
    }
}

// The search reads 4096-byte windows backwards that overlap by three bytes: a record whose
// signature straddles the boundary between two windows must still be found, as must records
// wholly inside the first, the second or a later window.
TEST(CentralDir, SearchAcrossWindowBoundaries) {
    const std::size_t commentLengths[] = {4091, 4092, 4093, 4094, 4095, 4096,
                                          4097, 8186, 8187, 8188, 8189, 65535};
    for (std::size_t len : commentLengths) {
        std::string a(9000, '\0'); // ahead of the record, so that every window is full
        std::string comment(len, 'z');
        comment[0] = 'A';
        comment[len - 1] = 'Z';
        a += endRecord(0, 0, 0, comment);
        Reader r;
        r.read(bytes(a));
        ASSERT_NE(r.dir.fComment, nullptr) << len;
        EXPECT_EQ(std::string(r.dir.fComment.get()), comment) << len;
        EXPECT_EQ(r.dir.fTotalEntries, 0u) << len;
    }
}

TEST(CentralDir, EndRecordNearestTheEndWins) {
    // An archive nested inside the comment of another is not the outer archive's record.
    const Bytes archive = storedArchive({"inner"}) + bytes(endRecord(0, 0, 0, "outer"));
    Reader r;
    r.read(archive);
    EXPECT_EQ(r.dir.fTotalEntries, 0u);
    EXPECT_EQ(std::string(r.dir.fComment.get()), "outer");
}

TEST(CentralDir, MissingEndRecord) {
    Member lfh = bare("a");
    lfh.stored = "abc";
    lfh.compressedSize = lfh.size = 3;
    const Bytes lfhOnly = bytes(localRecord(lfh) + std::string(5000, '\0'));
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"local header, no end record", lfhOnly},
        {"text", str("just some text that is long enough to search through\n")},
        {"signature cut short at the end", Bytes(40, 0) + str("PK\x05")},
    };
    for (const Case& c : cases) {
        bool io = true;
        EXPECT_EQ(codeOf([&] { Reader().read(c.bytes); }, &io), pkg::PkgErr_FindECD) << c.name;
        EXPECT_FALSE(io) << c.name; // a PackageException, not an I/O exception
    }
}

// A file shorter than an end record fails where the record is looked for, 22 bytes before the
// end: with the system's own error for a seek before the start of a file.
TEST(CentralDir, FileShorterThanAnEndRecordFailsWithTheSeekError) {
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Case shortFiles[] = {
        {"14 bytes starting with a local header signature", str("PK\x03\x04") + Bytes(10, 0)},
        {"a local header signature alone", str("PK\x03\x04")},
        {"empty", Bytes()},
    };
    for (const Case& c : shortFiles) {
        bool io = false;
        try {
            Reader().read(c.bytes);
            ADD_FAILURE() << c.name << ": read";
        } catch (const pkg::PkgIOException& e) {
            EXPECT_EQ(e.getErrorCode(), pkg::PkgErr_Unknown) << c.name;
            EXPECT_STREQ(e.what(), std::strerror(EINVAL)) << c.name;
            io = true;
        }
        EXPECT_TRUE(io) << c.name;
    }
}

TEST(CentralDir, TruncatedArchiveComment) {
    Bytes a = storedArchive({"x"}, "a comment of some length");
    a.resize(a.size() - 3);
    bool io = false;
    EXPECT_EQ(codeOf([&] { Reader().read(a); }, &io), pkg::PkgErr_ReadFileComment);
    EXPECT_TRUE(io);
}

TEST(CentralDir, UnseekableFileCannotBeSearched) {
    MemFile file(storedArchive({"x"}), false);
    Reader r;
    EXPECT_EQ(codeOf([&] { r.dir.readECD(file, r.props); }), pkg::PkgErr_ReadECD);
}

// ---- ZIP64 end records ----

// zip64Archive holds `count` central headers behind ZIP64 end records whose classic record
// has the given saturated fields.
Bytes zip64Archive(std::uint64_t claimedCount, std::size_t realCount, bool saturateCount,
                   bool saturateOffset) {
    std::string a;
    const std::uint64_t cdStart = a.size();
    for (std::size_t i = 0; i < realCount; ++i)
        a += centralRecord(bare("e" + std::to_string(i)), 0);
    const std::uint64_t cdSize = a.size() - cdStart;
    a += zip64EndRecords(claimedCount, cdSize, cdStart, a.size());
    a += endRecord(saturateCount ? kZip64Marker16 : static_cast<std::uint16_t>(realCount),
                   static_cast<std::uint32_t>(cdSize),
                   saturateOffset ? kZip64Marker32 : static_cast<std::uint32_t>(cdStart));
    return bytes(a);
}

TEST(CentralDir, Zip64EndRecordSuppliesTheValues) {
    Reader r;
    r.read(zip64Archive(3, 3, true, true));
    EXPECT_EQ(r.dir.fTotalEntries, 3u);
    EXPECT_EQ(r.dir.fCDOffset, 0u);
    ASSERT_EQ(r.dir.fEntries.size(), 3u);
    EXPECT_EQ(r.dir.fEntries[2]->getName(), "e2");
    EXPECT_EQ(+r.dir.fZip64ECD.fTotalEntries, 3u);
    EXPECT_EQ(+r.dir.fZip64Locator.fTotalDisks, 1u);
}

TEST(CentralDir, Zip64RecordFailures) {
    struct Case {
        const char* name;
        std::function<Bytes()> make;
        int code;
    };
    const Case cases[] = {
        {"saturated offset without locator",
         [] { return bytes(std::string(30, '\0') + endRecord(0, 0, kZip64Marker32)); },
         pkg::PkgErr_BadZip64ECDLSignature},
        {"saturated size, record too close to the start for a locator",
         [] { return bytes(std::string(5, '\0') + endRecord(0, kZip64Marker32, 0)); },
         pkg::PkgErr_ReadZip64ECDL},
        {"locator points at something else",
         [] {
             Bytes a = zip64Archive(1, 1, true, true);
             const std::size_t z64 = a.size() - 22 - 20 - 56;
             a[z64 + 3] = 0x07; // signature becomes PK\6\7
             return a;
         },
         pkg::PkgErr_BadZip64ECDSignature},
        {"locator points past the end",
         [] {
             Bytes a = zip64Archive(1, 1, true, true);
             const std::size_t loc = a.size() - 22 - 20;
             a[loc + 8 + 5] = 0x01; // offset 2^40
             return a;
         },
         pkg::PkgErr_ReadZip64ECD},
        {"locator points into the last bytes",
         [] {
             Bytes a = zip64Archive(1, 1, true, true);
             const std::size_t loc = a.size() - 22 - 20;
             const Bytes off = le64(a.size() - 30);
             std::copy(off.begin(), off.end(), a.begin() + loc + 8);
             return a;
         },
         pkg::PkgErr_ReadZip64ECD},
        // The locator is looked for where the end record and its comment end the file.
        {"five bytes after the end record",
         [] { return zip64Archive(1, 1, true, true) + str("12345"); },
         pkg::PkgErr_BadZip64ECDLSignature},
        {"five bytes after the end record, only the count saturated",
         [] { return zip64Archive(70000, 3, true, false) + str("12345"); },
         pkg::PkgErr_BadZip64ECDLSignature},
    };
    for (const Case& c : cases) {
        bool io = false;
        EXPECT_EQ(codeOf([&] { Reader().read(c.make()); }, &io), c.code) << c.name;
        EXPECT_TRUE(io) << c.name;
    }
}

TEST(CentralDir, ExactlyFFFFEntriesNeedNoZip64Records) {
    // Info-ZIP and Python write 65,535 entries with a classic record only.
    std::string a;
    for (int i = 0; i < 0xFFFF; ++i)
        a += centralRecord(bare(std::to_string(i)), 0); // stored
    const std::uint32_t cdSize = static_cast<std::uint32_t>(a.size());
    a += endRecord(0xFFFF, cdSize, 0);
    Reader r;
    r.read(bytes(a));
    EXPECT_EQ(r.dir.fTotalEntries, 0xFFFFu);
    ASSERT_EQ(r.dir.fEntries.size(), 0xFFFFu);
    EXPECT_EQ(r.dir.fEntries.back()->getName(), "65534");
}

// ---- The entry-count limit and lying counts ----

TEST(CentralDir, EntryCountLimit) {
    struct Case {
        std::uint64_t count;
    };
    const Case refused[] = {{0x20000000ull}, {0x100000001ull}, {~0ull}};
    for (const Case& c : refused) {
        const Bytes a = zip64Archive(c.count, 1, true, false);
        ASSERT_LT(a.size(), 400u);
        Reader r;
        MemFile file(a);
        r.dir.readECD(file, r.props);
        r.dir.readZip64Data(file);
        bool io = false;
        EXPECT_EQ(codeOf([&] { r.dir.readCDEntries(file, r.props); }, &io),
                  pkg::PkgErr_TooManyCDEntries)
            << c.count;
        EXPECT_TRUE(io);
        EXPECT_TRUE(r.dir.fEntries.empty());
        EXPECT_LT(r.dir.fEntries.capacity(), 100u) << c.count;
    }
}

TEST(CentralDir, HugeClaimedCountReservesOnlyWhatTheFileHolds) {
    // A few hundred bytes claiming the largest allowed count: the first missing header ends
    // the read, and no more room was reserved than the file could fill.
    const Bytes a = zip64Archive(0x1FFFFFFF, 2, true, true);
    ASSERT_LT(a.size(), 400u);
    Reader r;
    EXPECT_EQ(codeOf([&] { r.read(a); }), pkg::PkgErr_BadCDHSignature);
    EXPECT_EQ(r.dir.fEntries.size(), 2u);
    EXPECT_LE(r.dir.fEntries.capacity(), a.size() / CentralDirHeader::kSize + 10);
}

TEST(CentralDir, CountLies) {
    const std::string directory = centralRecord(bare("one"), 0) + centralRecord(bare("two"), 0);
    const std::uint32_t cdSize = static_cast<std::uint32_t>(directory.size());
    // One more than there are: the end record (long enough with its comment) is read as a
    // header.
    const Bytes more = bytes(directory + endRecord(3, cdSize, 0, std::string(30, '-')));
    Reader r;
    EXPECT_EQ(codeOf([&] { r.read(more); }), pkg::PkgErr_BadCDHSignature);

    // Fewer than there are: only those counted are read.
    const Bytes fewer = bytes(directory + endRecord(1, cdSize, 0));
    Reader r2;
    r2.read(fewer);
    ASSERT_EQ(r2.dir.fEntries.size(), 1u);
    EXPECT_EQ(r2.dir.fEntries[0]->getName(), "one");

    // A directory offset beyond the file.
    const Bytes offsetPastEnd = bytes(directory + endRecord(1, cdSize, 0x7FFFFFF0));
    EXPECT_EQ(codeOf([&] { Reader().read(offsetPastEnd); }), pkg::PkgErr_CDHShortRead);
}

// ---- Central headers ----

// oneEntry makes an archive of one central header, `m` pointing at `offset`, and its end record.
Bytes oneEntry(const Member& m, std::uint32_t offset = 0) {
    const std::string directory = centralRecord(m, offset);
    return bytes(directory + endRecord(1, static_cast<std::uint32_t>(directory.size()), 0));
}

// entryWith is a bare member `name` with the central extra field `extra` and `comment`.
Member entryWith(const std::string& name, const Bytes& extra, const std::string& comment = "") {
    Member m = bare(name);
    m.centralExtra = text(extra);
    m.comment = comment;
    return m;
}

TEST(CentralDir, Zip64ExtraBlockInCentralHeader) {
    struct Case {
        const char* name;
        std::uint32_t uncompressed, compressed, offset;
        Bytes extra;
        std::uint64_t expectU, expectC, expectO;
    };
    const std::uint32_t M = kZip64Marker32;
    const Case cases[] = {
        {"uncompressed only, block of 8", M, 100, 200, le16(1) + le16(8) + le64(0x123456789ull),
         0x123456789ull, 100, 200},
        {"offset only", 5, 6, M, le16(1) + le16(8) + le64(0x100000000ull), 5, 6, 0x100000000ull},
        {"all three in order", M, M, M,
         le16(1) + le16(24) + le64(0x1000000001ull) + le64(0x1000000002ull) + le64(0x1000000003ull),
         0x1000000001ull, 0x1000000002ull, 0x1000000003ull},
        {"compressed and offset", 7, M, M, le16(1) + le16(16) + le64(11) + le64(12), 7, 11, 12},
        {"block claims 24 bytes but the field ends after 8", M, M, M,
         le16(1) + le16(24) + le64(0xAAAAAAAAAull), 0xAAAAAAAAAull, M, M},
        {"block too small for the second value", M, M, 9, le16(1) + le16(8) + le64(77) + le64(88),
         77, M, 9},
        {"other blocks first are skipped", M, 3, 4,
         le16(0x5455) + le16(5) + Bytes(5, 1) + le16(1) + le16(8) + le64(0x200000000ull),
         0x200000000ull, 3, 4},
        {"header only", M, 3, 4, le16(1), M, 3, 4},
    };
    for (const Case& c : cases) {
        Member m = entryWith("big", c.extra);
        m.size = c.uncompressed;
        m.compressedSize = c.compressed;
        Reader r;
        r.read(oneEntry(m, c.offset));
        ASSERT_EQ(r.dir.fEntries.size(), 1u) << c.name;
        const CDEntry& e = *r.dir.fEntries[0];
        EXPECT_EQ(e.fUncompressedSize, c.expectU) << c.name;
        EXPECT_EQ(e.fCompressedSize, c.expectC) << c.name;
        EXPECT_EQ(e.fLocalHeaderOffset, c.expectO) << c.name;
        EXPECT_EQ(+e.fCDH.fExtraFieldLen, c.extra.size()) << c.name;
        EXPECT_EQ(std::memcmp(e.fExtraField.get(), c.extra.data(), c.extra.size()), 0) << c.name;
    }
}

TEST(CentralDir, MacTypeCreatorBlock) {
    struct Case {
        const char* name;
        Bytes extra;
        std::string expected;
    };
    const Case cases[] = {
        {"data size 12", le16(0x2705) + le16(12) + str("ZPITTEXTttxt"), "5445585474747874"},
        {"data size 14, extra bytes ignored", le16(0x2705) + le16(14) + str("ZPIT8BIM8BIM!!"),
         "3842494D3842494D"},
        {"zero signature is skipped", le16(0x2705) + le16(12) + Bytes(4, 0) + str("TEXTttxt"), ""},
        {"data size 11 is skipped", le16(0x2705) + le16(11) + str("ZPITTEXTttx"), ""},
        {"claims 12, field ends early", le16(0x2705) + le16(12) + str("ZPITTEXT"), ""},
    };
    for (const Case& c : cases) {
        Reader r;
        r.read(oneEntry(entryWith("doc.txt", c.extra)));
        EXPECT_EQ(r.props.getZipProperty("doc.txt", pkg::kPropMacTypeCreator), c.expected)
            << c.name;
    }
}

TEST(CentralDir, TruncatedAndBadCentralHeaders) {
    const Bytes full =
        oneEntry(entryWith("name.txt", le16(0x9999) + le16(2) + Bytes(2, 0), "remark"));
    struct Case {
        const char* name;
        std::size_t keep; // bytes of the central header left before the end record
        int code;
    };
    const Case cases[] = {
        {"fixed part cut", 45, pkg::PkgErr_CDHShortRead},
        {"name cut", 46 + 7, pkg::PkgErr_ReadFileName},
        {"extra field cut", 46 + 8 + 5, pkg::PkgErr_ReadExtraField},
        {"comment cut", 46 + 8 + 6 + 5, pkg::PkgErr_ReadFileComment},
    };
    for (const Case& c : cases) {
        // The file ends inside the header: the directory is read from offset 0 with the
        // count set by hand, as the end record would have set it.
        Bytes a(full.begin(), full.begin() + c.keep);
        MemFile file(a);
        Reader r;
        r.dir.fTotalEntries = 1;
        bool io = false;
        EXPECT_EQ(codeOf([&] { r.dir.readCDEntries(file, r.props); }, &io), c.code) << c.name;
        EXPECT_TRUE(io) << c.name;
    }
    Bytes bad = full;
    bad[2] = 0x03; // PK\3\2
    EXPECT_EQ(codeOf([&] { Reader().read(bad); }), pkg::PkgErr_BadCDHSignature);
}

TEST(CentralDir, EntryCopyDuplicatesBuffers) {
    Reader r;
    r.read(oneEntry(entryWith("n", le16(7) + le16(0), "c")));
    CDEntry copy(*r.dir.fEntries[0]);
    EXPECT_NE(copy.fFilename.get(), r.dir.fEntries[0]->fFilename.get());
    EXPECT_STREQ(copy.fFilename.get(), "n");
    EXPECT_STREQ(copy.fFileComment.get(), "c");
    EXPECT_EQ(copy.fExtraField[0], 7);
    r.dir.fEntries.clear(); // the copy outlives the original
    EXPECT_STREQ(copy.fFilename.get(), "n");
}

// ---- Archives from an independent producer ----

// Sandbox is the shared sandbox, in the build folder's "test-sandbox".
struct Sandbox : testfiles::Sandbox {
    explicit Sandbox(const std::string& name)
        : testfiles::Sandbox("centraldir-" + name, std::string(ORVEX_BUILD_DIR) + "/test-sandbox") {
    }
};

Bytes slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Python's zipfile writes the archive and prints name, sizes, CRC and offset per entry; the
// reader must agree entry for entry, in order.
TEST(CentralDir, AgreesWithPythonZipfile) {
    struct Case {
        const char* name;
        const char* script; // writes out.zip in the current folder
        bool zip64End;      // the classic end record defers to the ZIP64 one
    };
    const Case cases[] = {
        {"deflated-utf8-comment",
         "z=zipfile.ZipFile('out.zip','w',zipfile.ZIP_DEFLATED)\n"
         "z.writestr('mimetype','application/x-test',zipfile.ZIP_STORED)\n"
         "z.writestr('dir/\\u00e9t\\u00e9.txt','x'*5000)\n"
         "z.writestr('empty','')\n"
         "z.comment=b'made by python'\n"
         "z.close()\n",
         false},
        // Lowered limits make Python write ZIP64 end records and central ZIP64 blocks for a
        // few small entries, as it would for 65,536 entries or 4 GiB; the classic record's
        // count and offset are then saturated as they would be, and Python still reads it.
        {"zip64-lowered-limits",
         "zipfile.ZIP_FILECOUNT_LIMIT=3\n"
         "zipfile.ZIP64_LIMIT=200\n"
         "z=zipfile.ZipFile('out.zip','w',zipfile.ZIP_DEFLATED)\n"
         "[z.writestr('f%d'%i,'y'*(100*i)) for i in range(6)]\n"
         "z.writestr('incompressible',bytes(range(256))*2,zipfile.ZIP_STORED)\n"
         "z.close()\n"
         "b=bytearray(open('out.zip','rb').read())\n"
         "b[-14:-10]=b'\\xff'*4\n"
         "b[-6:-2]=b'\\xff'*4\n"
         "open('out.zip','wb').write(b)\n",
         true},
        {"force-zip64",
         "z=zipfile.ZipFile('out.zip','w',zipfile.ZIP_DEFLATED)\n"
         "f=z.open('big',mode='w',force_zip64=True)\n"
         "f.write(b'abc'*1000)\n"
         "f.close()\n"
         "z.close()\n",
         false},
    };
    for (const Case& c : cases) {
        const Sandbox box(c.name);
        const std::string dir = box.dir().string();
        {
            std::ofstream py(dir + "/make.py");
            py << "import zipfile,zlib\n"
               << c.script
               << "for i in zipfile.ZipFile('out.zip').infolist():\n"
                  "  print(i.filename.encode('utf-8').hex(),i.file_size,i.compress_size,"
                  "i.CRC,i.header_offset)\n";
        }
        const std::string cmd = "cd '" + dir + "' && python3 make.py > listing.txt";
        ASSERT_EQ(tooltest::run(cmd), 0) << c.name;
        Reader r;
        r.read(slurp(dir + "/out.zip"));
        std::ifstream listing(dir + "/listing.txt");
        std::string hexName;
        std::uint64_t size, csize, crc, offset;
        std::size_t i = 0;
        while (listing >> hexName >> size >> csize >> crc >> offset) {
            ASSERT_LT(i, r.dir.fEntries.size()) << c.name;
            const CDEntry& e = *r.dir.fEntries[i++];
            std::string name;
            for (std::size_t k = 0; k + 1 < hexName.size(); k += 2)
                name += static_cast<char>(std::stoi(hexName.substr(k, 2), nullptr, 16));
            EXPECT_EQ(e.getName(), name) << c.name;
            EXPECT_EQ(e.fUncompressedSize, size) << c.name << " " << name;
            EXPECT_EQ(e.fCompressedSize, csize) << c.name << " " << name;
            EXPECT_EQ(+e.fCDH.fCRC32, crc) << c.name << " " << name;
            EXPECT_EQ(e.fLocalHeaderOffset, offset) << c.name << " " << name;
        }
        EXPECT_EQ(i, r.dir.fEntries.size()) << c.name;
        EXPECT_EQ(+r.dir.fECD.fTotalEntries == kZip64Marker16, c.zip64End) << c.name;
        if (c.zip64End) {
            EXPECT_EQ(+r.dir.fZip64ECD.fTotalEntries, i) << c.name;
        }
        EXPECT_GT(i, 0u) << c.name;
    }
}

// Reading the central directory leaves the file after its last header, as reading each header
// straight from the file did, and a truncated directory still fails with the short read.
TEST(CentralDir, ReadingLeavesTheFileAfterItsLastHeader) {
    std::string a;
    std::vector<std::string> names;
    for (int i = 0; i < 3000; ++i)
        names.push_back("dir/entry-" + std::to_string(i) + ".txt");
    const std::uint64_t cdStart = a.size();
    for (const std::string& n : names) {
        Member m = bare(n);
        m.versionNeeded = 10;
        a += centralRecord(m, 0);
    }
    const std::uint64_t cdEnd = a.size();
    a +=
        endRecord(static_cast<std::uint16_t>(names.size()),
                  static_cast<std::uint32_t>(cdEnd - cdStart), static_cast<std::uint32_t>(cdStart));
    const Bytes archive = bytes(a);

    Props props(nullptr);
    ZpCentralDir<PkgAppContext> dir(true);
    MemFile file(archive);
    dir.readECD(file, props);
    dir.readZip64Data(file);
    dir.readCDEntries(file, props);
    ASSERT_EQ(dir.fEntries.size(), names.size());
    EXPECT_EQ(dir.fEntries.back()->getName(), names.back());
    EXPECT_EQ(file.position(), cdEnd);

    // The same directory cut inside its last header.
    Bytes cut(archive.begin(), archive.begin() + static_cast<std::ptrdiff_t>(cdEnd - 10));
    Props cutProps(nullptr);
    ZpCentralDir<PkgAppContext> cutDir(true);
    cutDir.fTotalEntries = names.size();
    cutDir.fCDOffset = cdStart;
    cutDir.fCDSize = cdEnd - cdStart;
    MemFile cutFile(cut);
    EXPECT_EQ(codeOf([&] { cutDir.readCDEntries(cutFile, cutProps); }), pkg::PkgErr_ReadFileName);
    EXPECT_EQ(cutDir.fEntries.size(), names.size() - 1);
}

} // namespace
