// Tests of the record writers: local headers, central headers and end records, read back by
// our own reader and checked by Python's zipfile and Info-ZIP's unzip.
#include "TestFiles.h"
#include "ToolRun.h"
#include "ZpCentralDir.h"
#include "crafted_zip_support.h"

#include <pkglib/PackageException.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace craftedzip;

// The tests write through this directory type into a VecFile, then check the bytes at fixed record
// offsets, hand the saved file to outside tools, or parse a copy with a second CentralDir.
// Properties travel beside the bytes in a Props object, keyed by entry name, with "/" standing for
// the archive itself. Setting the totals or an entry's fields directly lets a test reach 4 GB
// limits without producing that much data.
typedef ZpCentralDir<PkgAppContext> CentralDir;

// VecFile is a seekable file in memory that grows as it is written.
class VecFile : public pkg::IPkgFSFileCommon {
public:
    // The whole file content. Tests read it directly to check bytes, and fill it directly to set
    // up a file for reading, which leaves the position at 0.
    Bytes fData;

    std::ios_base::openmode getMode() const override {
        return std::ios_base::in | std::ios_base::out;
    }
    int close() override { return 0; }
    int read(void* buffer, int n) override {
        // A position at or past the end gives 0 bytes left, which keeps the unsigned subtraction
        // from wrapping round. A request for more than is left gets a short count.
        const std::size_t left = fPos < fData.size() ? fData.size() - fPos : 0;
        const std::size_t count = std::min<std::size_t>(left, static_cast<std::size_t>(n));
        if (count != 0)
            std::memcpy(buffer, fData.data() + fPos, count);
        fPos += count;
        return static_cast<int>(count);
    }
    int write(const void* buffer, int n) override {
        // Only a write that passes the end grows the vector; one inside it overwrites in place.
        // After a seek beyond the end, resize fills the gap with zeros.
        if (fData.size() < fPos + n)
            fData.resize(fPos + n);
        std::memcpy(fData.data() + fPos, buffer, static_cast<std::size_t>(n));
        fPos += static_cast<std::size_t>(n);
        // The result is a status and not a byte count, unlike that of read.
        return 0;
    }
    int seek(std::int64_t offset, int whence) override {
        // The base is the start for 0, the current position for 1 and the end for any other value.
        // The target is not limited to the file's size.
        const std::int64_t base = whence == 0   ? 0
                                  : whence == 1 ? static_cast<std::int64_t>(fPos)
                                                : static_cast<std::int64_t>(fData.size());
        fPos = static_cast<std::size_t>(base + offset);
        return 0;
    }
    std::int64_t tell() override { return static_cast<std::int64_t>(fPos); }
    int flush() override { return 0; }
    // The position stays where it was, so after a shortening it can lie beyond the end; read then
    // returns 0 and write fills the gap.
    int truncate(std::int64_t length) override {
        fData.resize(static_cast<std::size_t>(length));
        return 0;
    }
    std::uint32_t getCapabilities() override { return 31; }

private:
    std::size_t fPos = 0;
};

// The low half goes first: 0x00010002 becomes le16(2) followed by le16(1).
Bytes le32(std::uint32_t v) {
    return le16(std::uint16_t(v)) + le16(std::uint16_t(v >> 16));
}
// There is no bounds check, so at + n must not exceed b.size(). That is why several tests use
// ASSERT_EQ on the size before they slice.
Bytes slice(const Bytes& b, std::size_t at, std::size_t n) {
    return Bytes(b.begin() + at, b.begin() + at + n);
}

// storedEntry makes the central record of a stored entry holding data.
CDEntry storedEntry(const std::string& name, const std::string& data) {
    CDEntry e;
    e.setFilename(name.data(), name.size());
    e.fCDH.fVersionMadeBy = 20;
    e.fCDH.fVersionNeeded = 20;
    e.fCDH.fFlags = kFlagUTF8;
    // The checksum is of the plain data, which for a stored entry is also what lies in the
    // archive.
    e.fCDH.fCRC32 = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    e.fCDH.fCompressedSize = e.fCDH.fUncompressedSize = static_cast<std::uint32_t>(data.size());
    // Sizes are held twice, in the header's 32-bit fields and in these wider ones. Tests that need
    // 4 GB values change only the wider ones afterwards and expect the writer to bring the header
    // into line.
    e.fCompressedSize = e.fUncompressedSize = data.size();
    return e;
}

// writeArchive writes stored entries with their local headers, the directory and the end
// records into file, as an update does.
void writeArchive(VecFile& file, Props& props,
                  const std::vector<std::pair<std::string, std::string>>& entries,
                  CentralDir& dir) {
    for (const auto& nd : entries) {
        boost::shared_ptr<CDEntry> e(new CDEntry(storedEntry(nd.first, nd.second)));
        // The offset has to be taken before the local header is written, while tell() still gives
        // the place where that header will start.
        e->fLocalHeaderOffset = e->fCDH.fLocalHeaderOffset =
            static_cast<std::uint32_t>(file.tell());
        LocalEntry local(*e, props);
        local.writeLFH(file, props);
        // The data follows its local header directly and unchanged, since the entries are stored.
        // An empty entry writes 0 bytes here.
        file.write(nd.second.data(), static_cast<int>(nd.second.size()));
        dir.addEntry(e);
    }
    // This comes after the loop because the directory lists the offsets collected there. It also
    // writes the end records, which the tests then look for at the end of the file.
    dir.writeDirectory(file, props);
}

// The stream is closed on return, so the bytes are on hand for an outside program that is run
// next.
void saveBytes(const std::string& path, const Bytes& b) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Sandbox is the shared sandbox, in the build folder's "test-sandbox".
struct Sandbox : testfiles::Sandbox {
    explicit Sandbox(const std::string& name)
        : testfiles::Sandbox("cdwrite-" + name, std::string(ORVEX_BUILD_DIR) + "/test-sandbox") {}
};

TEST(RecordWriters, ArchiveIsAcceptedByPeersAndReadBack) {
    Props props(nullptr);
    props.setZipProperty("/", pkg::kPropComment, "written by the writers", false);
    // The hex digits spell the eight characters "TEXTttxt", type first and creator second, as the
    // extra field check at the end of this test shows.
    props.setZipProperty("b/typed.txt", pkg::kPropMacTypeCreator, "5445585474747874", false);
    // The digits are in stored byte order, low byte first, so "2158" is 0x5821. Its top 7 bits are
    // 44, counted from 1980, and the month and day bits are both 1.
    props.setZipProperty("a.txt", pkg::kPropDOSDate, "2158", false); // 0x5821: 2024-01-01
    props.setZipProperty("a.txt", pkg::kPropDOSTime, "0060", false); // 0x6000: 12:00:00
    VecFile file;
    CentralDir dir(true);
    writeArchive(file, props, {{"a.txt", "hello"}, {"b/typed.txt", "typed content"}, {"empty", ""}},
                 dir);

    const Sandbox box("peers");
    const std::string sb = box.dir().string();
    saveBytes(sb + "/out.zip", file.fData);
    // With -t unzip decompresses the entries and compares their checksums; a zero exit status
    // means it found no error.
    EXPECT_EQ(tooltest::run(("unzip -tq '" + sb + "/out.zip' > /dev/null")), 0);
    EXPECT_EQ(tooltest::run(("zipinfo '" + sb + "/out.zip' > /dev/null")), 0);
    const std::string py =
        "python3 -c \"import zipfile,sys\n"
        "z=zipfile.ZipFile(sys.argv[1])\n"
        "assert z.testzip() is None\n"
        "assert [i.filename for i in z.infolist()]==['a.txt','b/typed.txt','empty']\n"
        "assert z.read('b/typed.txt')==b'typed content'\n"
        "assert z.comment==b'written by the writers'\n"
        "assert z.getinfo('a.txt').date_time==(2024,1,1,12,0,0)\n\" '" +
        sb + "/out.zip'";
    EXPECT_EQ(tooltest::run(py), 0);

    // Our reader sees the same records and properties.
    Props readProps(nullptr);
    CentralDir back(true);
    VecFile in;
    in.fData = file.fData;
    // The end record is read first, then the ZIP64 data, then the entries, because each step
    // relies on positions and counts that the one before has established.
    back.readECD(in, readProps);
    back.readZip64Data(in);
    back.readCDEntries(in, readProps);
    // An assertion that stops the test, because fEntries[1] is used below.
    ASSERT_EQ(back.fEntries.size(), 3u);
    EXPECT_EQ(readProps.getZipProperty("/", pkg::kPropComment), "written by the writers");
    EXPECT_EQ(readProps.getZipProperty("b/typed.txt", pkg::kPropMacTypeCreator),
              "5445585474747874");
    EXPECT_EQ(readProps.getZipProperty("a.txt", pkg::kPropDOSDate), "2158");
    // The unary plus passes a promoted copy of each field, as EXPECT_EQ would otherwise bind a
    // reference to the header's member.
    EXPECT_EQ(+back.fEntries[1]->fCDH.fLocalHeaderOffset,
              +dir.fEntries[1]->fCDH.fLocalHeaderOffset);
    // readLFH reads from the current position, so the offset from the central record is tried out
    // here: a wrong one would not lead to this entry's name.
    in.seek(static_cast<std::int64_t>(back.fEntries[1]->fLocalHeaderOffset), 0);
    LocalEntry local;
    local.readLFH(in);
    EXPECT_STREQ(local.fFilename.get(), "b/typed.txt");
    // The block has a 4-byte head and 12 bytes of content, "ZPIT" plus the eight type and creator
    // characters, and is the entire extra field.
    EXPECT_EQ(Bytes(local.fExtraField.get(), local.fExtraField.get() + local.getExtraFieldLen()),
              le16(0x2705) + le16(12) + str("ZPITTEXTttxt"));
}

TEST(RecordWriters, EndRecordsAndTheZip64Threshold) {
    struct Case {
        std::uint64_t count, size, offset;
        bool zip64;
    };
    // The cases sit on both sides of each limit. A value equal to the all-ones marker already
    // needs ZIP64, since a reader could not tell it from the marker.
    const Case cases[] = {
        {0xFFFE, 100, 200, false},      {0xFFFF, 100, 200, true},
        {5, 0xFFFFFFFEull, 200, false}, {5, 0xFFFFFFFFull, 200, true},
        {5, 100, 0xFFFFFFFFull, true},  {5, 100, 0x100000000ull, true},
    };
    for (const Case& c : cases) {
        Props props(nullptr);
        CentralDir dir(true);
        dir.fTotalEntries = c.count;
        dir.fCDSize = c.size;
        dir.fCDOffset = c.offset;
        VecFile file;
        // A start other than 0 makes the offset stored in the ZIP64 locator checkable: it must be
        // 7.
        file.fData.resize(7); // the records start at offset 7
        file.seek(7, 0);
        dir.writeECD(file, props);
        const Bytes& b = file.fData;
        // The sizes are 56 for the ZIP64 end record, 20 for its locator and 22 for the classic end
        // record without a comment, so 105 bytes in all with ZIP64 and 29 without.
        ASSERT_EQ(b.size(), 7u + (c.zip64 ? 56 + 20 : 0) + 22) << c.count;
        const std::size_t ecd = b.size() - 22;
        if (c.zip64) {
            EXPECT_EQ(slice(b, 7, 4), str("PK\x06\x06"));
            // The record's own size field leaves out the signature and itself: 56 - 4 - 8 = 44.
            EXPECT_EQ(slice(b, 11, 8), le64(44));
            EXPECT_EQ(b[19], 45);
            EXPECT_EQ(b[21], 0);
            // Four 8-byte values from offset 24 of the record: entries on this disk, entries in
            // total, directory size and directory offset.
            EXPECT_EQ(slice(b, 7 + 24, 32),
                      le64(c.count) + le64(c.count) + le64(c.size) + le64(c.offset));
            // The locator starts at 7 + 56 = 63 and points back to the ZIP64 record at 7.
            EXPECT_EQ(slice(b, 63, 20), str("PK\x06\x07") + le32(0) + le64(7) + le32(1));
        }
        const std::uint16_t count16 = c.count >= 0xFFFF ? 0xFFFF : std::uint16_t(c.count);
        // Each classic field is capped on its own. With a size of 0xFFFFFFFF the count stays 5 and
        // the offset 200, although ZIP64 records are present.
        EXPECT_EQ(slice(b, ecd, 22),
                  str("PK\x05\x06") + le16(0) + le16(0) + le16(count16) + le16(count16) +
                      le32(std::uint32_t(std::min<std::uint64_t>(c.size, 0xFFFFFFFF))) +
                      le32(std::uint32_t(std::min<std::uint64_t>(c.offset, 0xFFFFFFFF))) + le16(0))
            << c.count << " " << c.size << " " << c.offset;
    }
}

// An archive of 65,535 entries gets ZIP64 end records with both classic counts 0xFFFF (one
// entry fewer gets none: EndRecordsAndTheZip64Threshold). Peers and our reader agree.
TEST(RecordWriters, Zip64EndRecordsFromFFFFEntries) {
    const Sandbox box("ffff");
    const std::string sb = box.dir().string();
    for (std::size_t count : {std::size_t(0xFFFF)}) {
        Props props(nullptr);
        VecFile file;
        CentralDir dir(true);
        std::vector<std::pair<std::string, std::string>> entries;
        for (std::size_t i = 0; i < count; ++i)
            entries.push_back({"e" + std::to_string(i), ""});
        writeArchive(file, props, entries, dir);
        const Bytes& b = file.fData;
        const bool zip64 = count == 0xFFFF;
        // Without an archive comment the locator begins 20 + 22 = 42 bytes before the end.
        EXPECT_EQ(slice(b, b.size() - 42, 4) == str("PK\x06\x07"), zip64) << count;
        EXPECT_EQ(slice(b, b.size() - 22 + 8, 4),
                  le16(std::uint16_t(count)) + le16(std::uint16_t(count)));

        const std::string path = sb + "/n" + std::to_string(count) + ".zip";
        saveBytes(path, b);
        EXPECT_EQ(tooltest::run(("python3 -c \"import zipfile,sys; "
                                 "assert len(zipfile.ZipFile(sys.argv[1]).infolist())==" +
                                 std::to_string(count) + "\" '" + path + "'")
                                    .c_str()),
                  0);
        EXPECT_EQ(tooltest::run(("unzip -tqq '" + path + "' > /dev/null")), 0) << count;
        Props readProps(nullptr);
        CentralDir back(true);
        VecFile in;
        in.fData = b;
        back.readECD(in, readProps);
        back.readZip64Data(in);
        back.readCDEntries(in, readProps);
        EXPECT_EQ(back.fEntries.size(), count);
        // The local headers come first in the file, so a ZIP64 record that exists cannot be at
        // offset 0, and 0 can mean that there is none.
        EXPECT_EQ(back.fZip64Locator.fZip64ECDOffset != 0, zip64);
    }
}

// The comment's length is a 2-byte field at offset 20 of the end record, so 65535 is the longest
// that fits.
TEST(RecordWriters, ArchiveCommentLimit) {
    for (std::size_t len : {std::size_t(0), std::size_t(1), std::size_t(65535)}) {
        Props props(nullptr);
        props.setZipProperty("/", pkg::kPropComment, std::string(len, 'c'), false);
        CentralDir dir(true);
        VecFile file;
        dir.writeECD(file, props);
        EXPECT_EQ(file.fData.size(), 22 + len);
        EXPECT_EQ(dir.getCommentLength(), len);
        EXPECT_EQ(slice(file.fData, 20, 2), le16(std::uint16_t(len)));
    }
    Props props(nullptr);
    props.setZipProperty("/", pkg::kPropComment, std::string(65536, 'c'), false);
    CentralDir dir(true);
    VecFile file;
    EXPECT_EQ(codeOf([&] { dir.writeECD(file, props); }), pkg::PkgErr_BadArgument);
    // The refusal has to come before the first byte is written, or the file would be left with
    // part of an end record.
    EXPECT_TRUE(file.fData.empty());
}

// The block holds just the values that do not fit their 32-bit fields, in the order uncompressed
// size, compressed size, offset. A block already in the extra field is replaced where it stands or
// dropped, and other blocks are kept.
TEST(RecordWriters, CentralHeaderZip64Block) {
    struct Case {
        const char* name;
        std::uint64_t uncompressed, compressed, offset;
        Bytes extraBefore;
        Bytes expectedExtra;
        std::uint8_t version;
    };
    const Bytes other = le16(0x5455) + le16(1) + Bytes{9};
    const Case cases[] = {
        {"offset 0x100000000 only", 3, 3, 0x100000000ull, Bytes(),
         le16(1) + le16(8) + le64(0x100000000ull), 45},
        {"small values drop an old block", 3, 3, 100, le16(1) + le16(8) + le64(100) + other, other,
         20},
        {"all three, placed where the old block stood", 0x100000001ull, 0x100000002ull,
         0x100000003ull, other + le16(1) + le16(28) + Bytes(28, 0),
         other + le16(1) + le16(24) + le64(0x100000001ull) + le64(0x100000002ull) +
             le64(0x100000003ull),
         45},
        {"new block goes first", 0xFFFFFFFFull, 4, 5, other,
         le16(1) + le16(8) + le64(0xFFFFFFFFull) + other, 45},
        {"no block, no extra field", 1, 2, 3, Bytes(), Bytes(), 20},
    };
    for (const Case& c : cases) {
        Props props(nullptr);
        CDEntry e = storedEntry("f", "");
        e.setExtraField(c.extraBefore.data(), c.extraBefore.size());
        e.fUncompressedSize = c.uncompressed;
        e.fCompressedSize = c.compressed;
        e.fLocalHeaderOffset = c.offset;
        e.fCDH.fUncompressedSize = kZip64Marker32; // stale markers are corrected
        // The cast cuts 0x100000000 down to 0, so the header starts out with a wrong offset that
        // writeCDH must turn into the marker.
        e.fCDH.fLocalHeaderOffset = static_cast<std::uint32_t>(c.offset);
        VecFile file;
        e.writeCDH(file, props);
        const Bytes& b = file.fData;
        // A central header is 46 bytes, followed by the 1-byte name "f" and the extra field, which
        // therefore starts at 47.
        ASSERT_EQ(b.size(), 46u + 1 + c.expectedExtra.size()) << c.name;
        EXPECT_EQ(slice(b, 47, c.expectedExtra.size()), c.expectedExtra) << c.name;
        EXPECT_EQ(slice(b, 30, 2), le16(std::uint16_t(c.expectedExtra.size()))) << c.name;
        // Byte 6 is the low byte of the version needed: it stays at the 20 set by storedEntry, or
        // becomes 45 when a ZIP64 block is written.
        EXPECT_EQ(b[6], c.version) << c.name;
        auto field = [](std::uint64_t v) {
            return le32(v >= 0xFFFFFFFF ? 0xFFFFFFFF : std::uint32_t(v));
        };
        EXPECT_EQ(slice(b, 20, 4), field(c.compressed)) << c.name;
        EXPECT_EQ(slice(b, 24, 4), field(c.uncompressed)) << c.name;
        EXPECT_EQ(slice(b, 42, 4), field(c.offset)) << c.name;
    }
}

TEST(RecordWriters, MacBlockFollowsTheProperty) {
    struct Case {
        const char* name;
        Bytes extraBefore;
        const char* property;
        Bytes expectedExtra;
        bool localRebuilt; // the local header rebuilds or drops a block it has, adds none
    };
    const Bytes other = le16(0x7875) + le16(2) + Bytes{1, 2};
    const Bytes mac = le16(0x2705) + le16(12) + str("ZPITTEXTttxt");
    // The old block is 2 bytes longer than the new one, so a replacement must also move what
    // follows and shorten the recorded length.
    const Bytes oldMac = le16(0x2705) + le16(14) + str("ZPITabcdefgh!!");
    const Case cases[] = {
        {"added when set", other, "5445585474747874", other + mac, false},
        {"added to an empty field", Bytes(), "5445585474747874", mac, false},
        {"replaced in place", oldMac + other, "5445585474747874", mac + other, true},
        {"dropped when unset", other + oldMac, "", other, true},
    };
    for (const Case& c : cases) {
        Props props(nullptr);
        // An empty string in the table stands for a property that is not set at all.
        if (*c.property)
            props.setZipProperty("f", pkg::kPropMacTypeCreator, c.property, false);
        CDEntry e = storedEntry("f", "");
        e.setExtraField(c.extraBefore.data(), c.extraBefore.size());
        VecFile file;
        e.writeCDH(file, props);
        EXPECT_EQ(slice(file.fData, 47, file.fData.size() - 47), c.expectedExtra) << c.name;
        EXPECT_EQ(slice(file.fData, 30, 2), le16(std::uint16_t(c.expectedExtra.size()))) << c.name;
        // The entry in memory must be updated too, not just the bytes written.
        EXPECT_EQ(+e.fCDH.fExtraFieldLen, c.expectedExtra.size()) << c.name;

        // The local header follows the same property.
        LocalEntry local;
        local.fLFH.fFilenameLen = 1;
        local.fFilename.reset(new char[2]{'f', 0});
        // The extra byte keeps the array from having length zero when the case has no extra field.
        local.fExtraField.reset(new std::uint8_t[c.extraBefore.size() + 1]);
        if (!c.extraBefore.empty())
            std::memcpy(local.fExtraField.get(), c.extraBefore.data(), c.extraBefore.size());
        local.fLFH.fExtraFieldLen = static_cast<std::uint16_t>(c.extraBefore.size());
        VecFile lf;
        local.writeLFH(lf, props);
        // A local header is 30 bytes, and the 1-byte name puts the extra field at 31.
        const Bytes localExtra = slice(lf.fData, 31, lf.fData.size() - 31);
        EXPECT_EQ(slice(lf.fData, 28, 2), le16(std::uint16_t(localExtra.size()))) << c.name;
        EXPECT_EQ(localExtra, c.localRebuilt ? c.expectedExtra : c.extraBefore) << c.name;
    }
}

TEST(RecordWriters, LocalHeaderTakesDateTimeAndKeepsItsZip64Offset) {
    Props props(nullptr);
    props.setZipProperty("big", pkg::kPropDOSDate, "2158", false);
    props.setZipProperty("big", pkg::kPropDOSTime, "0060", false);
    props.setZipProperty("big", pkg::kPropMacTypeCreator, "5445585474747874", false);
    CDEntry e = storedEntry("big", "");
    e.fUncompressedSize = 0x123456789ull;
    e.fCompressedSize = 0x100000000ull;
    LocalEntry local(e, props);
    VecFile file;
    local.writeLFH(file, props);
    const Bytes& b = file.fData;
    // Time comes before date in the header, two bytes each.
    EXPECT_EQ(slice(b, 10, 4), le16(0x6000) + le16(0x5821));
    // The ZIP64 block takes 4 + 16 bytes and the Mac block 4 + 12, together 36. With the 3-byte
    // name they start at 33 and 53.
    EXPECT_EQ(slice(b, 28, 2), le16(36));
    EXPECT_EQ(slice(b, 33, 20), le16(1) + le16(16) + le64(0x123456789ull) + le64(0x100000000ull));
    // The block is present although e had no extra field, unlike in MacBlockFollowsTheProperty,
    // where writeLFH adds none to an entry filled in by hand.
    EXPECT_EQ(slice(b, 53, 16), le16(0x2705) + le16(12) + str("ZPITTEXTttxt"));
    EXPECT_TRUE(local.fZip64);
    EXPECT_EQ(local.fZip64Offset, 0u);
    EXPECT_EQ(local.findZip64Block(), 0);

    // A ZIP64 block of the wrong size is not written and the length says so.
    LocalEntry odd;
    // An empty 4-byte block is followed by a ZIP64 block with 8 bytes of content, where a local
    // header's holds both sizes in 16. Only the first block is to remain, so the length goes from
    // 16 to 4.
    const Bytes extra = le16(0x7875) + le16(0) + le16(1) + le16(8) + le64(5);
    odd.fLFH.fFilenameLen = 1;
    odd.fFilename.reset(new char[2]{'x', 0});
    odd.fExtraField.reset(new std::uint8_t[extra.size()]);
    std::memcpy(odd.fExtraField.get(), extra.data(), extra.size());
    odd.fLFH.fExtraFieldLen = static_cast<std::uint16_t>(extra.size());
    VecFile of;
    odd.writeLFH(of, props);
    EXPECT_EQ(slice(of.fData, 28, 2), le16(4));
    EXPECT_EQ(of.fData.size(), 30u + 1 + 4);
    EXPECT_FALSE(odd.fZip64);
}

} // namespace
