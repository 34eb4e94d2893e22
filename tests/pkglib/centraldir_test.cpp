// Tests of the central-directory reader over byte-crafted archives and archives made by
// Python's zipfile.
#include "BasePkgHexStrings.h"
#include "PkgPropertyMgr.h"
#include "ZpCentralDir.h"
#include "ZpLocalFileEntry.h"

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

using namespace pkg::zip;
using pkg::PkgAppContext;
using pkg::PkgString;

typedef std::vector<std::uint8_t> Bytes;
typedef ZpCentralDir<PkgAppContext> CentralDir;
typedef ZpCentralDirEntry<PkgAppContext> CDEntry;
typedef ZpLocalFileEntry<PkgAppContext> LocalEntry;
typedef pkg::PkgPropertyMgr<PkgAppContext> Props;

// MemFile is a package file held in memory; it can pretend not to be seekable.
class MemFile : public pkg::IPkgFSFileCommon {
public:
    explicit MemFile(Bytes data, bool seekable = true)
        : fData(std::move(data)), fSeekable(seekable) {}

    std::ios_base::openmode getMode() const override { return std::ios_base::in; }
    int close() override { return 0; }
    int read(void* buffer, int n) override {
        const std::uint64_t left = fPos < fData.size() ? fData.size() - fPos : 0;
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(left, n));
        if (count != 0)
            std::memcpy(buffer, fData.data() + fPos, count);
        fPos += count;
        return static_cast<int>(count);
    }
    int write(const void*, int) override { throw pkg::PkgIOException(pkg::PkgErr_WriteFile); }
    int seek(std::int64_t offset, int whence) override {
        const std::int64_t base = whence == 0   ? 0
                                  : whence == 1 ? static_cast<std::int64_t>(fPos)
                                                : static_cast<std::int64_t>(fData.size());
        if (base + offset < 0)
            throw pkg::PkgIOException(pkg::PkgOSFailure(), EINVAL);
        fPos = static_cast<std::uint64_t>(base + offset);
        return 0;
    }
    std::int64_t tell() override { return static_cast<std::int64_t>(fPos); }
    int flush() override { return 0; }
    int truncate(std::int64_t) override { return 0; }
    std::uint32_t getCapabilities() override { return fSeekable ? 31u : 27u; }

    std::uint64_t position() const { return fPos; }

private:
    Bytes fData;
    bool fSeekable;
    std::uint64_t fPos = 0;
};

// Builder assembles crafted archives from records; each piece is appended where it stands.
struct Builder {
    Bytes out;

    std::uint64_t size() const { return out.size(); }
    void raw(const void* data, std::size_t n) {
        const std::uint8_t* p = static_cast<const std::uint8_t*>(data);
        out.insert(out.end(), p, p + n);
    }
    void text(const std::string& s) { raw(s.data(), s.size()); }
    void zeros(std::size_t n) { out.insert(out.end(), n, 0); }
    template <class Record>
    void record(const Record& rec) {
        Bytes b(Record::calcStructSize());
        ByteWriter w(b.data(), b.size());
        rec.write(w);
        raw(b.data(), b.size());
    }
    // cdh appends a central header with the given name, extra field and comment, fixing the
    // three length fields.
    void cdh(CentralDirHeader h, const std::string& name, const Bytes& extra = Bytes(),
             const std::string& comment = std::string()) {
        h.fFilenameLen = static_cast<std::uint16_t>(name.size());
        h.fExtraFieldLen = static_cast<std::uint16_t>(extra.size());
        h.fFileCommentLen = static_cast<std::uint16_t>(comment.size());
        record(h);
        text(name);
        raw(extra.data(), extra.size());
        text(comment);
    }
    // ecd appends a classic end record with a comment.
    void ecd(std::uint16_t count, std::uint32_t cdSize, std::uint32_t cdOffset,
             const std::string& comment = std::string()) {
        EndCentralDirectory e;
        e.fEntriesThisDisk = count;
        e.fTotalEntries = count;
        e.fCDSize = cdSize;
        e.fCDOffset = cdOffset;
        e.fCommentLen = static_cast<std::uint16_t>(comment.size());
        record(e);
        text(comment);
    }
    // zip64End appends a ZIP64 end record and its locator.
    void zip64End(std::uint64_t count, std::uint64_t cdSize, std::uint64_t cdOffset) {
        Zip64EndCentralDirectory z;
        EndCentralDirectory none;
        z.updateFromECD(none);
        z.fEntriesThisDisk = count;
        z.fTotalEntries = count;
        z.fCDSize = cdSize;
        z.fCDOffset = cdOffset;
        const std::uint64_t at = size();
        record(z);
        Zip64EndCentralDirectoryLocator loc;
        loc.fZip64ECDOffset = at;
        loc.fTotalDisks = 1;
        record(loc);
    }
};

Bytes le16(std::uint16_t v) {
    return Bytes{std::uint8_t(v), std::uint8_t(v >> 8)};
}
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Bytes le64(std::uint64_t v) {
    Bytes b;
    for (int i = 0; i < 8; ++i)
        b.push_back(std::uint8_t(v >> (8 * i)));
    return b;
}
Bytes str(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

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

// codeOf runs f and returns the package error it throws (or -1), recording the class.
int codeOf(const std::function<void()>& f, bool* ioClass = nullptr) {
    try {
        f();
    } catch (const pkg::PkgIOException& e) {
        if (ioClass)
            *ioClass = true;
        return e.getErrorCode();
    } catch (const pkg::PkgException& e) {
        if (ioClass)
            *ioClass = false;
        return e.getErrorCode();
    }
    return -1;
}

// storedArchive is a small valid archive of stored entries with an optional comment.
Bytes storedArchive(const std::vector<std::string>& names, const std::string& comment = "") {
    Builder b;
    std::vector<std::uint64_t> offsets;
    for (const std::string& n : names) {
        offsets.push_back(b.size());
        LocalFileHeader lfh;
        lfh.fVersionNeeded = 10;
        lfh.fCompressedSize = lfh.fUncompressedSize = static_cast<std::uint32_t>(n.size());
        lfh.fFilenameLen = static_cast<std::uint16_t>(n.size());
        b.record(lfh);
        b.text(n);
        b.text(n); // the content is the name again
    }
    const std::uint64_t cdStart = b.size();
    for (std::size_t i = 0; i < names.size(); ++i) {
        CentralDirHeader h;
        h.fVersionNeeded = 10;
        h.fLastModDate = static_cast<std::uint16_t>(0x5000 + i);
        h.fLastModTime = static_cast<std::uint16_t>(0x6000 + i);
        h.fCompressedSize = h.fUncompressedSize = static_cast<std::uint32_t>(names[i].size());
        h.fLocalHeaderOffset = static_cast<std::uint32_t>(offsets[i]);
        b.cdh(h, names[i]);
    }
    b.ecd(static_cast<std::uint16_t>(names.size()), static_cast<std::uint32_t>(b.size() - cdStart),
          static_cast<std::uint32_t>(cdStart), comment);
    return b.out;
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
    Builder emptyWithComment;
    emptyWithComment.ecd(0, 0, 0, "only a comment");
    const Case cases[] = {
        {"comment of 100 bytes", storedArchive({"x", "y"}, hundred), hundred},
        {"5 bytes after a record without comment", trailing, ""},
        {"empty archive at offset 0 with a comment", emptyWithComment.out, "only a comment"},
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
        Builder b;
        b.zeros(9000); // ahead of the record, so that every window is full
        std::string comment(len, 'z');
        comment[0] = 'A';
        comment[len - 1] = 'Z';
        b.ecd(0, 0, 0, comment);
        Reader r;
        r.read(b.out);
        ASSERT_NE(r.dir.fComment, nullptr) << len;
        EXPECT_EQ(std::string(r.dir.fComment.get()), comment) << len;
        EXPECT_EQ(r.dir.fTotalEntries, 0u) << len;
    }
}

TEST(CentralDir, EndRecordNearestTheEndWins) {
    // An archive nested inside the comment of another is not the outer archive's record.
    Builder b;
    b.ecd(0, 0, 0, "outer");
    Bytes archive = storedArchive({"inner"});
    archive.insert(archive.end(), b.out.begin(), b.out.end());
    Reader r;
    r.read(archive);
    EXPECT_EQ(r.dir.fTotalEntries, 0u);
    EXPECT_EQ(std::string(r.dir.fComment.get()), "outer");
}

TEST(CentralDir, MissingEndRecord) {
    Builder lfhOnly;
    LocalFileHeader lfh;
    lfh.fFilenameLen = 1;
    lfh.fCompressedSize = lfh.fUncompressedSize = 3;
    lfhOnly.record(lfh);
    lfhOnly.text("aabc");
    lfhOnly.zeros(5000);
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"local header, no end record", lfhOnly.out},
        {"text", str("just some text that is long enough to search through\n")},
        {"shorter than an end record", str("PK\x03\x04")},
        {"empty", Bytes()},
        {"signature cut short at the end", Bytes(40, 0) + str("PK\x05")},
    };
    for (const Case& c : cases) {
        bool io = true;
        EXPECT_EQ(codeOf([&] { Reader().read(c.bytes); }, &io), pkg::PkgErr_FindECD) << c.name;
        EXPECT_FALSE(io) << c.name; // a PackageException, not an I/O exception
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
    Builder b;
    const std::uint64_t cdStart = b.size();
    for (std::size_t i = 0; i < realCount; ++i) {
        CentralDirHeader h;
        b.cdh(h, "e" + std::to_string(i));
    }
    const std::uint64_t cdSize = b.size() - cdStart;
    b.zip64End(claimedCount, cdSize, cdStart);
    b.ecd(saturateCount ? kZip64Marker16 : static_cast<std::uint16_t>(realCount),
          static_cast<std::uint32_t>(cdSize),
          saturateOffset ? kZip64Marker32 : static_cast<std::uint32_t>(cdStart));
    return b.out;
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
         [] {
             Builder b;
             b.zeros(30);
             b.ecd(0, 0, kZip64Marker32);
             return b.out;
         },
         pkg::PkgErr_BadZip64ECDLSignature},
        {"saturated size, record too close to the start for a locator",
         [] {
             Builder b;
             b.zeros(5);
             b.ecd(0, kZip64Marker32, 0);
             return b.out;
         },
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
    };
    for (const Case& c : cases) {
        bool io = false;
        EXPECT_EQ(codeOf([&] { Reader().read(c.make()); }, &io), c.code) << c.name;
        EXPECT_TRUE(io) << c.name;
    }
}

TEST(CentralDir, ExactlyFFFFEntriesNeedNoZip64Records) {
    // Info-ZIP and Python write 65,535 entries with a classic record only.
    Builder b;
    for (int i = 0; i < 0xFFFF; ++i) {
        CentralDirHeader h;
        h.fCompressionMethod = kMethodStored;
        b.cdh(h, std::to_string(i));
    }
    const std::uint32_t cdSize = static_cast<std::uint32_t>(b.size());
    b.ecd(0xFFFF, cdSize, 0);
    Reader r;
    r.read(b.out);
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
    Builder b;
    CentralDirHeader h;
    b.cdh(h, "one");
    b.cdh(h, "two");
    const std::uint32_t cdSize = static_cast<std::uint32_t>(b.size());
    Builder more = b;
    // One more than there are: the end record (long enough with its comment) is read as a
    // header.
    more.ecd(3, cdSize, 0, std::string(30, '-'));
    Reader r;
    EXPECT_EQ(codeOf([&] { r.read(more.out); }), pkg::PkgErr_BadCDHSignature);

    Builder fewer = b;
    fewer.ecd(1, cdSize, 0); // fewer than there are: only those counted are read
    Reader r2;
    r2.read(fewer.out);
    ASSERT_EQ(r2.dir.fEntries.size(), 1u);
    EXPECT_EQ(r2.dir.fEntries[0]->getName(), "one");

    Builder offsetPastEnd = b;
    offsetPastEnd.ecd(1, cdSize, 0x7FFFFFF0); // directory offset beyond the file
    EXPECT_EQ(codeOf([&] { Reader().read(offsetPastEnd.out); }), pkg::PkgErr_CDHShortRead);
}

// ---- Central headers ----

// oneEntry makes an archive of one central header with the given fields and extra field.
Bytes oneEntry(const CentralDirHeader& h, const std::string& name, const Bytes& extra,
               const std::string& comment = "") {
    Builder b;
    b.cdh(h, name, extra, comment);
    const std::uint32_t cdSize = static_cast<std::uint32_t>(b.size());
    b.ecd(1, cdSize, 0);
    return b.out;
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
        CentralDirHeader h;
        h.fUncompressedSize = c.uncompressed;
        h.fCompressedSize = c.compressed;
        h.fLocalHeaderOffset = c.offset;
        Reader r;
        r.read(oneEntry(h, "big", c.extra));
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
        r.read(oneEntry(CentralDirHeader(), "doc.txt", c.extra));
        EXPECT_EQ(r.props.getZipProperty("doc.txt", pkg::kPropMacTypeCreator), c.expected)
            << c.name;
    }
}

TEST(CentralDir, TruncatedAndBadCentralHeaders) {
    CentralDirHeader h;
    const Bytes full = oneEntry(h, "name.txt", le16(0x9999) + le16(2) + Bytes(2, 0), "remark");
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
    r.read(oneEntry(CentralDirHeader(), "n", le16(7) + le16(0), "c"));
    CDEntry copy(*r.dir.fEntries[0]);
    EXPECT_NE(copy.fFilename.get(), r.dir.fEntries[0]->fFilename.get());
    EXPECT_STREQ(copy.fFilename.get(), "n");
    EXPECT_STREQ(copy.fFileComment.get(), "c");
    EXPECT_EQ(copy.fExtraField[0], 7);
    r.dir.fEntries.clear(); // the copy outlives the original
    EXPECT_STREQ(copy.fFilename.get(), "n");
}

// ---- Local headers ----

Bytes localHeader(LocalFileHeader lfh, const std::string& name, const Bytes& extra) {
    lfh.fFilenameLen = static_cast<std::uint16_t>(name.size());
    lfh.fExtraFieldLen = static_cast<std::uint16_t>(extra.size());
    Builder b;
    b.record(lfh);
    b.text(name);
    b.raw(extra.data(), extra.size());
    return b.out;
}

TEST(LocalEntry, ReadsHeaderNameAndZip64Block) {
    LocalFileHeader lfh;
    lfh.fCompressedSize = lfh.fUncompressedSize = kZip64Marker32;
    const Bytes extra = le16(0x7075) + le16(1) + Bytes(1, 0) + le16(1) + le16(16) +
                        le64(0x100000005ull) + le64(0x100000006ull);
    Bytes bytes = localHeader(lfh, "big.bin", extra);
    bytes.push_back(0xEE); // the data
    MemFile file(bytes);
    LocalEntry e;
    e.readLFH(file);
    EXPECT_EQ(file.position(), bytes.size() - 1); // positioned at the data
    EXPECT_STREQ(e.fFilename.get(), "big.bin");
    EXPECT_TRUE(e.fZip64);
    ASSERT_EQ(e.findZip64Block(), 5);
    std::uint64_t u, c;
    std::memcpy(&u, e.fExtraField.get() + 9, 8);
    std::memcpy(&c, e.fExtraField.get() + 17, 8);
    EXPECT_EQ(u, 0x100000005ull);
    EXPECT_EQ(c, 0x100000006ull);
}

TEST(LocalEntry, ReadFailures) {
    LocalFileHeader lfh;
    const Bytes good = localHeader(lfh, "abc", le16(9) + le16(1) + Bytes(1, 0));
    struct Case {
        const char* name;
        Bytes bytes;
        int code;
    };
    Bytes centralSig = good;
    centralSig[2] = 0x01;
    centralSig[3] = 0x02;
    const Case cases[] = {
        {"starts like a central header", centralSig, pkg::PkgErr_BadLFHSignature},
        {"fixed part cut", Bytes(good.begin(), good.begin() + 29), pkg::PkgErr_CDHShortRead},
        {"name cut", Bytes(good.begin(), good.begin() + 32), pkg::PkgErr_ReadFileName},
        {"extra field cut", Bytes(good.begin(), good.end() - 1), pkg::PkgErr_ReadExtraField},
        {"empty", Bytes(), pkg::PkgErr_CDHShortRead},
    };
    for (const Case& c : cases) {
        MemFile file(c.bytes);
        LocalEntry e;
        bool io = false;
        EXPECT_EQ(codeOf([&] { e.readLFH(file); }, &io), c.code) << c.name;
        EXPECT_TRUE(io) << c.name;
    }
}

TEST(LocalEntry, ReadingTwiceReplacesTheExtraField) {
    LocalFileHeader lfh;
    Bytes bytes = localHeader(lfh, "a", le16(9) + le16(0)) +
                  localHeader(lfh, "bb", le16(9) + le16(4) + Bytes(4, 3));
    MemFile file(bytes);
    LocalEntry e;
    e.readLFH(file);
    e.readLFH(file);
    EXPECT_STREQ(e.fFilename.get(), "bb");
    EXPECT_EQ(e.getExtraFieldLen(), 8);
    EXPECT_EQ(e.fExtraField[7], 3);
    EXPECT_EQ(file.position(), bytes.size());
}

// centralEntry makes a central entry with 64-bit sizes, as an update would have filled it.
CDEntry centralEntry(const std::string& name, std::uint64_t uncompressed, std::uint64_t compressed,
                     std::uint32_t crc = 0x11111111) {
    CDEntry e;
    e.setFilename(name.data(), name.size());
    e.fCDH.fVersionNeeded = 20;
    e.fCDH.fCompressionMethod = kMethodDeflated;
    e.fCDH.fCRC32 = crc;
    e.fCDH.fLastModDate = 0x4321;
    e.fUncompressedSize = uncompressed;
    e.fCompressedSize = compressed;
    e.fCDH.fUncompressedSize =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(uncompressed, kZip64Marker32));
    e.fCDH.fCompressedSize =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(compressed, kZip64Marker32));
    return e;
}

TEST(LocalEntry, BuiltFromCentralEntry) {
    struct Case {
        const char* name;
        std::uint64_t uncompressed, compressed;
        bool macType;
        Bytes expectedExtra;
    };
    const Bytes tc = le16(0x2705) + le16(12) + str("ZPITTEXTttxt");
    const Case cases[] = {
        {"small, no property", 10, 5, false, Bytes()},
        {"small with type and creator", 10, 5, true, tc},
        {"uncompressed needs ZIP64", 0xFFFFFFFFull, 5, false,
         le16(1) + le16(16) + le64(0xFFFFFFFFull) + le64(5)},
        {"both, ZIP64 block first", 0x200000000ull, 0x100000000ull, true,
         le16(1) + le16(16) + le64(0x200000000ull) + le64(0x100000000ull) + tc},
        {"just below the marker", 0xFFFFFFFEull, 0xFFFFFFFEull, false, Bytes()},
    };
    for (const Case& c : cases) {
        Props props(nullptr);
        if (c.macType)
            props.setZipProperty("f.txt", pkg::kPropMacTypeCreator, "5445585474747874", true);
        const CDEntry cde = centralEntry("f.txt", c.uncompressed, c.compressed);
        const LocalEntry e(cde, props);
        EXPECT_EQ(+e.fLFH.fSignature, LocalFileHeader::kSignature) << c.name;
        EXPECT_EQ(+e.fLFH.fLastModDate, 0x4321) << c.name;
        EXPECT_EQ(+e.fLFH.fCRC32, 0x11111111u) << c.name;
        EXPECT_EQ(+e.fLFH.fFilenameLen, 5) << c.name;
        EXPECT_STREQ(e.fFilename.get(), "f.txt") << c.name;
        EXPECT_EQ(e.fZip64, c.uncompressed >= kZip64Marker32 || c.compressed >= kZip64Marker32)
            << c.name;
        EXPECT_EQ(e.fZip64Offset, 0u);
        EXPECT_EQ(e.fDataDescriptor, nullptr);
        ASSERT_EQ(e.getExtraFieldLen(), c.expectedExtra.size()) << c.name;
        EXPECT_EQ(Bytes(e.fExtraField.get(), e.fExtraField.get() + e.getExtraFieldLen()),
                  c.expectedExtra)
            << c.name;
    }
}

TEST(LocalEntry, NameWithNulIsRefused) {
    Props props(nullptr);
    const std::string name("a\0b", 3);
    const CDEntry cde = centralEntry(name, 1, 1);
    EXPECT_EQ(codeOf([&] { LocalEntry e(cde, props); }), pkg::PkgErr_BadArgument);
}

TEST(LocalEntry, UpdateFromCentralEntry) {
    Props props(nullptr);
    struct Case {
        const char* name;
        std::uint64_t builtU, builtC; // sizes the local header was built with
        std::uint16_t flags;
        bool cannotRewrite;
        std::uint64_t finalU, finalC; // sizes after the data was written
        std::uint32_t finalCRC;
        int code;     // expected exception, or -1
        bool changed; // expected result without exception
    };
    const Case cases[] = {
        {"unchanged", 10, 5, 0, true, 10, 5, 0x11111111, -1, false},
        {"only CRC differs, cannot rewrite", 10, 5, 0, true, 10, 5, 0x22222222, -1, true},
        {"sizes differ, rewrite allowed", 0, 0, 0, false, 10, 5, 0x22222222, -1, true},
        {"sizes differ, cannot rewrite", 0, 0, 0, true, 10, 5, 0x22222222, pkg::PkgErr_BadLFHSize,
         false},
        {"too big without ZIP64 block", 0, 0, 0, false, 0x100000000ull, 5, 1,
         pkg::PkgErr_FileSizeTooBig, false},
        {"data descriptor", 0, 0, kFlagDataDescriptor, true, 10, 5, 0x33333333, -1, true},
        {"ZIP64 block refreshed", 0xFFFFFFFFull, 0xFFFFFFFFull, 0, false, 0x100000001ull,
         0xFFFFFFFFull, 0x11111111, -1, true},
    };
    for (const Case& c : cases) {
        CDEntry built = centralEntry("f", c.builtU, c.builtC);
        built.fCDH.fFlags = c.flags;
        LocalEntry e(built, props);
        CDEntry done = centralEntry("f", c.finalU, c.finalC, c.finalCRC);
        done.fCDH.fFlags = c.flags;
        bool changed = false;
        const int code = codeOf([&] { changed = e.updateFromCDEntry(c.cannotRewrite, done); });
        EXPECT_EQ(code, c.code) << c.name;
        if (code != -1)
            continue;
        EXPECT_EQ(changed, c.changed) << c.name;
        if (c.flags & kFlagDataDescriptor) {
            ASSERT_NE(e.fDataDescriptor, nullptr) << c.name;
            EXPECT_EQ(e.fDataDescriptor->fSignature, DataDescriptor::kSignature);
            EXPECT_EQ(e.fDataDescriptor->fCRC32, c.finalCRC);
            EXPECT_EQ(e.fDataDescriptor->fUncompressedSize, c.finalU);
            EXPECT_EQ(+e.fLFH.fCRC32, 0x11111111u) << "header left alone";
            continue;
        }
        EXPECT_EQ(+e.fLFH.fCRC32, c.finalCRC) << c.name;
        EXPECT_EQ(+e.fLFH.fUncompressedSize, +done.fCDH.fUncompressedSize) << c.name;
        EXPECT_EQ(+e.fLFH.fCompressedSize, +done.fCDH.fCompressedSize) << c.name;
        if (e.fZip64) {
            std::uint64_t u;
            std::memcpy(&u, e.fExtraField.get() + e.findZip64Block() + 4, 8);
            EXPECT_EQ(u, c.finalU) << c.name;
        }
    }
}

// ---- Archives from an independent producer ----

std::string sandbox(const std::string& name) {
    const std::string dir = std::string(ORVEX_BUILD_DIR) + "/test-sandbox/centraldir-" + name;
    const std::string cmd = "rm -rf '" + dir + "' && mkdir -p '" + dir + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return dir;
}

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
        const std::string dir = sandbox(c.name);
        {
            std::ofstream py(dir + "/make.py");
            py << "import zipfile,zlib\n"
               << c.script
               << "for i in zipfile.ZipFile('out.zip').infolist():\n"
                  "  print(i.filename.encode('utf-8').hex(),i.file_size,i.compress_size,"
                  "i.CRC,i.header_offset)\n";
        }
        const std::string cmd = "cd '" + dir + "' && python3 make.py > listing.txt";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << c.name;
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
        std::system(("rm -rf '" + dir + "'").c_str());
    }
}

} // namespace
