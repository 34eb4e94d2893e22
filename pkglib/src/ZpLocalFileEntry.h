// ZpLocalFileEntry: the local header of one entry, as read from the archive or built for
// writing.
#ifndef PKGLIB_ZPLOCALFILEENTRY_H
#define PKGLIB_ZPLOCALFILEENTRY_H

#include "ZipRecords.h"
#include "ZpCentralDirEntry.h"

#include <pkglib/IPkgFSFile.h>

#include <cstdint>
#include <memory>

namespace pkg {

template <class Ctx>
class PkgPropertyMgr;

namespace zip {

// ZpLocalFileEntry is a local header in host byte order with its owned name and extra field,
// an optional data descriptor and the state of its local ZIP64 block. Local ZIP64 blocks in
// fExtraField hold their two sizes in host byte order.
template <class Ctx>
class ZpLocalFileEntry {
public:
    typedef typename Ctx::String String;

    // ZpLocalFileEntry is an empty local header (signature only).
    ZpLocalFileEntry();
    // ZpLocalFileEntry builds the local header to write for cde: fields from its central
    // header, its name, a local ZIP64 block when either 64-bit size is 0xFFFFFFFF or more,
    // and a Mac type and creator block when props holds one for the entry. A name holding a
    // NUL byte before its stated length throws PackageException with PkgErr_BadArgument.
    ZpLocalFileEntry(const ZpCentralDirEntry<Ctx>& cde, PkgPropertyMgr<Ctx>& props);
    virtual ~ZpLocalFileEntry();

    ZpLocalFileEntry(const ZpLocalFileEntry&) = delete;
    ZpLocalFileEntry& operator=(const ZpLocalFileEntry&) = delete;

    // readLFH reads one local header with its name and extra field from the current position
    // of file; nothing is compared with the central header. Short reads and a bad signature
    // throw PackageIOException (PkgErr_CDHShortRead, PkgErr_BadLFHSignature,
    // PkgErr_ReadFileName, PkgErr_ReadExtraField).
    void readLFH(IPkgFSFileCommon& file);

    // writeLFH writes the header, name and extra field at the current position of file. The
    // DOS date and time properties stored under the entry's name replace the header's values;
    // of the extra field, a local ZIP64 block (data size 16) is written and its offset kept in
    // fZip64Offset, a ZIP64 block of another size is dropped, the Mac block (0x2705 with
    // "ZPIT") is rebuilt from its property and dropped when that is not set, other blocks
    // (0x2705 blocks of other tools included) are kept. The extra-field
    // length written is that of the bytes written, and the record in memory becomes what was
    // written.
    void writeLFH(IPkgFSFileCommon& file, PkgPropertyMgr<Ctx>& props);

    // updateFromCDEntry brings this header into line with cde once the entry's data is
    // written and returns true when the header, its data descriptor or its ZIP64 block
    // changed. Sizes beyond 32 bits without a ZIP64 block throw PkgErr_FileSizeTooBig; sizes
    // that differ while cannotRewrite is true throw PkgErr_BadLFHSize (both PackageException).
    bool updateFromCDEntry(bool cannotRewrite, const ZpCentralDirEntry<Ctx>& cde);

    // keepExtraBlocks appends to the extra field the blocks of source's extra field that this
    // header does not make itself (all but ZIP64 and the Mac type and creator block), as long
    // as the field stays within 65,535 bytes.
    void keepExtraBlocks(const ZpLocalFileEntry& source);

    // setUnixTime replaces the UT blocks of the extra field by one holding `seconds` (which
    // must fit 32 signed bits); PkgErr_BadArgument when the field would pass 65,535 bytes.
    void setUnixTime(std::int64_t seconds);

    // findZip64Block returns the offset of the first local ZIP64 block (identifier 1, data
    // size 16, wholly inside the extra field) in fExtraField, or -1.
    long findZip64Block() const;
    // getExtraFieldLen returns the number of bytes in fExtraField.
    std::uint16_t getExtraFieldLen() const { return fLFH.fExtraFieldLen; }

    // fLFH is the header; fLFH.fFilenameLen and fExtraFieldLen size the buffers below.
    LocalFileHeader fLFH;
    // fFilename holds the name and a NUL; null when the length is 0.
    std::unique_ptr<char[]> fFilename;
    // fExtraField holds fLFH.fExtraFieldLen bytes; null when the length is 0.
    std::unique_ptr<std::uint8_t[]> fExtraField;
    // fDataDescriptor is present once an entry with flag bit 3 has complete data.
    std::unique_ptr<DataDescriptor> fDataDescriptor;
    // fZip64 is true when the header carries the local ZIP64 block.
    bool fZip64;
    // fZip64Offset is the offset of the ZIP64 block in the extra field as last written.
    std::uint32_t fZip64Offset;
};

} // namespace zip
} // namespace pkg

#endif // PKGLIB_ZPLOCALFILEENTRY_H
