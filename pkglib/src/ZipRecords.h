// ZipRecords.h: every ZIP record the package library reads or writes, as packed structures
// whose memory layout is the file layout. Records live in host byte order; byteswap converts
// between host and file order, read/write go through the bounds-checked byte cursors.
#ifndef PKGLIB_ZIPRECORDS_H
#define PKGLIB_ZIPRECORDS_H

#include "ByteCursor.h"
#include "DOSTime.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace pkg {
namespace zip {

// Markers and limits shared by the records.
constexpr std::uint16_t kZip64Marker16 = 0xFFFF;     // 16-bit field: see the ZIP64 record
constexpr std::uint32_t kZip64Marker32 = 0xFFFFFFFF; // 32-bit field: see the ZIP64 record
constexpr std::uint32_t kMaxCommentLength = 0xFFFF;  // longest name, extra field or comment
constexpr std::uint8_t kZipVersion20 = 20;           // version needed for deflate
constexpr std::uint8_t kZipVersion45 = 45;           // version needed for ZIP64

// narrow32 returns a 64-bit value for a 32-bit header field: itself, or the ZIP64 marker.
inline std::uint32_t narrow32(std::uint64_t v) {
    return v >= kZip64Marker32 ? kZip64Marker32 : static_cast<std::uint32_t>(v);
}

// raiseVersion makes a version byte at least `version`: a copied record keeps a higher one.
inline void raiseVersion(std::uint8_t& field, std::uint8_t version) {
    if (field < version)
        field = version;
}

// General purpose flag bits the library sets or tests.
constexpr std::uint16_t kFlagEncrypted = 0x0001;      // the data is encrypted
constexpr std::uint16_t kFlagDataDescriptor = 0x0008; // CRC and sizes follow the data
constexpr std::uint16_t kFlagUTF8 = 0x0800;           // name and comment are UTF-8

// Compression methods.
constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kMethodDeflated = 8;

// Host-order conversion of little-endian file integers (a copy on little-endian hosts).
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
inline std::uint16_t swapLE(std::uint16_t v) {
    return __builtin_bswap16(v);
}
inline std::uint32_t swapLE(std::uint32_t v) {
    return __builtin_bswap32(v);
}
inline std::uint64_t swapLE(std::uint64_t v) {
    return __builtin_bswap64(v);
}
#else
inline std::uint16_t swapLE(std::uint16_t v) {
    return v;
}
inline std::uint32_t swapLE(std::uint32_t v) {
    return v;
}
inline std::uint64_t swapLE(std::uint64_t v) {
    return v;
}
#endif

#pragma pack(push, 1)

// LocalFileHeader precedes each entry's data; the name and extra field follow it.
//   off size field
//     0  4   signature 0x04034B50 ("PK\3\4")
//     4  1   version needed to extract: ZIP version (20 = 2.0)
//     5  1   version needed to extract: host system
//     6  2   general purpose flags
//     8  2   compression method
//    10  2   last modification time (DOS)
//    12  2   last modification date (DOS)
//    14  4   CRC-32 of the uncompressed data
//    18  4   compressed size
//    22  4   uncompressed size
//    26  2   file name length
//    28  2   extra field length
struct CentralDirHeader;
struct LocalFileHeader {
    static constexpr std::uint32_t kSignature = 0x04034B50;
    static constexpr std::uint16_t kSize = 30;

    std::uint32_t fSignature;
    std::uint8_t fVersionNeeded;
    std::uint8_t fVersionNeededHost;
    std::uint16_t fFlags;
    std::uint16_t fCompressionMethod;
    std::uint16_t fLastModTime;
    std::uint16_t fLastModDate;
    std::uint32_t fCRC32;
    std::uint32_t fCompressedSize;
    std::uint32_t fUncompressedSize;
    std::uint16_t fFilenameLen;
    std::uint16_t fExtraFieldLen;

    // LocalFileHeader has every field zero except the signature.
    LocalFileHeader();
    // LocalFileHeader of an entry from its central header: versions needed, flags, method,
    // time, date, CRC-32, both 32-bit sizes and the name length copied; extra length 0.
    explicit LocalFileHeader(const CentralDirHeader& cdh);

    // calcStructSize returns the fixed size, 30.
    static std::uint16_t calcStructSize() { return kSize; }
    // isSwappedSignature is true when value, the first four bytes of a file taken as an
    // integer in file byte order, is the local-header signature.
    static bool isSwappedSignature(std::uint32_t value) { return swapLE(value) == kSignature; }
    // byteswap returns a copy with every integer converted between file and host order.
    LocalFileHeader byteswap() const;
    // setDateTime stores the DOS time (low half) and DOS date (high half).
    void setDateTime(DOSTime t);
    // read parses the fixed part from r; check r.ok() afterwards.
    static LocalFileHeader read(ByteReader& r);
    // write stores the fixed part in file order.
    void write(ByteWriter& w) const;
};

// CentralDirHeader is one central-directory record; name, extra field and comment follow.
//   off size field
//     0  4   signature 0x02014B50 ("PK\1\2")
//     4  1   version made by: ZIP version
//     5  1   version made by: host system
//     6  1   version needed to extract: ZIP version
//     7  1   version needed to extract: host system
//     8  2   general purpose flags
//    10  2   compression method
//    12  2   last modification time (DOS)
//    14  2   last modification date (DOS)
//    16  4   CRC-32
//    20  4   compressed size (0xFFFFFFFF: in the ZIP64 extra block)
//    24  4   uncompressed size (0xFFFFFFFF: in the ZIP64 extra block)
//    28  2   file name length
//    30  2   extra field length
//    32  2   file comment length
//    34  2   disk number where the file starts
//    36  2   internal file attributes
//    38  4   external file attributes
//    42  4   local header offset (0xFFFFFFFF: in the ZIP64 extra block)
struct CentralDirHeader {
    static constexpr std::uint32_t kSignature = 0x02014B50;
    static constexpr std::uint16_t kSize = 46;

    std::uint32_t fSignature;
    std::uint8_t fVersionMadeBy;
    std::uint8_t fVersionMadeByHost;
    std::uint8_t fVersionNeeded;
    std::uint8_t fVersionNeededHost;
    std::uint16_t fFlags;
    std::uint16_t fCompressionMethod;
    std::uint16_t fLastModTime;
    std::uint16_t fLastModDate;
    std::uint32_t fCRC32;
    std::uint32_t fCompressedSize;
    std::uint32_t fUncompressedSize;
    std::uint16_t fFilenameLen;
    std::uint16_t fExtraFieldLen;
    std::uint16_t fFileCommentLen;
    std::uint16_t fDiskNumberStart;
    std::uint16_t fInternalAttributes;
    std::uint32_t fExternalAttributes;
    std::uint32_t fLocalHeaderOffset;

    // CentralDirHeader has every field zero except the signature.
    CentralDirHeader();

    // calcStructSize returns the fixed size, 46.
    static std::uint16_t calcStructSize() { return kSize; }
    // byteswap returns a copy with every integer converted between file and host order.
    CentralDirHeader byteswap() const;
    // setDateTime stores the DOS time (low half) and DOS date (high half).
    void setDateTime(DOSTime t);
    // read parses the fixed part from r; check r.ok() afterwards.
    static CentralDirHeader read(ByteReader& r);
    // fromFileOrder returns the header whose kSize bytes in file order start at p (the caller
    // vouches for them): one copy, the layout being the file's, then host order.
    static CentralDirHeader fromFileOrder(const std::uint8_t* p);
    // write stores the fixed part in file order.
    void write(ByteWriter& w) const;
};

// EndCentralDirectory ends every archive; the archive comment follows it.
//   off size field
//     0  4   signature 0x06054B50 ("PK\5\6")
//     4  2   number of this disk
//     6  2   disk where the central directory starts
//     8  2   entries on this disk
//    10  2   total entries (0xFFFF: see the ZIP64 end record)
//    12  4   central directory size (0xFFFFFFFF: see the ZIP64 end record)
//    16  4   central directory offset (0xFFFFFFFF: see the ZIP64 end record)
//    20  2   archive comment length
struct EndCentralDirectory {
    static constexpr std::uint32_t kSignature = 0x06054B50;
    static constexpr std::uint16_t kSize = 22;

    std::uint32_t fSignature;
    std::uint16_t fDiskNumber;
    std::uint16_t fCDStartDisk;
    std::uint16_t fEntriesThisDisk;
    std::uint16_t fTotalEntries;
    std::uint32_t fCDSize;
    std::uint32_t fCDOffset;
    std::uint16_t fCommentLen;

    // EndCentralDirectory has every field zero except the signature.
    EndCentralDirectory();

    // calcStructSize returns the fixed size, 22.
    static std::uint16_t calcStructSize() { return kSize; }
    // byteswap returns a copy with every integer converted between file and host order.
    EndCentralDirectory byteswap() const;
    // read parses the fixed part from r; check r.ok() afterwards.
    static EndCentralDirectory read(ByteReader& r);
    // write stores the record in file order.
    void write(ByteWriter& w) const;
};

// Zip64EndCentralDirectoryLocator stands directly in front of the classic end record.
//   off size field
//     0  4   signature 0x07064B50 ("PK\6\7")
//     4  4   disk that holds the ZIP64 end record
//     8  8   offset of the ZIP64 end record
//    16  4   total number of disks
struct Zip64EndCentralDirectoryLocator {
    static constexpr std::uint32_t kSignature = 0x07064B50;
    static constexpr std::uint16_t kSize = 20;

    std::uint32_t fSignature;
    std::uint32_t fZip64ECDDisk;
    std::uint64_t fZip64ECDOffset;
    std::uint32_t fTotalDisks;

    // Zip64EndCentralDirectoryLocator has every field zero except the signature.
    Zip64EndCentralDirectoryLocator();

    // calcStructSize returns the fixed size, 20.
    static std::uint16_t calcStructSize() { return kSize; }
    // byteswap returns a copy with every integer converted between file and host order.
    Zip64EndCentralDirectoryLocator byteswap() const;
    // read parses the record from r; check r.ok() afterwards.
    static Zip64EndCentralDirectoryLocator read(ByteReader& r);
    // write stores the record in file order.
    void write(ByteWriter& w) const;
};

// Zip64EndCentralDirectory carries the 64-bit counts; no extensible data is read or written.
//   off size field
//     0  4   signature 0x06064B50 ("PK\6\6")
//     4  8   size of the rest of the record (44 when written)
//    12  1   version made by: ZIP version
//    13  1   version made by: host system
//    14  1   version needed to extract: ZIP version
//    15  1   version needed to extract: host system
//    16  4   number of this disk
//    20  4   disk where the central directory starts
//    24  8   entries on this disk
//    32  8   total entries
//    40  8   central directory size
//    48  8   central directory offset
struct Zip64EndCentralDirectory {
    static constexpr std::uint32_t kSignature = 0x06064B50;
    static constexpr std::uint16_t kSize = 56;
    static constexpr std::uint64_t kRecordSizeAfterSize = 44; // kSize minus the first 12

    std::uint32_t fSignature;
    std::uint64_t fRecordSize;
    std::uint8_t fVersionMadeBy;
    std::uint8_t fVersionMadeByHost;
    std::uint8_t fVersionNeeded;
    std::uint8_t fVersionNeededHost;
    std::uint32_t fDiskNumber;
    std::uint32_t fCDStartDisk;
    std::uint64_t fEntriesThisDisk;
    std::uint64_t fTotalEntries;
    std::uint64_t fCDSize;
    std::uint64_t fCDOffset;

    // Zip64EndCentralDirectory has every field zero except the signature.
    Zip64EndCentralDirectory();

    // calcStructSize returns the fixed size, 56.
    static std::uint16_t calcStructSize() { return kSize; }
    // byteswap returns a copy with every integer converted between file and host order.
    Zip64EndCentralDirectory byteswap() const;
    // updateFromECD fills the record from a classic end record: rest size 44, made by 45 on
    // host 0, version-needed ZIP version byte 0 (its host byte and the signature are left
    // alone), disks 0, counts, directory size and offset widened from ecd.
    void updateFromECD(const EndCentralDirectory& ecd);
    // read parses the record from r; check r.ok() afterwards.
    static Zip64EndCentralDirectory read(ByteReader& r);
    // write stores the record in file order.
    void write(ByteWriter& w) const;
};

// ExtraDataHeader starts every block of an extra field.
//   off size field
//     0  2   header identifier
//     2  2   data size (not counting this header)
struct ExtraDataHeader {
    static constexpr std::uint16_t kSize = 4;

    std::uint16_t fID;
    std::uint16_t fSize;

    // ExtraDataHeader is identifier 0, size 0.
    ExtraDataHeader() : fID(0), fSize(0) {}
    ExtraDataHeader(std::uint16_t id, std::uint16_t size) : fID(id), fSize(size) {}

    // calcStructSize returns the fixed size, 4.
    static std::uint16_t calcStructSize() { return kSize; }
    // byteswap returns a copy with both integers converted between file and host order.
    ExtraDataHeader byteswap() const { return ExtraDataHeader(swapLE(fID), swapLE(fSize)); }
    // read parses the header from r; check r.ok() afterwards.
    static ExtraDataHeader read(ByteReader& r);
    // write stores the header in file order.
    void write(ByteWriter& w) const;
};

// kExtraZip64ID identifies the ZIP64 extended-information block.
constexpr std::uint16_t kExtraZip64ID = 0x0001;

// Zip64LocalExtendedInfo is the local form of the ZIP64 block: both sizes, always 16 bytes.
// (The central form holds only the 8-byte values whose 32-bit central fields are 0xFFFFFFFF,
// in the order uncompressed size, compressed size, local header offset; see ZpCentralDir.)
//   off size field
//     0  2   identifier 0x0001
//     2  2   data size 16
//     4  8   uncompressed size
//    12  8   compressed size
struct Zip64LocalExtendedInfo {
    static constexpr std::uint16_t kSize = 20;
    static constexpr std::uint16_t kDataSize = 16;

    ExtraDataHeader fHeader;
    std::uint64_t fUncompressedSize;
    std::uint64_t fCompressedSize;

    // Zip64LocalExtendedInfo sets identifier 1 and data size 16; the sizes start at zero.
    Zip64LocalExtendedInfo();

    // calcStructSize returns the fixed size, 20.
    static std::uint16_t calcStructSize() { return kSize; }
    // byteswap returns a copy with every integer converted between file and host order.
    Zip64LocalExtendedInfo byteswap() const;
    // read parses the block (header included) from r; check r.ok() afterwards.
    static Zip64LocalExtendedInfo read(ByteReader& r);
    // write stores the block in file order.
    void write(ByteWriter& w) const;
};

// FileTypeAndCreator_2705 is a Mac file type and creator, four bytes each, as stored.
struct FileTypeAndCreator_2705 {
    static constexpr std::uint16_t kSize = 8;

    std::uint8_t fType[4];
    std::uint8_t fCreator[4];

    // FileTypeAndCreator_2705 is all zero.
    FileTypeAndCreator_2705();

    // calcStructSize returns the fixed size, 8.
    static std::uint16_t calcStructSize() { return kSize; }
    // byteswap returns a copy; type and creator are byte strings and are never reordered.
    FileTypeAndCreator_2705 byteswap() const { return *this; }
};

// kExtra2705ID identifies the Mac file type and creator block.
constexpr std::uint16_t kExtra2705ID = 0x2705;

// ExtraData_2705 is the Mac file type and creator block. Readers accept data sizes of 12 or
// more (later bytes, such as Finder flags, are ignored) when the data starts with "ZPIT".
//   off size field
//     0  2   identifier 0x2705
//     2  2   data size 12
//     4  4   signature "ZPIT"
//     8  4   Mac file type (as stored)
//    12  4   Mac creator (as stored)
struct ExtraData_2705 {
    static constexpr std::uint16_t kSize = 16;
    static constexpr std::uint16_t kDataSize = 12;
    static const std::uint8_t kSignature[4]; // "ZPIT"

    ExtraDataHeader fHeader;
    std::uint8_t fSignature[4];
    FileTypeAndCreator_2705 fTypeCreator;

    // ExtraData_2705 sets identifier 0x2705 and data size 12; signature, type, creator zero.
    ExtraData_2705();
    // ExtraData_2705 with signature "ZPIT" and the given type and creator.
    explicit ExtraData_2705(const FileTypeAndCreator_2705& typeCreator);

    // calcStructSize returns the fixed size, 16.
    static std::uint16_t calcStructSize() { return kSize; }
    // byteswap returns a copy with identifier and size converted; the rest is copied.
    ExtraData_2705 byteswap() const;
    // hasSignature is true when the signature bytes are "ZPIT".
    bool hasSignature() const;
    // write stores the block in file order.
    void write(ByteWriter& w) const;
};

#pragma pack(pop)

static_assert(sizeof(LocalFileHeader) == LocalFileHeader::kSize, "packed layout");
static_assert(sizeof(CentralDirHeader) == CentralDirHeader::kSize, "packed layout");

inline CentralDirHeader CentralDirHeader::fromFileOrder(const std::uint8_t* p) {
    // A header is copied many times over when a large directory is read: no zeroing first.
    union Raw {
        Raw() {}
        CentralDirHeader header;
    } raw;
    std::memcpy(static_cast<void*>(&raw.header), p, kSize);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return raw.header.byteswap();
#else
    return raw.header;
#endif
}
static_assert(sizeof(EndCentralDirectory) == EndCentralDirectory::kSize, "packed layout");
static_assert(sizeof(Zip64EndCentralDirectoryLocator) == Zip64EndCentralDirectoryLocator::kSize,
              "packed layout");
static_assert(sizeof(Zip64EndCentralDirectory) == Zip64EndCentralDirectory::kSize, "packed layout");
static_assert(sizeof(ExtraDataHeader) == ExtraDataHeader::kSize, "packed layout");
static_assert(sizeof(Zip64LocalExtendedInfo) == Zip64LocalExtendedInfo::kSize, "packed layout");
static_assert(sizeof(FileTypeAndCreator_2705) == FileTypeAndCreator_2705::kSize, "packed layout");
static_assert(sizeof(ExtraData_2705) == ExtraData_2705::kSize, "packed layout");

// DataDescriptor follows an entry's data when flag bit 3 is set. Its sizes are 8 bytes each
// when the entry's local header carries the ZIP64 block, 4 bytes each otherwise; so it is
// held unpacked and written by width.
//   off size field
//     0  4   signature 0x08074B50 ("PK\7\8"; at the start of a file it marks a split archive)
//     4  4   CRC-32
//     8  4|8 compressed size
//  12|16 4|8 uncompressed size
struct DataDescriptor {
    static constexpr std::uint32_t kSignature = 0x08074B50;
    static constexpr std::uint16_t kSize32 = 16;
    static constexpr std::uint16_t kSize64 = 24;

    std::uint32_t fSignature = kSignature;
    std::uint32_t fCRC32 = 0;
    std::uint64_t fCompressedSize = 0;
    std::uint64_t fUncompressedSize = 0;

    // calcStructSize returns the written size: 24 with 8-byte sizes, 16 otherwise.
    static std::uint16_t calcStructSize(bool zip64) { return zip64 ? kSize64 : kSize32; }
    // write stores the descriptor in file order with 8-byte sizes when zip64 is true and the
    // low 32 bits of each size otherwise.
    void write(ByteWriter& w, bool zip64) const;
};

// ExtraBlock describes one block found by walkExtraField: its identifier, its declared data
// size, and a reader over the part of its data that lies inside the field.
struct ExtraBlock {
    std::uint16_t fID;
    std::uint16_t fDeclaredSize;
    std::size_t fDataOffset; // offset of the block's data inside the extra field
    ByteReader fData;        // at most fDeclaredSize bytes, never past the field's end
};

// walkExtraField calls visit(ExtraBlock&) for each block of the extra field of len bytes
// whose 4-byte header lies wholly inside the field; the next block starts after the current
// block's declared data, and the walk stops when a header would not fit or visit returns
// false. A block that claims more data than the field holds is clipped, never overrun.
template <class Visit>
void walkExtraField(const std::uint8_t* field, std::size_t len, Visit visit) {
    std::size_t pos = 0;
    while (field != nullptr && len - pos >= ExtraDataHeader::kSize) {
        ByteReader r(field + pos, len - pos);
        const ExtraDataHeader h = ExtraDataHeader::read(r);
        const std::size_t dataOffset = pos + ExtraDataHeader::kSize;
        const std::size_t avail = len - dataOffset;
        const std::size_t clipped = h.fSize < avail ? h.fSize : avail;
        ExtraBlock block{h.fID, h.fSize, dataOffset, ByteReader(field + dataOffset, clipped)};
        if (!visit(block))
            return;
        if (h.fSize >= avail)
            return;
        pos = dataOffset + h.fSize;
    }
}

// isMacBlock is true for a block that holds the Mac file type and creator: identifier 0x2705
// with at least 12 data bytes that start with "ZPIT". Other 0x2705 blocks belong to other
// tools and are kept as they are.
inline bool isMacBlock(const ExtraBlock& block) {
    if (block.fID != kExtra2705ID || block.fData.remaining() < ExtraData_2705::kDataSize)
        return false;
    const std::uint8_t* d = block.fData.current();
    for (int i = 0; i < 4; ++i)
        if (d[i] != ExtraData_2705::kSignature[i])
            return false;
    return true;
}

// kExtraUnixTimeID identifies Info-ZIP's extended timestamp block ("UT"): a flags byte (bit 0
// modification, bit 1 access, bit 2 change time), then a 32-bit signed count of seconds since
// 1970 (UTC) for each time the flags name, in that order. A central copy holds at most the
// modification time, whatever its flags say.
constexpr std::uint16_t kExtraUnixTimeID = 0x5455;
constexpr std::uint8_t kUnixTimeModified = 0x01;
// kUnixTimeBlockSize is the size of a UT block with the modification time alone (header
// included), as the library writes it into both headers.
constexpr std::uint16_t kUnixTimeBlockSize = ExtraDataHeader::kSize + 5;

// kExtraNTFSID identifies the NTFS block: 4 reserved bytes, then attributes, each a 16-bit tag
// and a 16-bit size; tag 1 (size 24) holds the modification, access and creation times as
// 64-bit counts of 100 ns since 1601-01-01 UTC.
constexpr std::uint16_t kExtraNTFSID = 0x000a;

// ExactTime is a modification time in UTC that an extra block records, finer than the DOS
// time's local two-second steps: seconds since 1970 and the nanoseconds past them.
struct ExactTime {
    bool fKnown = false;
    bool fFromUT = false; // a UT block gave it (which wins over an NTFS block)
    std::int64_t fSeconds = 0;
    std::uint32_t fNanos = 0;

    // take notes what `block` says of the modification time: a UT block with its flag bit 0
    // and 4 bytes of time, or an NTFS block whose tag 1 lies wholly inside it. Info-ZIP's own
    // block wins over NTFS, as unzip takes it; a later block of the same kind wins.
    void take(const ExtraBlock& block) {
        ByteReader d = block.fData;
        if (block.fID == kExtraUnixTimeID) {
            if ((d.u8() & kUnixTimeModified) == 0 || d.remaining() < 4)
                return;
            fSeconds = static_cast<std::int32_t>(d.u32());
            fNanos = 0;
            fKnown = fFromUT = true;
        } else if (block.fID == kExtraNTFSID && !fFromUT && d.skip(4)) {
            while (d.remaining() >= ExtraDataHeader::kSize) {
                const std::uint16_t tag = d.u16();
                const std::uint16_t size = d.u16();
                if (tag == 1 && size >= 24 && d.remaining() >= 24) {
                    const std::uint64_t ticks = d.u64();
                    const std::uint64_t kTicksPerSecond = 10000000;
                    const std::int64_t kSecondsFrom1601To1970 = 11644473600LL;
                    fSeconds =
                        static_cast<std::int64_t>(ticks / kTicksPerSecond) - kSecondsFrom1601To1970;
                    fNanos = static_cast<std::uint32_t>(ticks % kTicksPerSecond) * 100;
                    fKnown = true;
                    return;
                }
                if (!d.skip(size))
                    return;
            }
        }
    }
};

// writeUnixTimeBlock writes a UT block of kUnixTimeBlockSize bytes holding the modification
// time `seconds`, which must fit 32 signed bits.
inline void writeUnixTimeBlock(ByteWriter& w, std::int64_t seconds) {
    w.u16(kExtraUnixTimeID);
    w.u16(5);
    w.u8(kUnixTimeModified);
    w.u32(static_cast<std::uint32_t>(static_cast<std::int32_t>(seconds)));
}

// withUnixTime returns the extra field of `len` bytes with its UT blocks replaced by one UT
// block holding `seconds` (which must fit 32 signed bits), after the other blocks, which are
// kept byte for byte; the result may be longer than 65,535 bytes.
inline std::vector<std::uint8_t> withUnixTime(const std::uint8_t* field, std::size_t len,
                                              std::int64_t seconds) {
    std::vector<std::uint8_t> out;
    walkExtraField(field, len, [&](ExtraBlock& b) {
        if (b.fID != kExtraUnixTimeID) {
            const std::uint8_t* start = field + b.fDataOffset - ExtraDataHeader::kSize;
            out.insert(out.end(), start, start + ExtraDataHeader::kSize + b.fData.remaining());
        }
        return true;
    });
    const std::size_t at = out.size();
    out.resize(at + kUnixTimeBlockSize);
    ByteWriter w(out.data() + at, kUnixTimeBlockSize);
    writeUnixTimeBlock(w, seconds);
    return out;
}

} // namespace zip
} // namespace pkg

#endif // PKGLIB_ZIPRECORDS_H
