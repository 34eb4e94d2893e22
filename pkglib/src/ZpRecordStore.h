// ZpRecordStore: the central directory's records as read from the archive, kept in one block.
#pragma once

#include "ZipRecords.h"

#include <pkglib/IPkgFSFile.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace pkg {
namespace zip {

// CentralExtra is what the extra field of a central header says about its record: the 64-bit
// values (the header's, or the ZIP64 block's where those are 0xFFFFFFFF) and the eight bytes of
// Mac type and creator (empty without a "ZPIT" block; the last such block counts), and the
// exact modification time of a UT or NTFS block.
struct CentralExtra {
    std::uint64_t fUncompressedSize;
    std::uint64_t fCompressedSize;
    std::uint64_t fLocalHeaderOffset;
    std::string_view fMacTypeCreator;
    ExactTime fModified;

    // read walks the extra field of len bytes of a record whose header is h. A ZIP64 value is
    // taken only when its header field is saturated and its 8 bytes lie inside the field;
    // values come in the order uncompressed, compressed, offset; the disk start is never read.
    static CentralExtra read(const CentralDirHeader& h, const std::uint8_t* field, std::size_t len);
};

// ZpRecordFields is one record of a store taken apart: the header in host order, the variable
// parts viewed where they stand in the block, and what its extra field says.
struct ZpRecordFields {
    CentralDirHeader fCDH;
    std::string_view fName; // all fFilenameLen bytes, NULs included
    const std::uint8_t* fExtraField;
    std::string_view fComment;
    CentralExtra fExtra;
};

// ZpRecordStore holds central-directory records byte for byte as the archive has them, one
// after the other in a single block, and where each starts: memory follows the directory's
// size, with no object or string per record. A store filled by read never changes afterwards,
// so views of it may be shared; an update's store of the records it wrote grows by append
// until the update ends.
class ZpRecordStore {
public:
    ZpRecordStore() = default;
    ~ZpRecordStore();
    ZpRecordStore(const ZpRecordStore&) = delete;
    ZpRecordStore& operator=(const ZpRecordStore&) = delete;

    // read reads `count` central headers with their names, extra fields and comments from the
    // current position of `file`, one after the other, and stores them. A seekable file is read
    // ahead, `expected` bytes at first (what the directory claims, which the caller bounds by
    // what the file holds) and then in large steps; the file is left after the last byte of
    // the records read, failure or not, as reading each header directly would leave it. Short
    // reads and a bad signature throw PackageIOException (PkgErr_CDHShortRead,
    // PkgErr_BadCDHSignature, PkgErr_ReadFileName, PkgErr_ReadExtraField,
    // PkgErr_ReadFileComment); the records read before the failure stay stored.
    void read(IPkgFSFileCommon& file, std::uint64_t count, std::uint64_t expected);

    // append stores one more record, the `length` bytes at `bytes` (a whole central header
    // with its name, extra field and comment, as a writer encoded it), and returns its index.
    // The block may move: a store that is appended to must not be viewed meanwhile (an
    // update's store of the records it wrote is looked at by index only until it commits).
    std::size_t append(const std::uint8_t* bytes, std::size_t length);

    // reserve makes room for `records` more record starts.
    void reserve(std::size_t records) { fAt.reserve(fAt.size() + records); }

    // size returns the number of records stored.
    std::size_t size() const { return fAt.size(); }
    // fields takes record i (below size()) apart.
    ZpRecordFields fields(std::size_t i) const;
    // header returns the fixed part of record i in host order.
    CentralDirHeader header(std::size_t i) const {
        return CentralDirHeader::fromFileOrder(start(i));
    }
    // name returns the name of record i up to its first NUL: the name the library's entries
    // and lookups know the record by.
    std::string_view name(std::size_t i) const {
        const std::size_t len = nameLength(i);
        const char* text = reinterpret_cast<const char*>(start(i) + CentralDirHeader::kSize);
        if ((fAt[i] & kHasNul) == 0)
            return std::string_view(text, len);
        const void* nul = std::memchr(text, 0, len);
        return std::string_view(text, static_cast<const char*>(nul) - text);
    }
    // storedName returns all the stored bytes of record i's name, NULs included.
    std::string_view storedName(std::size_t i) const {
        return std::string_view(reinterpret_cast<const char*>(start(i) + CentralDirHeader::kSize),
                                nameLength(i));
    }
    // extraField returns the first byte of record i's extra field, whose length its header
    // gives.
    const std::uint8_t* extraField(std::size_t i) const {
        return start(i) + CentralDirHeader::kSize + nameLength(i);
    }
    // nameIs is true when name(i) is `wanted` (which holds no NUL); the stored length decides
    // most records without a look at the block.
    bool nameIs(std::size_t i, std::string_view wanted) const {
        const std::size_t len = nameLength(i);
        const char* text = reinterpret_cast<const char*>(start(i) + CentralDirHeader::kSize);
        if ((fAt[i] & kHasNul) == 0)
            return len == wanted.size() && std::memcmp(text, wanted.data(), len) == 0;
        return len > wanted.size() && text[wanted.size()] == '\0' &&
               std::memcmp(text, wanted.data(), wanted.size()) == 0;
    }
    // find returns the first record from `from` on whose name is `wanted` (which holds no
    // NUL), or size(); the block is looked at only where the stored length can match.
    std::size_t find(std::string_view wanted, std::size_t from = 0) const {
        for (std::size_t i = from; i < fAt.size(); ++i) {
            const std::uint64_t at = fAt[i];
            const std::size_t len = static_cast<std::size_t>(at >> kLengthShift);
            if ((len == wanted.size() || ((at & kHasNul) != 0 && len > wanted.size())) &&
                nameIs(i, wanted))
                return i;
        }
        return fAt.size();
    }
    // nameLength returns the stored length of record i's name, NULs included.
    std::size_t nameLength(std::size_t i) const {
        return static_cast<std::size_t>(fAt[i] >> kLengthShift);
    }
    // recordBytes returns where record i starts in the block and, in `length`, how many bytes
    // it takes: its header, name, extra field and comment as the archive holds them.
    const std::uint8_t* recordBytes(std::size_t i, std::size_t& length) const {
        const std::uint8_t* at = start(i);
        length = CentralDirHeader::kSize + nameLength(i) + (at[30] | (at[31] << 8)) +
                 (at[32] | (at[33] << 8));
        return at;
    }
    // hasExtraField is true when record i has an extra field.
    bool hasExtraField(std::size_t i) const { return (fAt[i] & kHasExtra) != 0; }

private:
    // A record's entry in fAt: where it starts in the block (the low 46 bits), whether its
    // name holds a NUL, whether it has an extra field, and its name's length (the high 16
    // bits); a lookup by name and a walk for extra fields then touch the block only where a
    // record may match.
    static constexpr std::uint64_t kOffsetMask = (std::uint64_t(1) << 46) - 1;
    static constexpr std::uint64_t kHasNul = std::uint64_t(1) << 46;
    static constexpr std::uint64_t kHasExtra = std::uint64_t(1) << 47;
    static constexpr unsigned kLengthShift = 48;

    const std::uint8_t* start(std::size_t i) const { return fBlock + (fAt[i] & kOffsetMask); }
    static constexpr std::size_t kReadStep = 64 * 1024;
    static constexpr std::size_t kFirstRead = 64 * 1024 * 1024;

    // fill makes at least n bytes available from offset pos of the block, reading them from
    // file (ahead by up to `step` more when step is not 0), and is false when the file ends
    // first.
    bool fill(IPkgFSFileCommon& file, std::size_t pos, std::size_t n, std::size_t step) {
        return fUsed - pos >= n || fillFromFile(file, pos, n, step);
    }
    bool fillFromFile(IPkgFSFileCommon& file, std::size_t pos, std::size_t n, std::size_t step);
    // resize makes the block hold `capacity` bytes, keeping the first fUsed.
    void resize(std::size_t capacity);

    std::uint8_t* fBlock = nullptr; // mapped memory of its own
    std::size_t fUsed = 0;          // bytes of the block read from the file
    std::size_t fCapacity = 0;      // bytes mapped
    std::vector<std::uint64_t> fAt; // per record: its start, extra-field bit and name length
};

} // namespace zip
} // namespace pkg
