// Tests of the local-header reader and writer over byte-crafted entries: the name and ZIP64
// block, read failures, and local headers built from and updated by central entries.
#include "crafted_zip_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace craftedzip;

// localHeader is a local header named `name` with the extra field `extra` and both sizes
// `sizes`, every other field zero.
Bytes localHeader(const std::string& name, const Bytes& extra, std::uint32_t sizes = 0) {
    Member m = bare(name);
    m.compressedSize = m.size = sizes;
    // The member takes its extra field as a string, so the byte vector is converted here. The
    // length fields of the header then follow from the name and this string.
    m.localExtra = text(extra);
    return bytes(localRecord(m));
}

TEST(LocalEntry, ReadsHeaderNameAndZip64Block) {
    // Five bytes come before the ZIP64 block: id 0x7075, length 1 and one data byte. A lookup that
    // assumed the ZIP64 block comes first would fail here.
    const Bytes extra = le16(0x7075) + le16(1) + Bytes(1, 0) + le16(1) + le16(16) +
                        le64(0x100000005ull) + le64(0x100000006ull);
    // Both 32-bit sizes hold the marker 0xFFFFFFFF, which in the ZIP format sends a reader to the
    // ZIP64 block for the real values.
    Bytes bytes = localHeader("big.bin", extra, kZip64Marker32);
    bytes.push_back(0xEE); // the data
    MemFile file(bytes);
    LocalEntry e;
    e.readLFH(file);
    EXPECT_EQ(file.position(), bytes.size() - 1); // positioned at the data
    EXPECT_STREQ(e.fFilename.get(), "big.bin");
    EXPECT_TRUE(e.fZip64);
    // This must hold before the copies below, whose offsets are built on it: 5 plus 4 bytes of id
    // and length gives 9 for the uncompressed size, and 8 more gives 17 for the compressed size.
    ASSERT_EQ(e.findZip64Block(), 5);
    std::uint64_t u, c;
    std::memcpy(&u, e.fExtraField.get() + 9, 8);
    std::memcpy(&c, e.fExtraField.get() + 17, 8);
    EXPECT_EQ(u, 0x100000005ull);
    EXPECT_EQ(c, 0x100000006ull);
}

TEST(LocalEntry, ReadFailures) {
    // The header is 38 bytes long: 30 fixed, 3 of name and 5 of extra field. The cuts below each
    // end inside one part: 29 bytes lack the last fixed byte, 32 hold two of the three name bytes,
    // and 37 lack the last extra byte.
    const Bytes good = localHeader("abc", le16(9) + le16(1) + Bytes(1, 0));
    struct Case {
        const char* name;
        Bytes bytes;
        int code;
    };
    Bytes centralSig = good;
    // A local header starts with PK 3 4. Changing these two bytes gives PK 1 2, the signature of a
    // central header, while the rest stays valid, so only the signature check can fail.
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
        // Starts false, so the second expectation holds only if codeOf sets it for the exception
        // it caught.
        bool io = false;
        EXPECT_EQ(codeOf([&] { e.readLFH(file); }, &io), c.code) << c.name;
        EXPECT_TRUE(io) << c.name;
    }
}

// The headers lie back to back with zero sizes, so the first read leaves the file exactly at the
// second header. The extra field grows from 4 to 8 bytes, which shows that both length and buffer
// are replaced.
TEST(LocalEntry, ReadingTwiceReplacesTheExtraField) {
    Bytes bytes =
        localHeader("a", le16(9) + le16(0)) + localHeader("bb", le16(9) + le16(4) + Bytes(4, 3));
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
    // The length is passed explicitly, so a name with an embedded NUL reaches the entry whole;
    // NameWithNulIsRefused depends on this.
    e.setFilename(name.data(), name.size());
    e.fCDH.fVersionNeeded = 20;
    e.fCDH.fCompressionMethod = kMethodDeflated;
    e.fCDH.fCRC32 = crc;
    e.fCDH.fLastModDate = 0x4321;
    e.fUncompressedSize = uncompressed;
    e.fCompressedSize = compressed;
    // The 32-bit fields are capped at the marker: 10 stays 10, while 0x200000000 becomes
    // 0xFFFFFFFF. The full values stay in the 64-bit members set above.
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
    // Length 12 covers ZPIT, the four type characters and the four creator characters. The
    // property set below gives the last eight as sixteen hex digits.
    const Bytes tc = le16(0x2705) + le16(12) + str("ZPITTEXTttxt");
    // A size equal to the marker already needs ZIP64, since the 32-bit field could not tell it
    // from the marker; 0xFFFFFFFE is the largest that fits. When one size needs the block, both
    // are written, hence length 16 even with a compressed size of 5.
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
        // The unary plus passes a promoted copy of the value, so the macro does not bind a
        // reference to the header field itself.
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
    // The explicit length 3 keeps the NUL and the b; built from the literal alone, the string
    // would end after the a.
    const std::string name("a\0b", 3);
    const CDEntry cde = centralEntry(name, 1, 1);
    // Only the constructor runs inside codeOf, so the refusal has to come from the local entry and
    // not from building the central one.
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
    // With cannotRewrite set, a size difference is refused unless the data descriptor flag is on,
    // while a CRC difference alone is reported as a change. A size beyond 32 bits needs a ZIP64
    // block already present from construction, so 0x100000000 fails even where rewriting is
    // allowed. In the last case CRC and capped sizes stay equal, so only the 64-bit value in the
    // block reveals the change.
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
        // After an expected exception there is no result to compare, and the entry's contents are
        // not checked.
        if (code != -1)
            continue;
        EXPECT_EQ(changed, c.changed) << c.name;
        if (c.flags & kFlagDataDescriptor) {
            ASSERT_NE(e.fDataDescriptor, nullptr) << c.name;
            EXPECT_EQ(e.fDataDescriptor->fSignature, DataDescriptor::kSignature);
            EXPECT_EQ(e.fDataDescriptor->fCRC32, c.finalCRC);
            EXPECT_EQ(e.fDataDescriptor->fUncompressedSize, c.finalU);
            // The final CRC 0x33333333 goes to the descriptor, while the header keeps the CRC it
            // was built with.
            EXPECT_EQ(+e.fLFH.fCRC32, 0x11111111u) << "header left alone";
            continue;
        }
        EXPECT_EQ(+e.fLFH.fCRC32, c.finalCRC) << c.name;
        EXPECT_EQ(+e.fLFH.fUncompressedSize, +done.fCDH.fUncompressedSize) << c.name;
        EXPECT_EQ(+e.fLFH.fCompressedSize, +done.fCDH.fCompressedSize) << c.name;
        if (e.fZip64) {
            std::uint64_t u;
            // The 4 skips the block's id and length; the uncompressed size is the first value
            // after them.
            std::memcpy(&u, e.fExtraField.get() + e.findZip64Block() + 4, 8);
            EXPECT_EQ(u, c.finalU) << c.name;
        }
    }
}

} // namespace
