// ZpLocalFileEntry.cpp: reading, building and reconciling local headers.
#include "ZpLocalFileEntry.h"

#include "BasePkgHexStrings.h"
#include "PkgPropertyMgr.h"

#include <pkglib/PackageException.h>

#include <cstring>
#include <new>
#include <vector>

namespace pkg {
namespace zip {

namespace {

// Offsets of the two sizes inside a local ZIP64 block, header included.
constexpr std::size_t kZip64UncompressedAt = ExtraDataHeader::kSize;
// The compressed size follows the 8-byte uncompressed size.
constexpr std::size_t kZip64CompressedAt = ExtraDataHeader::kSize + 8;

// A block can start at any byte of the extra field, so the value is copied with memcpy; reading
// through a cast pointer could be misaligned. This is only for sizes kept in host order, and bytes
// in file order go through ByteReader.
std::uint64_t loadHost64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

void storeHost64(std::uint8_t* p, std::uint64_t v) {
    std::memcpy(p, &v, sizeof(v));
}

} // namespace

template <class Ctx>
ZpLocalFileEntry<Ctx>::ZpLocalFileEntry() : fLFH(), fZip64(false), fZip64Offset(0) {}

// Builds a header for writing from the central record. Only a ZIP64 and a Mac block are made here,
// in that order; other blocks of the central extra field are not taken over, and keepExtraBlocks
// can add those of an earlier local header.
template <class Ctx>
ZpLocalFileEntry<Ctx>::ZpLocalFileEntry(const ZpCentralDirEntry<Ctx>& cde,
                                        PkgPropertyMgr<Ctx>& props)
    : fLFH(cde.fCDH), fZip64(false), fZip64Offset(0) {
    const std::size_t nameLen = cde.fCDH.fFilenameLen;
    if (nameLen != 0) {
        // A NUL inside the name would make the name differ from its stated length.
        if (cde.fFilename == nullptr || std::memchr(cde.fFilename.get(), 0, nameLen) != nullptr)
            throw PackageException<String>(PkgErr_BadArgument);
        fFilename.reset(new char[nameLen + 1]);
        // The extra byte is the NUL that ZpCentralDirEntry keeps behind each name.
        std::memcpy(fFilename.get(), cde.fFilename.get(), nameLen + 1);
    }

    // The header offset plays no part, since a local header has no such field. One large size is
    // enough, and the block then carries both: 5,000,000,000 and 1,000 are stored together.
    fZip64 = cde.fUncompressedSize >= kZip64Marker32 || cde.fCompressedSize >= kZip64Marker32;
    const String typeCreator = props.getZipProperty(cde.getName(), kPropMacTypeCreator);

    // The exact length is worked out first because the buffer is allocated once and filled through
    // a bounded writer. With both blocks it is 20 + 16 = 36 bytes.
    const std::size_t extraLen = (fZip64 ? Zip64LocalExtendedInfo::kSize : 0) +
                                 (typeCreator.empty() ? 0 : ExtraData_2705::kSize);
    fLFH.fExtraFieldLen = static_cast<std::uint16_t>(extraLen);
    if (extraLen == 0)
        return;
    fExtraField.reset(new std::uint8_t[extraLen]);
    ByteWriter w(fExtraField.get(), extraLen);
    if (fZip64) {
        Zip64LocalExtendedInfo z64;
        z64.fUncompressedSize = cde.fUncompressedSize;
        z64.fCompressedSize = cde.fCompressedSize;
        // This lays down the block's ID and data size and moves w past the block, so that the Mac
        // block lands behind it. The sizes it wrote in file order are then overwritten.
        z64.write(w);
        // In memory the sizes of a local ZIP64 block are kept in host order.
        storeHost64(fExtraField.get() + kZip64UncompressedAt, cde.fUncompressedSize);
        storeHost64(fExtraField.get() + kZip64CompressedAt, cde.fCompressedSize);
    }
    if (!typeCreator.empty()) {
        FileTypeAndCreator_2705 tc;
        std::uint8_t bytes[FileTypeAndCreator_2705::kSize] = {};
        unsigned long size = sizeof(bytes);
        BasePkgHexStrings<Ctx>::getInstance()->decodeHexString(typeCreator, bytes, size);
        std::memcpy(tc.fType, bytes, 4);
        std::memcpy(tc.fCreator, bytes + 4, 4);
        ExtraData_2705(tc).write(w);
    }
}

template <class Ctx>
ZpLocalFileEntry<Ctx>::~ZpLocalFileEntry() {}

// The file must stand at the start of the local header and is left at the first byte behind the
// extra field. Name, extra field and fZip64 are replaced, so an entry object can be read into
// again.
template <class Ctx>
void ZpLocalFileEntry<Ctx>::readLFH(IPkgFSFileCommon& file) {
    typedef PackageIOException<String> IOError;

    readHeader<Ctx>(file, fLFH, PkgErr_BadLFHSignature);

    // Clearing first keeps an earlier name from surviving when the new header has none.
    fFilename.reset();
    if (fLFH.fFilenameLen != 0) {
        fFilename.reset(new char[fLFH.fFilenameLen + 1]);
        if (readFully(file, fFilename.get(), fLFH.fFilenameLen) != fLFH.fFilenameLen)
            throw IOError(PkgErr_ReadFileName);
        fFilename[fLFH.fFilenameLen] = 0;
    }

    // The extra field is always read afresh, so the buffer always matches the length field
    // and the file position ends after the header.
    fExtraField.reset();
    fZip64 = false;
    if (fLFH.fExtraFieldLen != 0) {
        // The nothrow form lets a failed allocation be reported as a package exception instead of
        // std::bad_alloc.
        fExtraField.reset(new (std::nothrow) std::uint8_t[fLFH.fExtraFieldLen]);
        if (!fExtraField)
            throw PackageException<String>(PkgErr_OutOfMemory);
        if (readFully(file, fExtraField.get(), fLFH.fExtraFieldLen) != fLFH.fExtraFieldLen)
            throw IOError(PkgErr_ReadExtraField);
        std::uint8_t* field = fExtraField.get();
        walkExtraField(field, fLFH.fExtraFieldLen, [&](ExtraBlock& block) {
            // Only a complete block with both sizes (16 data bytes) is converted. A shorter,
            // longer or cut-off one keeps its bytes as read and does not set fZip64.
            if (block.fID == kExtraZip64ID &&
                block.fDeclaredSize == Zip64LocalExtendedInfo::kDataSize &&
                block.fData.remaining() == Zip64LocalExtendedInfo::kDataSize) {
                // Reading from a copy leaves the position of the walker's own reader unchanged.
                // The sizes are decoded from file order and stored back in place, where
                // updateFromCDEntry can compare them directly.
                ByteReader d = block.fData;
                const std::uint64_t uncompressed = d.u64();
                const std::uint64_t compressed = d.u64();
                storeHost64(field + block.fDataOffset, uncompressed);
                storeHost64(field + block.fDataOffset + 8, compressed);
                fZip64 = true;
            }
            return true;
        });
    }
}

// Appends the other blocks of source behind the ones this entry already has. ZIP64 and Mac blocks
// are skipped because the entry's own describe the new data and properties.
template <class Ctx>
void ZpLocalFileEntry<Ctx>::keepExtraBlocks(const ZpLocalFileEntry& source) {
    std::vector<std::uint8_t> extra;
    if (fExtraField)
        extra.assign(fExtraField.get(), fExtraField.get() + fLFH.fExtraFieldLen);
    const std::uint8_t* field = source.fExtraField.get();
    walkExtraField(field, source.fLFH.fExtraFieldLen, [&](ExtraBlock& b) {
        const std::size_t n = b.fData.remaining();
        // A block that does not fit is left out, but the walk goes on and a smaller one may still
        // fit. With 65,500 bytes used, a block with 40 data bytes needs 44 and is skipped, while
        // one with 20 needs 24 and is taken.
        if (b.fID == kExtraZip64ID || isMacBlock(b) ||
            extra.size() + ExtraDataHeader::kSize + n > kMaxCommentLength)
            return true;
        // The header is written anew, so that a last block cut short by the end of the field
        // declares only what it holds.
        std::uint8_t head[ExtraDataHeader::kSize];
        ByteWriter w(head, sizeof head);
        w.u16(b.fID);
        w.u16(static_cast<std::uint16_t>(n));
        extra.insert(extra.end(), head, head + sizeof head);
        extra.insert(extra.end(), b.fData.current(), b.fData.current() + n);
        return true;
    });
    // Blocks are only ever added, so an unchanged size means that nothing was taken over and the
    // present buffer can stay.
    if (extra.size() == fLFH.fExtraFieldLen)
        return;
    fExtraField.reset(new std::uint8_t[extra.size()]);
    std::memcpy(fExtraField.get(), extra.data(), extra.size());
    fLFH.fExtraFieldLen = static_cast<std::uint16_t>(extra.size());
}

template <class Ctx>
void ZpLocalFileEntry<Ctx>::setUnixTime(std::int64_t seconds) {
    const std::vector<std::uint8_t> extra =
        withUnixTime(fExtraField.get(), fLFH.fExtraFieldLen, seconds);
    // The new field is complete and checked before the old one is replaced, so this exception
    // leaves the entry unchanged.
    if (extra.size() > kMaxCommentLength)
        throw PackageException<String>(PkgErr_BadArgument);
    fExtraField.reset(new std::uint8_t[extra.size()]);
    std::memcpy(fExtraField.get(), extra.data(), extra.size());
    fLFH.fExtraFieldLen = static_cast<std::uint16_t>(extra.size());
}

// Returns the offset of the block's header within the extra field, so the kZip64...At offsets can
// be added to it. The result is -1 when there is no ZIP64 block or when the first one has another
// size, even if a usable one follows.
template <class Ctx>
long ZpLocalFileEntry<Ctx>::findZip64Block() const {
    long found = -1;
    walkExtraField(fExtraField.get(), fLFH.fExtraFieldLen, [&](ExtraBlock& block) {
        if (block.fID != kExtraZip64ID)
            return true;
        // Only the first ZIP64 block counts; it is usable when it has the local form.
        if (block.fDeclaredSize == Zip64LocalExtendedInfo::kDataSize &&
            block.fData.remaining() == Zip64LocalExtendedInfo::kDataSize)
            found = static_cast<long>(block.fDataOffset - ExtraDataHeader::kSize);
        return false;
    });
    return found;
}

// Brings the entry in line with the final CRC and sizes in cde. True means there is something new
// to write: a filled data descriptor, or a header that differs from before. An entry made without
// a ZIP64 block cannot gain one here, so sizes that need it are refused first.
template <class Ctx>
bool ZpLocalFileEntry<Ctx>::updateFromCDEntry(bool cannotRewrite,
                                              const ZpCentralDirEntry<Ctx>& cde) {
    // 0xFFFFFFFF itself does not fit either: in a 32-bit field it means "see the ZIP64 block".
    if (!fZip64 &&
        (cde.fUncompressedSize >= kZip64Marker32 || cde.fCompressedSize >= kZip64Marker32))
        throw PackageException<String>(PkgErr_FileSizeTooBig);

    // With this flag the CRC and sizes follow the file data, so they go into the descriptor and
    // the header fields stay as they are. cannotRewrite has no effect on this path.
    if ((fLFH.fFlags & kFlagDataDescriptor) != 0) {
        if (!fDataDescriptor)
            fDataDescriptor.reset(new DataDescriptor());
        fDataDescriptor->fCRC32 = cde.fCDH.fCRC32;
        // Without ZIP64 the check above has already shown that both sizes are below 0xFFFFFFFF, so
        // the 32-bit fields are enough.
        fDataDescriptor->fCompressedSize = fZip64 ? cde.fCompressedSize : cde.fCDH.fCompressedSize;
        fDataDescriptor->fUncompressedSize =
            fZip64 ? cde.fUncompressedSize : cde.fCDH.fUncompressedSize;
        return true;
    }

    bool changed = false;
    if (fLFH.fCRC32 != cde.fCDH.fCRC32 || fLFH.fCompressedSize != cde.fCDH.fCompressedSize ||
        fLFH.fUncompressedSize != cde.fCDH.fUncompressedSize) {
        fLFH.fCRC32 = cde.fCDH.fCRC32;
        // The sizes are compared apart from the CRC because cannotRewrite refuses only a change of
        // size. A CRC that differs alone is taken over and reported as a change.
        const bool sizesDiffer = fLFH.fCompressedSize != cde.fCDH.fCompressedSize ||
                                 fLFH.fUncompressedSize != cde.fCDH.fUncompressedSize;
        if (cannotRewrite && sizesDiffer)
            throw PackageException<String>(PkgErr_BadLFHSize);
        fLFH.fCompressedSize = cde.fCDH.fCompressedSize;
        fLFH.fUncompressedSize = cde.fCDH.fUncompressedSize;
        changed = true;
    }

    // The 32-bit fields cannot show every change: sizes of 5,000,000,000 and 6,000,000,000 both
    // appear there as 0xFFFFFFFF. The values in the block are therefore compared as well, in host
    // order on both sides.
    if (fZip64 && fExtraField) {
        const long at = findZip64Block();
        if (at >= 0) {
            std::uint8_t* block = fExtraField.get() + at;
            if (loadHost64(block + kZip64UncompressedAt) != cde.fUncompressedSize ||
                loadHost64(block + kZip64CompressedAt) != cde.fCompressedSize) {
                storeHost64(block + kZip64UncompressedAt, cde.fUncompressedSize);
                storeHost64(block + kZip64CompressedAt, cde.fCompressedSize);
                return true;
            }
        }
    }
    return changed;
}

// Rebuilds the extra field in file byte order, writes header, name and extra field in one call,
// and then makes the entry in memory match. fZip64 and fZip64Offset describe the written header
// only after this has run.
template <class Ctx>
void ZpLocalFileEntry<Ctx>::writeLFH(IPkgFSFileCommon& file, PkgPropertyMgr<Ctx>& props) {
    // A record without a name can be read, but written it would turn into a different entry
    // (the root); refuse it instead of writing a package that no longer says the same.
    if (fLFH.fFilenameLen == 0)
        throw PackageException<String>(PkgErr_BadArgument);
    const HeaderProperties<Ctx> hp =
        HeaderProperties<Ctx>::read(props, Ctx::fromUTF8(fFilename.get()));
    if (hp.fHasDate)
        fLFH.fLastModDate = hp.fDate;
    if (hp.fHasTime)
        fLFH.fLastModTime = hp.fTime;

    // The extra field as written, in file byte order.
    std::vector<std::uint8_t> extra;
    bool zip64Written = false;
    std::uint32_t zip64At = 0;
    bool macWritten = false;
    walkExtraField(fExtraField.get(), fLFH.fExtraFieldLen, [&](ExtraBlock& b) {
        const std::uint8_t* start = fExtraField.get() + b.fDataOffset - ExtraDataHeader::kSize;
        if (b.fID == kExtraZip64ID) {
            // The first block in the local form is kept. Later ZIP64 blocks and those of another
            // size match the outer test but are not copied, so they drop out.
            if (!zip64Written && b.fDeclaredSize == Zip64LocalExtendedInfo::kDataSize &&
                b.fData.remaining() == Zip64LocalExtendedInfo::kDataSize) {
                Zip64LocalExtendedInfo z64;
                // The sizes are held in host order, so the block is built anew through z64.write
                // and not copied like the other blocks.
                z64.fUncompressedSize = loadHost64(start + kZip64UncompressedAt);
                z64.fCompressedSize = loadHost64(start + kZip64CompressedAt);
                // The position is taken before the insert and counts from the start of the new
                // extra field: behind a single 9-byte block it is 9.
                zip64At = static_cast<std::uint32_t>(extra.size());
                std::uint8_t bytes[Zip64LocalExtendedInfo::kSize];
                ByteWriter w(bytes, sizeof(bytes));
                z64.write(w);
                extra.insert(extra.end(), bytes, bytes + sizeof(bytes));
                zip64Written = true;
            }
        } else if (isMacBlock(b)) {
            // A Mac block is refreshed where it stands, or dropped when the property is not set.
            // Unlike encodeCDH, this adds none to a header that had no such block; the constructor
            // is what puts one in.
            if (!macWritten && hp.fHasTypeCreator) {
                std::uint8_t bytes[ExtraData_2705::kSize];
                ByteWriter w(bytes, sizeof(bytes));
                ExtraData_2705(hp.fTypeCreator).write(w);
                extra.insert(extra.end(), bytes, bytes + sizeof(bytes));
                macWritten = true;
            }
        } else {
            extra.insert(extra.end(), start, start + ExtraDataHeader::kSize + b.fData.remaining());
        }
        return true;
    });
    // The check stands before the cast to 16 bits and before the write, so an oversized field
    // changes neither the stored length nor the file.
    if (extra.size() > kMaxCommentLength)
        throw PackageException<String>(PkgErr_BadArgument);

    // The length has to be set before fLFH.write below, as blocks may have been dropped since the
    // header was read or built.
    fLFH.fExtraFieldLen = static_cast<std::uint16_t>(extra.size());
    fZip64 = zip64Written;
    // An offset of 0 is a valid position, the block being first in the field, so fZip64 and not
    // this value tells whether there is a block.
    fZip64Offset = zip64At;

    std::vector<std::uint8_t> out(LocalFileHeader::kSize);
    ByteWriter hw(out.data(), out.size());
    fLFH.write(hw);
    out.insert(out.end(), fFilename.get(), fFilename.get() + fLFH.fFilenameLen);
    out.insert(out.end(), extra.begin(), extra.end());
    file.write(out.data(), static_cast<int>(out.size()));

    // Keep in memory what was written, with the ZIP64 sizes in host order again.
    fExtraField.reset();
    if (!extra.empty()) {
        fExtraField.reset(new std::uint8_t[extra.size()]);
        std::memcpy(fExtraField.get(), extra.data(), extra.size());
        if (zip64Written) {
            // extra still holds file order, so the sizes are decoded from it and stored in host
            // order in the copy. Without this, a later updateFromCDEntry or writeLFH would misread
            // them on a big-endian host.
            ByteReader r(extra.data() + zip64At + kZip64UncompressedAt, 16);
            storeHost64(fExtraField.get() + zip64At + kZip64UncompressedAt, r.u64());
            storeHost64(fExtraField.get() + zip64At + kZip64CompressedAt, r.u64());
        }
    }
}

// As in ZpCentralDirEntry.cpp, the bodies are visible only here, so a further context needs its
// own line.
template class ZpLocalFileEntry<PkgAppContext>;

} // namespace zip
} // namespace pkg
