// ZipRecords.cpp: constructors, conversions and byte-order handling of the ZIP records.
#include "ZipRecords.h"

#include <cstring>

namespace pkg {
namespace zip {

// ---- LocalFileHeader ----

LocalFileHeader::LocalFileHeader() {
    // Clearing the object as raw bytes works because the record holds only integers and has no
    // virtual functions. The signature has to be set afterwards, or it would be wiped too.
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    fSignature = kSignature;
}

// Delegating to the default constructor supplies the local signature, so the central one is never
// carried over. Sizes are copied as they stand: a central size of 0xFFFFFFFF arrives as that
// marker, not as the 64-bit size it refers to.
LocalFileHeader::LocalFileHeader(const CentralDirHeader& cdh) : LocalFileHeader() {
    fVersionNeeded = cdh.fVersionNeeded;
    fVersionNeededHost = cdh.fVersionNeededHost;
    fFlags = cdh.fFlags;
    fCompressionMethod = cdh.fCompressionMethod;
    fLastModTime = cdh.fLastModTime;
    fLastModDate = cdh.fLastModDate;
    fCRC32 = cdh.fCRC32;
    fCompressedSize = cdh.fCompressedSize;
    fUncompressedSize = cdh.fUncompressedSize;
    fFilenameLen = cdh.fFilenameLen;
    // The central extra field is not the local one, so its length is not taken over. Whoever adds
    // a local extra field has to set this length before write.
    fExtraFieldLen = 0;
}

// Starts from a full copy, so the two single-byte version fields come along unchanged; only wider
// integers have a byte order. Applying it twice gives the original back. On a big-endian host
// flags 0x0008 become 0x0800, on a little-endian host nothing changes.
LocalFileHeader LocalFileHeader::byteswap() const {
    LocalFileHeader h(*this);
    h.fSignature = swapLE(fSignature);
    h.fFlags = swapLE(fFlags);
    h.fCompressionMethod = swapLE(fCompressionMethod);
    h.fLastModTime = swapLE(fLastModTime);
    h.fLastModDate = swapLE(fLastModDate);
    h.fCRC32 = swapLE(fCRC32);
    h.fCompressedSize = swapLE(fCompressedSize);
    h.fUncompressedSize = swapLE(fUncompressedSize);
    h.fFilenameLen = swapLE(fFilenameLen);
    h.fExtraFieldLen = swapLE(fExtraFieldLen);
    return h;
}

void LocalFileHeader::setDateTime(DOSTime t) {
    fLastModTime = dosTimePart(t);
    fLastModDate = dosDatePart(t);
}

// The sequence of calls is the file layout, so fields cannot be reordered here without breaking
// the format. The signature read replaces the one set by the constructor and is not checked:
// compare it with kSignature before trusting the rest. The cursor stops after 30 bytes, at the
// entry's name.
LocalFileHeader LocalFileHeader::read(ByteReader& r) {
    LocalFileHeader h;
    h.fSignature = r.u32();
    h.fVersionNeeded = r.u8();
    h.fVersionNeededHost = r.u8();
    h.fFlags = r.u16();
    h.fCompressionMethod = r.u16();
    h.fLastModTime = r.u16();
    h.fLastModDate = r.u16();
    h.fCRC32 = r.u32();
    h.fCompressedSize = r.u32();
    h.fUncompressedSize = r.u32();
    h.fFilenameLen = r.u16();
    h.fExtraFieldLen = r.u16();
    return h;
}

// Mirrors read field for field. The name and extra field are not written here; they have to follow
// with exactly the lengths stored in the last two fields.
void LocalFileHeader::write(ByteWriter& w) const {
    w.u32(fSignature);
    w.u8(fVersionNeeded);
    w.u8(fVersionNeededHost);
    w.u16(fFlags);
    w.u16(fCompressionMethod);
    w.u16(fLastModTime);
    w.u16(fLastModDate);
    w.u32(fCRC32);
    w.u32(fCompressedSize);
    w.u32(fUncompressedSize);
    w.u16(fFilenameLen);
    w.u16(fExtraFieldLen);
}

// ---- CentralDirHeader ----

CentralDirHeader::CentralDirHeader() {
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    fSignature = kSignature;
}

// fromFileOrder relies on this on big-endian hosts, so a multi-byte field forgotten here would go
// wrong only there. The four version bytes are left as copied.
CentralDirHeader CentralDirHeader::byteswap() const {
    CentralDirHeader h(*this);
    h.fSignature = swapLE(fSignature);
    h.fFlags = swapLE(fFlags);
    h.fCompressionMethod = swapLE(fCompressionMethod);
    h.fLastModTime = swapLE(fLastModTime);
    h.fLastModDate = swapLE(fLastModDate);
    h.fCRC32 = swapLE(fCRC32);
    h.fCompressedSize = swapLE(fCompressedSize);
    h.fUncompressedSize = swapLE(fUncompressedSize);
    h.fFilenameLen = swapLE(fFilenameLen);
    h.fExtraFieldLen = swapLE(fExtraFieldLen);
    h.fFileCommentLen = swapLE(fFileCommentLen);
    h.fDiskNumberStart = swapLE(fDiskNumberStart);
    h.fInternalAttributes = swapLE(fInternalAttributes);
    h.fExternalAttributes = swapLE(fExternalAttributes);
    h.fLocalHeaderOffset = swapLE(fLocalHeaderOffset);
    return h;
}

void CentralDirHeader::setDateTime(DOSTime t) {
    fLastModTime = dosTimePart(t);
    fLastModDate = dosDatePart(t);
}

// Gives the same values as fromFileOrder, but takes them one at a time through the bounds-checked
// cursor. Fields holding 0xFFFFFFFF are returned as they are; the ZIP64 extra block has to be
// consulted separately.
CentralDirHeader CentralDirHeader::read(ByteReader& r) {
    CentralDirHeader h;
    h.fSignature = r.u32();
    // Each version is a pair of bytes, ZIP version first and host second: bytes 20 and 3 mean
    // version 2.0 made on host 3. Read as one 16-bit value they would be 0x0314.
    h.fVersionMadeBy = r.u8();
    h.fVersionMadeByHost = r.u8();
    h.fVersionNeeded = r.u8();
    h.fVersionNeededHost = r.u8();
    h.fFlags = r.u16();
    h.fCompressionMethod = r.u16();
    h.fLastModTime = r.u16();
    h.fLastModDate = r.u16();
    h.fCRC32 = r.u32();
    h.fCompressedSize = r.u32();
    h.fUncompressedSize = r.u32();
    h.fFilenameLen = r.u16();
    h.fExtraFieldLen = r.u16();
    h.fFileCommentLen = r.u16();
    h.fDiskNumberStart = r.u16();
    h.fInternalAttributes = r.u16();
    h.fExternalAttributes = r.u32();
    h.fLocalHeaderOffset = r.u32();
    return h;
}

// Puts out 46 bytes in the order read expects. Name, extra field and comment come next in the
// file, in that order, and have to match the three lengths written here.
void CentralDirHeader::write(ByteWriter& w) const {
    w.u32(fSignature);
    w.u8(fVersionMadeBy);
    w.u8(fVersionMadeByHost);
    w.u8(fVersionNeeded);
    w.u8(fVersionNeededHost);
    w.u16(fFlags);
    w.u16(fCompressionMethod);
    w.u16(fLastModTime);
    w.u16(fLastModDate);
    w.u32(fCRC32);
    w.u32(fCompressedSize);
    w.u32(fUncompressedSize);
    w.u16(fFilenameLen);
    w.u16(fExtraFieldLen);
    w.u16(fFileCommentLen);
    w.u16(fDiskNumberStart);
    w.u16(fInternalAttributes);
    w.u32(fExternalAttributes);
    w.u32(fLocalHeaderOffset);
}

// ---- EndCentralDirectory ----

EndCentralDirectory::EndCentralDirectory() {
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    fSignature = kSignature;
}

// Unlike the entry headers, this record has no single-byte fields, so each one is converted.
EndCentralDirectory EndCentralDirectory::byteswap() const {
    EndCentralDirectory e(*this);
    e.fSignature = swapLE(fSignature);
    e.fDiskNumber = swapLE(fDiskNumber);
    e.fCDStartDisk = swapLE(fCDStartDisk);
    e.fEntriesThisDisk = swapLE(fEntriesThisDisk);
    e.fTotalEntries = swapLE(fTotalEntries);
    e.fCDSize = swapLE(fCDSize);
    e.fCDOffset = swapLE(fCDOffset);
    e.fCommentLen = swapLE(fCommentLen);
    return e;
}

// Stops after 22 bytes, in front of the archive comment. fCommentLen is only what the record
// claims; it is not compared with the bytes that remain.
EndCentralDirectory EndCentralDirectory::read(ByteReader& r) {
    EndCentralDirectory e;
    e.fSignature = r.u32();
    e.fDiskNumber = r.u16();
    e.fCDStartDisk = r.u16();
    e.fEntriesThisDisk = r.u16();
    e.fTotalEntries = r.u16();
    e.fCDSize = r.u32();
    e.fCDOffset = r.u32();
    e.fCommentLen = r.u16();
    return e;
}

// The fields are written as they stand, so counts and sizes too large for them must already have
// been replaced by markers. For example, 70000 entries do not fit the 16-bit fTotalEntries, which
// then holds 0xFFFF.
void EndCentralDirectory::write(ByteWriter& w) const {
    w.u32(fSignature);
    w.u16(fDiskNumber);
    w.u16(fCDStartDisk);
    w.u16(fEntriesThisDisk);
    w.u16(fTotalEntries);
    w.u32(fCDSize);
    w.u32(fCDOffset);
    w.u16(fCommentLen);
}

// ---- Zip64EndCentralDirectoryLocator ----

Zip64EndCentralDirectoryLocator::Zip64EndCentralDirectoryLocator() {
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    fSignature = kSignature;
}

// The type of each field selects the swapLE overload, so the offset is reversed over 8 bytes and
// the others over 4. Changing a field's width also means changing the matching calls in read and
// write.
Zip64EndCentralDirectoryLocator Zip64EndCentralDirectoryLocator::byteswap() const {
    Zip64EndCentralDirectoryLocator l(*this);
    l.fSignature = swapLE(fSignature);
    l.fZip64ECDDisk = swapLE(fZip64ECDDisk);
    l.fZip64ECDOffset = swapLE(fZip64ECDOffset);
    l.fTotalDisks = swapLE(fTotalDisks);
    return l;
}

Zip64EndCentralDirectoryLocator Zip64EndCentralDirectoryLocator::read(ByteReader& r) {
    Zip64EndCentralDirectoryLocator l;
    l.fSignature = r.u32();
    l.fZip64ECDDisk = r.u32();
    l.fZip64ECDOffset = r.u64();
    l.fTotalDisks = r.u32();
    return l;
}

void Zip64EndCentralDirectoryLocator::write(ByteWriter& w) const {
    w.u32(fSignature);
    w.u32(fZip64ECDDisk);
    w.u64(fZip64ECDOffset);
    w.u32(fTotalDisks);
}

// ---- Zip64EndCentralDirectory ----

Zip64EndCentralDirectory::Zip64EndCentralDirectory() {
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    fSignature = kSignature;
}

// The four version bytes need no conversion and keep the values from the copy.
Zip64EndCentralDirectory Zip64EndCentralDirectory::byteswap() const {
    Zip64EndCentralDirectory z(*this);
    z.fSignature = swapLE(fSignature);
    z.fRecordSize = swapLE(fRecordSize);
    z.fDiskNumber = swapLE(fDiskNumber);
    z.fCDStartDisk = swapLE(fCDStartDisk);
    z.fEntriesThisDisk = swapLE(fEntriesThisDisk);
    z.fTotalEntries = swapLE(fTotalEntries);
    z.fCDSize = swapLE(fCDSize);
    z.fCDOffset = swapLE(fCDOffset);
    return z;
}

// Values are widened, not looked up: a count of 0xFFFF in ecd becomes 65535 here, even where it is
// a marker for a larger number. When the real totals exceed the classic fields, they have to be
// stored after this call.
void Zip64EndCentralDirectory::updateFromECD(const EndCentralDirectory& ecd) {
    // The record size leaves out the signature and the size field itself: 56 - 4 - 8 = 44.
    fRecordSize = kRecordSizeAfterSize;
    fVersionMadeBy = kZipVersion45;
    fVersionMadeByHost = 0;
    // Version needed stays 0 here; the host byte is left to whoever wrote it before.
    fVersionNeeded = 0;
    // Both disk numbers are set to 0 whatever ecd says, which describes an archive held on a
    // single disk.
    fDiskNumber = 0;
    fCDStartDisk = 0;
    fEntriesThisDisk = ecd.fEntriesThisDisk;
    fTotalEntries = ecd.fTotalEntries;
    fCDSize = ecd.fCDSize;
    fCDOffset = ecd.fCDOffset;
}

// fRecordSize is kept as found and may exceed 44 when the record carries extensible data. Such
// data is not consumed, so the cursor stands right after the first 56 bytes.
Zip64EndCentralDirectory Zip64EndCentralDirectory::read(ByteReader& r) {
    Zip64EndCentralDirectory z;
    z.fSignature = r.u32();
    z.fRecordSize = r.u64();
    z.fVersionMadeBy = r.u8();
    z.fVersionMadeByHost = r.u8();
    z.fVersionNeeded = r.u8();
    z.fVersionNeededHost = r.u8();
    z.fDiskNumber = r.u32();
    z.fCDStartDisk = r.u32();
    z.fEntriesThisDisk = r.u64();
    z.fTotalEntries = r.u64();
    z.fCDSize = r.u64();
    z.fCDOffset = r.u64();
    return z;
}

// Writes fRecordSize unchanged. The constructor leaves it 0, so updateFromECD or the caller has to
// set it to 44 first.
void Zip64EndCentralDirectory::write(ByteWriter& w) const {
    w.u32(fSignature);
    w.u64(fRecordSize);
    w.u8(fVersionMadeBy);
    w.u8(fVersionMadeByHost);
    w.u8(fVersionNeeded);
    w.u8(fVersionNeededHost);
    w.u32(fDiskNumber);
    w.u32(fCDStartDisk);
    w.u64(fEntriesThisDisk);
    w.u64(fTotalEntries);
    w.u64(fCDSize);
    w.u64(fCDOffset);
}

// ---- Extra-field blocks ----

ExtraDataHeader ExtraDataHeader::read(ByteReader& r) {
    // walkExtraField calls this only after making sure that 4 bytes are left, so a short tail of
    // an extra field is never parsed as a header.
    ExtraDataHeader h;
    h.fID = r.u16();
    h.fSize = r.u16();
    return h;
}

void ExtraDataHeader::write(ByteWriter& w) const {
    w.u16(fID);
    w.u16(fSize);
}

// The data size excludes the 4-byte block header: 20 - 4 = 16. A caller building a block has only
// the two sizes left to fill in.
Zip64LocalExtendedInfo::Zip64LocalExtendedInfo()
    : fHeader(kExtraZip64ID, kDataSize), fUncompressedSize(0), fCompressedSize(0) {}

Zip64LocalExtendedInfo Zip64LocalExtendedInfo::byteswap() const {
    Zip64LocalExtendedInfo z(*this);
    z.fHeader = fHeader.byteswap();
    z.fUncompressedSize = swapLE(fUncompressedSize);
    z.fCompressedSize = swapLE(fCompressedSize);
    return z;
}

// The header read from the file replaces the preset one, and neither its identifier nor its size
// is checked here. The 16 bytes after it are taken as two sizes whatever it says.
Zip64LocalExtendedInfo Zip64LocalExtendedInfo::read(ByteReader& r) {
    Zip64LocalExtendedInfo z;
    z.fHeader = ExtraDataHeader::read(r);
    // The uncompressed size comes first in this block, the reverse of the file headers and the
    // data descriptor. Swapping the two lines would exchange the sizes without any error.
    z.fUncompressedSize = r.u64();
    z.fCompressedSize = r.u64();
    return z;
}

void Zip64LocalExtendedInfo::write(ByteWriter& w) const {
    fHeader.write(w);
    w.u64(fUncompressedSize);
    w.u64(fCompressedSize);
}

FileTypeAndCreator_2705::FileTypeAndCreator_2705() {
    std::memset(fType, 0, sizeof(fType));
    std::memset(fCreator, 0, sizeof(fCreator));
}

const std::uint8_t ExtraData_2705::kSignature[4] = {'Z', 'P', 'I', 'T'};

// With the signature zeroed, hasSignature is false for a block made this way; the constructor
// taking a type and creator yields a complete one.
ExtraData_2705::ExtraData_2705() : fHeader(kExtra2705ID, kDataSize), fTypeCreator() {
    std::memset(fSignature, 0, sizeof(fSignature));
}

ExtraData_2705::ExtraData_2705(const FileTypeAndCreator_2705& typeCreator)
    : fHeader(kExtra2705ID, kDataSize), fTypeCreator(typeCreator) {
    std::memcpy(fSignature, kSignature, sizeof(fSignature));
}

// Signature, type and creator are byte strings with the same order on every host, so only the
// header is converted.
ExtraData_2705 ExtraData_2705::byteswap() const {
    ExtraData_2705 e(*this);
    e.fHeader = fHeader.byteswap();
    return e;
}

// Looks at the four signature bytes alone. isMacBlock also requires the identifier and at least 12
// data bytes.
bool ExtraData_2705::hasSignature() const {
    return std::memcmp(fSignature, kSignature, sizeof(fSignature)) == 0;
}

// Writes a 4-byte header and three 4-byte strings, 16 bytes in total, of which fSize announces the
// last 12.
void ExtraData_2705::write(ByteWriter& w) const {
    fHeader.write(w);
    w.bytes(fSignature, sizeof(fSignature));
    w.bytes(fTypeCreator.fType, sizeof(fTypeCreator.fType));
    w.bytes(fTypeCreator.fCreator, sizeof(fTypeCreator.fCreator));
}

// ---- DataDescriptor ----

void DataDescriptor::write(ByteWriter& w, bool zip64) const {
    // zip64 has to agree with the entry's local header: a reader picks the width of the sizes from
    // the ZIP64 block there, and a mismatch makes it misread them and whatever follows.
    w.u32(fSignature);
    w.u32(fCRC32);
    if (zip64) {
        w.u64(fCompressedSize);
        w.u64(fUncompressedSize);
    } else {
        // Only the low 32 bits survive the cast: a size of 0x100000005 would be written as 5.
        // Sizes beyond 32 bits therefore need the zip64 form.
        w.u32(static_cast<std::uint32_t>(fCompressedSize));
        w.u32(static_cast<std::uint32_t>(fUncompressedSize));
    }
}

} // namespace zip
} // namespace pkg
