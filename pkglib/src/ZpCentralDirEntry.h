// ZpCentralDirEntry: one central-directory record with its name, extra field and comment.
#ifndef PKGLIB_ZPCENTRALDIRENTRY_H
#define PKGLIB_ZPCENTRALDIRENTRY_H

#include "ZipRecords.h"

#include <pkglib/IPkgFSFile.h>
#include <pkglib/PackageException.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace pkg {

template <class Ctx>
class PkgPropertyMgr;

namespace zip {

struct ZpRecordFields;

// readFully reads n bytes into buffer, repeating short reads, and returns how many it got;
// fewer than n means the file ended.
std::size_t readFully(IPkgFSFileCommon& file, void* buffer, std::size_t n);

// readHeader reads the fixed part of a header record (Record::kSize bytes) from file into
// record. A short read throws PkgErr_CDHShortRead and leaves record alone; a signature other
// than Record::kSignature throws badSignature after storing what was read. Both throw
// PackageIOException.
template <class Ctx, class Record>
void readHeader(IPkgFSFileCommon& file, Record& record, PkgLib_Package_Error badSignature) {
    typedef PackageIOException<typename Ctx::String> IOError;
    std::uint8_t raw[Record::kSize];
    if (readFully(file, raw, sizeof(raw)) != sizeof(raw))
        throw IOError(PkgErr_CDHShortRead);
    ByteReader r(raw, sizeof(raw));
    record = Record::read(r);
    if (record.fSignature != Record::kSignature)
        throw IOError(badSignature);
}

// HeaderProperties are the zip properties a writer puts into an entry's headers: the DOS
// date and time (each present only when its property is set) and the Mac type and creator
// (eight bytes, present only when its property is set).
template <class Ctx>
struct HeaderProperties {
    bool fHasDate = false;
    bool fHasTime = false;
    std::uint16_t fDate = 0;
    std::uint16_t fTime = 0;
    bool fHasTypeCreator = false;
    FileTypeAndCreator_2705 fTypeCreator;

    // read takes the three properties stored under name in props.
    static HeaderProperties read(PkgPropertyMgr<Ctx>& props, const typename Ctx::String& name);
};

// ZpCentralDirEntry is a central-directory record in host byte order together with its
// owned variable parts and the 64-bit values that the ZIP64 block may carry.
template <class Ctx>
class ZpCentralDirEntry {
public:
    typedef typename Ctx::String String;

    // ZpCentralDirEntry is an empty record (signature only, no name, sizes 0).
    ZpCentralDirEntry();
    // ZpCentralDirEntry copies the header and the 64-bit values and duplicates the buffers.
    ZpCentralDirEntry(const ZpCentralDirEntry& other);
    ZpCentralDirEntry& operator=(const ZpCentralDirEntry& other);
    virtual ~ZpCentralDirEntry();

    // readCDH reads one central header with its name, extra field and comment from the
    // current position of file, takes the 64-bit sizes and offset from a ZIP64 block, and
    // records a Mac type and creator block in props under the entry's name. Short reads and a
    // bad signature throw PackageIOException (PkgErr_CDHShortRead, PkgErr_BadCDHSignature,
    // PkgErr_ReadFileName, PkgErr_ReadExtraField, PkgErr_ReadFileComment).
    void readCDH(IPkgFSFileCommon& file, PkgPropertyMgr<Ctx>& props);

    // assign makes this record a copy of a stored one: header, 64-bit values and owned copies
    // of its name, extra field and comment.
    void assign(const ZpRecordFields& fields);

    // writeCDH writes the header, name, extra field and comment at the current position of
    // file. The DOS date, time and Mac type and creator properties stored under the entry's
    // name replace the header's values; the extra field keeps its other blocks and gets a
    // ZIP64 block holding exactly the values that 32 bits cannot hold (their 32-bit fields
    // then hold 0xFFFFFFFF, the others the values; version needed at least 45), and a Mac block
    // (0x2705 with "ZPIT") only while the property is set. The record in memory becomes what was
    // written; the result is the number of bytes written. An extra field that would outgrow 65,535
    // bytes throws PkgErr_BadArgument before anything is written.
    std::size_t writeCDH(IPkgFSFileCommon& file, PkgPropertyMgr<Ctx>& props);
    // encodeCDH returns the bytes writeCDH writes, with the same changes to the record.
    std::vector<std::uint8_t> encodeCDH(PkgPropertyMgr<Ctx>& props);

    // getName returns the entry's name as a String (empty when it has none).
    String getName() const;
    // setFilename replaces the name with the len bytes at utf8 and sets fFilenameLen; len
    // must fit in 16 bits.
    void setFilename(const char* utf8, std::size_t len);
    // setExtraField replaces the extra field with len bytes and sets fExtraFieldLen.
    void setExtraField(const std::uint8_t* data, std::size_t len);
    // setFileComment replaces the comment with len bytes and sets fFileCommentLen.
    void setFileComment(const char* text, std::size_t len);

    // fCDH is the header; its length fields give the sizes of the three buffers below.
    CentralDirHeader fCDH;
    // fFilename holds fCDH.fFilenameLen bytes and a NUL; null when the length is 0.
    std::unique_ptr<char[]> fFilename;
    // fExtraField holds fCDH.fExtraFieldLen bytes as read; null when the length is 0.
    std::unique_ptr<std::uint8_t[]> fExtraField;
    // fFileComment holds fCDH.fFileCommentLen bytes and a NUL; null when the length is 0.
    std::unique_ptr<char[]> fFileComment;
    // The 64-bit values: the 32-bit header fields, or the ZIP64 block's where those are
    // 0xFFFFFFFF.
    std::uint64_t fUncompressedSize;
    std::uint64_t fCompressedSize;
    std::uint64_t fLocalHeaderOffset;
};

} // namespace zip
} // namespace pkg

#endif // PKGLIB_ZPCENTRALDIRENTRY_H
