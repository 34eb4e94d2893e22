// Tests of the ZIP record layouts, their byte-order handling and the DOS clock.
#include "ZipRecords.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

using namespace pkg::zip;

typedef std::vector<std::uint8_t> Bytes;

// Writes a record into a buffer of exactly its declared size. A record that writes too much fails
// ok(), and one that writes too little leaves bytes remaining. EXPECT is used because gtest's
// ASSERT macros need a function that returns void.
template <class Record>
Bytes toBytes(const Record& rec) {
    Bytes out(Record::calcStructSize());
    ByteWriter w(out.data(), out.size());
    rec.write(w);
    EXPECT_TRUE(w.ok());
    EXPECT_EQ(w.remaining(), 0u);
    return out;
}

// These are sizes in the file, without the variable parts that follow: names, extra fields and
// comments are not counted.
TEST(ZipRecords, FixedSizes) {
    EXPECT_EQ(LocalFileHeader::calcStructSize(), 30);
    EXPECT_EQ(CentralDirHeader::calcStructSize(), 46);
    EXPECT_EQ(EndCentralDirectory::calcStructSize(), 22);
    EXPECT_EQ(Zip64EndCentralDirectoryLocator::calcStructSize(), 20);
    EXPECT_EQ(Zip64EndCentralDirectory::calcStructSize(), 56);
    EXPECT_EQ(ExtraDataHeader::calcStructSize(), 4);
    // A 4-byte block header and two 8-byte sizes.
    EXPECT_EQ(Zip64LocalExtendedInfo::calcStructSize(), 20);
    // A 4-byte block header, then signature, type and creator of 4 bytes each.
    EXPECT_EQ(ExtraData_2705::calcStructSize(), 16);
    EXPECT_EQ(FileTypeAndCreator_2705::calcStructSize(), 8);
    // The flag selects the width of the two sizes: 4 + 4 + 2 * 4 = 16 bytes, or 4 + 4 + 2 * 8 =
    // 24.
    EXPECT_EQ(DataDescriptor::calcStructSize(false), 16);
    EXPECT_EQ(DataDescriptor::calcStructSize(true), 24);
}

// Packed fields are compared through unary + so that no reference binds to an unaligned
// member.
// A central header with a distinct value in every field, laid out by hand from the format's
// table, placed at an odd offset so that every multi-byte field is unaligned.
const std::uint8_t kCDHBytes[46] = {
    0x50, 0x4B, 0x01, 0x02, // signature
    0x3F, 0x03,             // made by 63, host 3
    0x2D, 0x00,             // needed 45, host 0
    0x08, 0x08,             // flags 0x0808
    0x08, 0x00,             // deflated
    0x21, 0x6D,             // time 0x6D21
    0x8A, 0x3F,             // date 0x3F8A
    0x78, 0x56, 0x34, 0x12, // CRC 0x12345678
    0xFF, 0xFF, 0xFF, 0xFF, // compressed size: ZIP64
    0x44, 0x33, 0x22, 0x11, // uncompressed 0x11223344
    0x05, 0x00,             // name length 5
    0x0C, 0x00,             // extra length 12
    0x03, 0x00,             // comment length 3
    0x07, 0x00,             // disk 7
    0x01, 0x00,             // internal attributes 1
    0x00, 0x00, 0xA4, 0x81, // external attributes 0x81A40000
    0xEF, 0xBE, 0xAD, 0xDE, // local header offset 0xDEADBEEF
};

TEST(ZipRecords, CentralHeaderFromUnalignedBytesRoundTrips) {
    std::uint8_t buffer[1 + sizeof(kCDHBytes)];
    std::memcpy(buffer + 1, kCDHBytes, sizeof(kCDHBytes));
    ByteReader r(buffer + 1, sizeof(kCDHBytes));
    const CentralDirHeader h = CentralDirHeader::read(r);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(+h.fSignature, CentralDirHeader::kSignature);
    EXPECT_EQ(+h.fVersionMadeBy, 63);
    EXPECT_EQ(+h.fVersionMadeByHost, 3);
    EXPECT_EQ(+h.fVersionNeeded, 45);
    EXPECT_EQ(+h.fFlags, 0x0808);
    EXPECT_EQ(+h.fCompressionMethod, kMethodDeflated);
    EXPECT_EQ(+h.fLastModTime, 0x6D21);
    EXPECT_EQ(+h.fLastModDate, 0x3F8A);
    EXPECT_EQ(+h.fCRC32, 0x12345678u);
    EXPECT_EQ(+h.fCompressedSize, kZip64Marker32);
    EXPECT_EQ(+h.fUncompressedSize, 0x11223344u);
    EXPECT_EQ(+h.fFilenameLen, 5);
    EXPECT_EQ(+h.fExtraFieldLen, 12);
    EXPECT_EQ(+h.fFileCommentLen, 3);
    EXPECT_EQ(+h.fDiskNumberStart, 7);
    EXPECT_EQ(+h.fInternalAttributes, 1);
    EXPECT_EQ(+h.fExternalAttributes, 0x81A40000u);
    EXPECT_EQ(+h.fLocalHeaderOffset, 0xDEADBEEFu);
    // Writing the record back covers the order and width of the fields as well as their values.
    EXPECT_EQ(toBytes(h), Bytes(kCDHBytes, kCDHBytes + sizeof(kCDHBytes)));

    // The raw bytes copied into the structure and swapped give the same host-order record,
    // and swapping back gives the file bytes again.
    CentralDirHeader raw;
    // This works only while the structure is packed to the 46 bytes of the file record; with
    // padding, sizeof(raw) would read past the buffer. The cast tells the compiler that
    // overwriting an object with initialized members is intended.
    std::memcpy(static_cast<void*>(&raw), buffer + 1, sizeof(raw));
    // byteswap converts between file order and host order. On a little-endian host the two are the
    // same, so it must leave the fields alone there; reversing them unconditionally would fail the
    // next check.
    const CentralDirHeader swapped = raw.byteswap();
    EXPECT_EQ(toBytes(swapped), toBytes(h));
    const CentralDirHeader back = swapped.byteswap();
    EXPECT_EQ(std::memcmp(&back, kCDHBytes, sizeof(back)), 0);
}

TEST(ZipRecords, ShortBufferFailsTheReaderWithoutOverrun) {
    ByteReader r(kCDHBytes, 45); // one byte short of a central header
    CentralDirHeader::read(r);
    EXPECT_FALSE(r.ok());
    // The last field starts at byte 42 and needs four bytes, but three are left. A failed read has
    // to give those up too, so that nothing after it can be read from the middle of a field.
    EXPECT_EQ(r.remaining(), 0u);
    std::uint8_t out[4];
    ByteWriter w(out, sizeof(out));
    w.u16(1);
    w.u32(2); // does not fit in the two bytes left
    // Overflow is reported through ok() and not by an exception, so code that writes records has
    // to ask for it.
    EXPECT_FALSE(w.ok());
}

TEST(ZipRecords, OtherRecordsRoundTripThroughBytes) {
    EndCentralDirectory ecd;
    ecd.fDiskNumber = 1;
    ecd.fCDStartDisk = 2;
    ecd.fEntriesThisDisk = 3;
    // In an archive this value and kZip64Marker32 below point to the ZIP64 records. The plain
    // record does not interpret them, so they must come back unchanged.
    ecd.fTotalEntries = 0xFFFF;
    ecd.fCDSize = 0x01020304;
    ecd.fCDOffset = kZip64Marker32;
    ecd.fCommentLen = 100;
    const Bytes ecdBytes = toBytes(ecd);
    // The signature comes from the record's own initialization; nothing above sets it.
    EXPECT_EQ(Bytes(ecdBytes.begin(), ecdBytes.begin() + 4), (Bytes{0x50, 0x4B, 0x05, 0x06}));
    ByteReader re(ecdBytes.data(), ecdBytes.size());
    EXPECT_EQ(toBytes(EndCentralDirectory::read(re)), ecdBytes);

    Zip64EndCentralDirectoryLocator loc;
    // Every byte differs, so a swapped or misplaced byte shows. The offset follows the signature
    // and a 4-byte disk number: its lowest byte 0x08 lands at index 8 and its highest, 0x01, at
    // index 15.
    loc.fZip64ECDOffset = 0x0102030405060708ull;
    loc.fTotalDisks = 1;
    const Bytes locBytes = toBytes(loc);
    EXPECT_EQ(locBytes[8], 0x08);
    EXPECT_EQ(locBytes[15], 0x01);
    ByteReader rl(locBytes.data(), locBytes.size());
    EXPECT_EQ(+Zip64EndCentralDirectoryLocator::read(rl).fZip64ECDOffset, +loc.fZip64ECDOffset);

    Zip64LocalExtendedInfo z64;
    // One more than 32 bits can hold, so a truncated field would come back as 0. The compressed
    // size below equals the 32-bit marker but is an ordinary number in a 64-bit field.
    z64.fUncompressedSize = 0x100000000ull;
    z64.fCompressedSize = 0xFFFFFFFFull;
    const Bytes zBytes = toBytes(z64);
    // The declared size 0x10 is 16, the two sizes without the 4-byte block header.
    EXPECT_EQ(Bytes(zBytes.begin(), zBytes.begin() + 4), (Bytes{0x01, 0x00, 0x10, 0x00}));
    ByteReader rz(zBytes.data(), zBytes.size());
    const Zip64LocalExtendedInfo zBack = Zip64LocalExtendedInfo::read(rz);
    EXPECT_EQ(+zBack.fUncompressedSize, +z64.fUncompressedSize);
    EXPECT_EQ(+zBack.fCompressedSize, +z64.fCompressedSize);
}

TEST(ZipRecords, SwappedSignatureTest) {
    struct Case {
        std::uint8_t bytes[4];
        bool expected;
    };
    // The last row is the accepted signature in reverse. It must be refused, so the check cannot
    // simply accept both byte orders.
    const Case cases[] = {
        {{0x50, 0x4B, 0x03, 0x04}, true},
        {{0x50, 0x4B, 0x07, 0x08}, false},
        {{0x50, 0x4B, 0x05, 0x06}, false},
        {{0x04, 0x03, 0x4B, 0x50}, false},
    };
    for (const Case& c : cases) {
        std::uint32_t value;
        // memcpy keeps the bytes in file order whatever the host: the value is 0x04034B50 on a
        // little-endian machine and 0x504B0304 on a big-endian one, and the function has to
        // recognize the one that fits its host.
        std::memcpy(&value, c.bytes, 4); // the first four bytes of a file as read
        EXPECT_EQ(LocalFileHeader::isSwappedSignature(value), c.expected) << int(c.bytes[2]);
    }
}

TEST(ZipRecords, LocalHeaderFromCentralHeader) {
    ByteReader r(kCDHBytes, sizeof(kCDHBytes));
    const CentralDirHeader cdh = CentralDirHeader::read(r);
    const LocalFileHeader lfh(cdh);
    EXPECT_EQ(+lfh.fSignature, LocalFileHeader::kSignature);
    EXPECT_EQ(+lfh.fVersionNeeded, 45);
    // Comes from the upper byte of the version needed, 0, and not from the host 3 of the version
    // made by.
    EXPECT_EQ(+lfh.fVersionNeededHost, 0);
    EXPECT_EQ(+lfh.fFlags, 0x0808);
    EXPECT_EQ(+lfh.fCompressionMethod, kMethodDeflated);
    EXPECT_EQ(+lfh.fLastModTime, 0x6D21);
    EXPECT_EQ(+lfh.fLastModDate, 0x3F8A);
    EXPECT_EQ(+lfh.fCRC32, 0x12345678u);
    // The marker is copied as it stands; the constructor does not look for the real size in a
    // ZIP64 block.
    EXPECT_EQ(+lfh.fCompressedSize, kZip64Marker32);
    EXPECT_EQ(+lfh.fUncompressedSize, 0x11223344u);
    EXPECT_EQ(+lfh.fFilenameLen, 5);
    // The name length is carried over but the central extra length of 12 is not, since the two
    // headers have separate extra fields. A local header that gets extra data needs its own length
    // set.
    EXPECT_EQ(+lfh.fExtraFieldLen, 0);
}

TEST(ZipRecords, FreshRecordsCarryOnlyTheirSignature) {
    const Bytes lfh = toBytes(LocalFileHeader());
    EXPECT_EQ(lfh, (Bytes{0x50, 0x4B, 0x03, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                          0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    const Bytes cdh = toBytes(CentralDirHeader());
    EXPECT_EQ(Bytes(cdh.begin(), cdh.begin() + 4), (Bytes{0x50, 0x4B, 0x01, 0x02}));
    EXPECT_EQ(Bytes(cdh.begin() + 4, cdh.end()), Bytes(42, 0));
    // An extra block has no signature, so a fresh header is zero throughout.
    const ExtraDataHeader none;
    EXPECT_EQ(+none.fID, 0);
    EXPECT_EQ(+none.fSize, 0);
}

TEST(ZipRecords, Zip64EndRecordFromClassicRecord) {
    EndCentralDirectory ecd;
    ecd.fEntriesThisDisk = 0xFFFF;
    ecd.fTotalEntries = 0xFFFF;
    ecd.fCDSize = 0xFFFFFFFF;
    ecd.fCDOffset = 0x12345678;
    Zip64EndCentralDirectory z;
    z.fVersionNeeded = 45;
    z.fVersionNeededHost = 3; // left as it is
    // A stale number that the update must replace with the classic record's disk number, which is
    // 0 here.
    z.fDiskNumber = 9;
    z.updateFromECD(ecd);
    const Bytes b = toBytes(z);
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 4), (Bytes{0x50, 0x4B, 0x06, 0x06}));
    // The record's own size field leaves out the signature and itself: 56 - 4 - 8 = 44.
    EXPECT_EQ(Bytes(b.begin() + 4, b.begin() + 12), (Bytes{44, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(b[12], 45);
    EXPECT_EQ(b[13], 0);
    EXPECT_EQ(b[14], 0);
    EXPECT_EQ(b[15], 3);
    EXPECT_EQ(+z.fDiskNumber, 0u);
    // Counts and sizes are widened as plain numbers, even where they equal a marker. If the real
    // values are larger, they have to be set after the update.
    EXPECT_EQ(+z.fEntriesThisDisk, 0xFFFFu);
    EXPECT_EQ(+z.fTotalEntries, 0xFFFFu);
    EXPECT_EQ(+z.fCDSize, 0xFFFFFFFFu);
    EXPECT_EQ(+z.fCDOffset, 0x12345678u);
}

TEST(ZipRecords, MacTypeCreatorBlock) {
    const ExtraData_2705 blank;
    EXPECT_EQ(+blank.fHeader.fID, 0x2705);
    // Signature, type and creator, 3 * 4 bytes, without the block header.
    EXPECT_EQ(+blank.fHeader.fSize, 12);
    // A default block has its identifier and size but no signature; building one from a type and
    // creator below adds it.
    EXPECT_FALSE(blank.hasSignature());

    FileTypeAndCreator_2705 tc;
    // The fields hold exactly four characters with no terminator, so a string copy would write one
    // byte too many.
    std::memcpy(tc.fType, "TEXT", 4);
    std::memcpy(tc.fCreator, "ttxt", 4);
    const ExtraData_2705 block(tc);
    EXPECT_TRUE(block.hasSignature());
    const Bytes b = toBytes(block);
    // The explicit length 4 keeps the zero byte at the end of the block header; without it the
    // string would stop after three bytes.
    const std::string expected = std::string("\x05\x27\x0C\x00", 4) + "ZPITTEXTttxt";
    EXPECT_EQ(std::string(b.begin(), b.end()), expected);
    // Only identifier and size are integers: the byte strings survive a swap untouched.
    const ExtraData_2705 swapped = block.byteswap();
    EXPECT_EQ(std::memcmp(swapped.fTypeCreator.fType, "TEXT", 4), 0);
    EXPECT_EQ(std::memcmp(swapped.fSignature, "ZPIT", 4), 0);
}

TEST(ZipRecords, DataDescriptorWidths) {
    DataDescriptor dd;
    dd.fCRC32 = 0xAABBCCDD;
    // The high half is 1 and the low half 2, so the two widths give visibly different bytes.
    dd.fCompressedSize = 0x100000002ull;
    dd.fUncompressedSize = 3;
    Bytes narrow(16), wide(24);
    ByteWriter wn(narrow.data(), narrow.size());
    dd.write(wn, false);
    ByteWriter ww(wide.data(), wide.size());
    dd.write(ww, true);
    ASSERT_TRUE(wn.ok() && wn.remaining() == 0);
    ASSERT_TRUE(ww.ok() && ww.remaining() == 0);
    // The narrow form keeps the low 32 bits, turning 0x100000002 into 2, and the writer still
    // reports success. Whoever writes the descriptor must choose the wide form for large sizes.
    EXPECT_EQ(narrow,
              (Bytes{0x50, 0x4B, 0x07, 0x08, 0xDD, 0xCC, 0xBB, 0xAA, 2, 0, 0, 0, 3, 0, 0, 0}));
    // Starts at byte 8, after the signature and the CRC.
    EXPECT_EQ(Bytes(wide.begin() + 8, wide.end()),
              (Bytes{2, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(ZipRecords, ExtraFieldWalkStopsAtTheFieldEnd) {
    // declared is the size the block's header states, available the bytes really left for it. They
    // differ when the field ends inside a block.
    struct Seen {
        std::uint16_t id;
        std::uint16_t declared;
        std::size_t available;
    };
    struct Case {
        const char* name;
        Bytes field;
        std::vector<Seen> expected;
    };
    // A block that claims 16 bytes with 3 left is still handed out, with those 3, so a visitor
    // must go by fData and not by the declared size. Fewer than 4 bytes at the end cannot hold a
    // header and are passed over without a visit or an error.
    const Case cases[] = {
        {"two blocks",
         {0x01, 0x00, 0x02, 0x00, 0xAA, 0xBB, 0x05, 0x27, 0x00, 0x00},
         {{0x0001, 2, 2}, {0x2705, 0, 0}}},
        {"block claims more than is left", {0x01, 0x00, 0x10, 0x00, 1, 2, 3}, {{0x0001, 16, 3}}},
        {"trailing bytes shorter than a header",
         {0x09, 0x00, 0x00, 0x00, 0xAA, 0xBB, 0xCC},
         {{0x0009, 0, 0}}},
        {"too short for any header", {0x01, 0x00, 0x00}, {}},
        {"empty", {}, {}},
    };
    // The empty row may pass a null pointer with size 0, so the walk has to check the size before
    // it reads.
    for (const Case& c : cases) {
        std::vector<Seen> seen;
        walkExtraField(c.field.data(), c.field.size(), [&](ExtraBlock& b) {
            seen.push_back({b.fID, b.fDeclaredSize, b.fData.remaining()});
            return true;
        });
        // Must stop the test on a mismatch, because the loop below indexes expected by the
        // positions of seen.
        ASSERT_EQ(seen.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].id, c.expected[i].id) << c.name;
            EXPECT_EQ(seen[i].declared, c.expected[i].declared) << c.name;
            EXPECT_EQ(seen[i].available, c.expected[i].available) << c.name;
        }
    }
}

// The exact time of the UT and NTFS blocks: what each says, what is cut short or names no
// modification time, and which wins when both are there.
TEST(ZipRecords, ExactTimeOfUTAndNTFSBlocks) {
    // The low n bytes of v, least significant first; n may be at most 8, or the shift would exceed
    // the 64-bit value.
    auto le = [](std::uint64_t v, int n) {
        Bytes b;
        for (int i = 0; i < n; ++i)
            b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return b;
    };
    auto join = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    // 2020-02-29 23:59:58.1234567 UTC.
    const std::uint64_t ticks = (1583020798ull + 11644473600ull) * 10000000ull + 1234567;
    // NTFS times count 100 ns ticks from 1601, which is 11644473600 seconds before 1970; the
    // 1234567 ticks left over are 123456700 ns. The size 32 covers 4 reserved bytes, tag 1 with
    // its size, and three 8-byte times.
    const Bytes ntfs = join({le(0x000a, 2), le(32, 2), le(0, 4), le(1, 2), le(24, 2), le(ticks, 8),
                             le(ticks, 8), le(ticks, 8)});
    // The flag byte 1 says a modification time follows. It is a signed 32-bit number, so
    // 0xFFFFFFFF is one second before 1970.
    const Bytes ut = join({le(0x5455, 2), le(5, 2), le(1, 1), le(0xFFFFFFFFu, 4)}); // -1 s
    struct Case {
        const char* name;
        Bytes field;
        bool known;
        std::int64_t seconds;
        std::uint32_t nanos;
    };
    // The cut rows stop inside the time itself. The UT one has 2 of its 4 bytes. The NTFS one
    // keeps 36 - 17 = 19 bytes, and after 12 bytes of headers 7 of the 8 needed remain. In the row
    // with another tag first, the size 38 is 4 reserved bytes, a 6-byte tag to step over and the
    // 28-byte time tag.
    const Case cases[] = {
        {"UT before 1970", ut, true, -1, 0},
        {"UT as zip writes it locally (mtime and atime)",
         join({le(0x5455, 2), le(9, 2), le(3, 1), le(1717245297, 4), le(1, 4)}), true, 1717245297,
         0},
        {"UT without the modification time",
         join({le(0x5455, 2), le(5, 2), le(2, 1), le(1717245297, 4)}), false, 0, 0},
        {"UT cut short", join({le(0x5455, 2), le(3, 2), le(1, 1), le(7, 2)}), false, 0, 0},
        {"NTFS", ntfs, true, 1583020798, 123456700},
        {"NTFS with another tag first",
         join({le(0x000a, 2), le(38, 2), le(0, 4), le(9, 2), le(2, 2), le(0, 2), le(1, 2),
               le(24, 2), le(ticks, 8), le(ticks, 8), le(ticks, 8)}),
         true, 1583020798, 123456700},
        {"NTFS cut short", Bytes(ntfs.begin(), ntfs.end() - 17), false, 0, 0},
        {"UT wins over a later NTFS block", join({ut, ntfs}), true, -1, 0},
        {"UT wins over an earlier NTFS block", join({ntfs, ut}), true, -1, 0},
    };
    for (const Case& c : cases) {
        // A new object for each row, since take builds on what earlier blocks left in it. The walk
        // goes on after a time is found, because a later UT block still replaces an NTFS time.
        ExactTime t;
        walkExtraField(c.field.data(), c.field.size(), [&](ExtraBlock& b) {
            t.take(b);
            return true;
        });
        EXPECT_EQ(t.fKnown, c.known) << c.name;
        EXPECT_EQ(t.fSeconds, c.known ? c.seconds : 0) << c.name;
        // When UT follows NTFS, the 123456700 ns already taken must go back to 0, or the result
        // would mix two times.
        EXPECT_EQ(t.fNanos, c.nanos) << c.name;
    }
    // A wrong block size shows in the comparison below, which expects 2 + 2 + 1 + 4 = 9 bytes.
    Bytes written(kUnixTimeBlockSize);
    ByteWriter w(written.data(), written.size());
    writeUnixTimeBlock(w, 1717245297);
    EXPECT_EQ(written, join({le(0x5455, 2), le(5, 2), le(1, 1), le(1717245297, 4)}));
}

// The DOS clock tests run in UTC so that the broken-down times are fixed.
class DOSClockTest : public ::testing::Test {
protected:
    // Saves the caller's TZ as a copy, because setenv may invalidate the text getenv returned, and
    // tells an unset variable from an empty one.
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        fHadTZ = tz != nullptr;
        if (fHadTZ)
            fOldTZ = tz;
        setenv("TZ", "UTC0", 1);
        // Makes the C library take up the changed variable; not every conversion function rereads
        // it by itself.
        tzset();
    }
    // Runs after a failed test as well, so neither the time zone nor a replaced clock leaks into
    // later tests.
    void TearDown() override {
        if (fHadTZ)
            setenv("TZ", fOldTZ.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        setDOSClock(nullptr);
    }

    // timegm reads the fields as UTC whatever TZ says. Years count from 1900 and months from 0 in
    // std::tm.
    static std::time_t utc(int year, int month, int day, int hour, int minute, int second) {
        std::tm t{};
        t.tm_year = year - 1900;
        t.tm_mon = month - 1;
        t.tm_mday = day;
        t.tm_hour = hour;
        t.tm_min = minute;
        t.tm_sec = second;
        return timegm(&t);
    }

    // Packs the expected value by hand, apart from the code under test. 2020-06-15 13:45:32 gives
    // the date (40 << 9) | (6 << 5) | 15 = 0x50CF and the time (13 << 11) | (45 << 5) | 16 =
    // 0x6DB0. An odd second is rounded down here, so rows must state even ones.
    static DOSTime dos(int year, int month, int day, int hour, int minute, int second) {
        return makeDOSTime(static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day),
                           static_cast<std::uint16_t>((hour << 11) | (minute << 5) | second / 2));
    }

    bool fHadTZ = false;
    std::string fOldTZ;
};

TEST_F(DOSClockTest, RoundsUpToEvenSeconds) {
    struct Case {
        std::time_t when;
        DOSTime expected;
    };
    // Rounding has to carry: 23:59:59 on the last day of 2011 becomes midnight of 2012, where
    // adding to the seconds alone would give an invalid 60. The last row is the latest time the
    // format holds, as seven bits of year end at 1980 + 127 = 2107.
    const Case cases[] = {
        {utc(2020, 6, 15, 13, 45, 31), dos(2020, 6, 15, 13, 45, 32)},
        {utc(2020, 6, 15, 13, 45, 30), dos(2020, 6, 15, 13, 45, 30)},
        {utc(2011, 12, 31, 23, 59, 59), dos(2012, 1, 1, 0, 0, 0)},
        {utc(1980, 1, 1, 0, 0, 0), dos(1980, 1, 1, 0, 0, 0)},
        {utc(2107, 12, 31, 23, 59, 58), dos(2107, 12, 31, 23, 59, 58)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dosTimeFromCalendar(c.when), c.expected) << c.when;
}

// Years outside 1980 to 2107 do not fit the seven-bit field and would wrap to an unrelated date,
// so they are held at the nearest end of the range.
TEST_F(DOSClockTest, OutOfRangeYearsStayValid) {
    const DOSTime epoch = dos(1980, 1, 1, 0, 0, 0);
    EXPECT_EQ(dosTimeFromCalendar(0), epoch); // 1970
    EXPECT_EQ(dosTimeFromCalendar(utc(1979, 12, 31, 23, 59, 58)), epoch);
    EXPECT_EQ(dosTimeFromCalendar(utc(2200, 3, 1, 12, 0, 0)), dos(2107, 12, 31, 23, 59, 58));
}

TEST_F(DOSClockTest, GetDOSTimeReadsTheReplaceableClock) {
    // The replaced clock supplies calendar time, and getDOSTime must apply the same rounding and
    // limits to it as dosTimeFromCalendar.
    setDOSClock([] { return utc(2011, 12, 31, 23, 59, 59); });
    EXPECT_EQ(getDOSTime(), dos(2012, 1, 1, 0, 0, 0));
    setDOSClock([] { return static_cast<std::time_t>(86400 * 365); }); // 1971
    EXPECT_EQ(getDOSTime(), dos(1980, 1, 1, 0, 0, 0));
    setDOSClock(nullptr);
    const DOSTime now = getDOSTime();
    // The top seven bits of the date count years from 1980, so the shift leaves 44 or more on a
    // machine whose clock is set to 2024 or later.
    EXPECT_GE(dosDatePart(now) >> 9, 2024 - 1980); // the system clock is back
}

// The date is the high half and the time the low half. One header gets the value from makeDOSTime
// and the other the literal 0x3F8A6D21, which also fixes the order in which makeDOSTime joins
// them.
TEST(ZipRecords, SetDateTimeSplitsTheHalves) {
    LocalFileHeader lfh;
    CentralDirHeader cdh;
    lfh.setDateTime(makeDOSTime(0x3F8A, 0x6D21));
    cdh.setDateTime(0x3F8A6D21);
    EXPECT_EQ(+lfh.fLastModTime, 0x6D21);
    EXPECT_EQ(+lfh.fLastModDate, 0x3F8A);
    EXPECT_EQ(+cdh.fLastModTime, 0x6D21);
    EXPECT_EQ(+cdh.fLastModDate, 0x3F8A);
}

} // namespace
