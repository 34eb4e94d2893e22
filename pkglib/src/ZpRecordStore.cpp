// ZpRecordStore.cpp: reading the central directory's records into one block and taking them
// apart.
#include "ZpRecordStore.h"

#include "ZpCentralDirEntry.h"

#include <pkglib/BaseAppContext.h>
#include <pkglib/PackageException.h>

#include <algorithm>
#include <limits>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

namespace pkg {
namespace zip {

CentralExtra CentralExtra::read(const CentralDirHeader& h, const std::uint8_t* field,
                                std::size_t len) {
    CentralExtra e{h.fUncompressedSize, h.fCompressedSize, h.fLocalHeaderOffset, {}, {}};
    walkExtraField(field, len, [&](ExtraBlock& block) {
        if (block.fID == kExtraZip64ID) {
            // The central form holds only the values whose 32-bit fields are saturated, in
            // this order; a value is taken only when its 8 bytes lie inside the field.
            ByteReader& d = block.fData;
            if (h.fUncompressedSize == kZip64Marker32 && d.remaining() >= 8)
                e.fUncompressedSize = d.u64();
            if (h.fCompressedSize == kZip64Marker32 && d.remaining() >= 8)
                e.fCompressedSize = d.u64();
            if (h.fLocalHeaderOffset == kZip64Marker32 && d.remaining() >= 8)
                e.fLocalHeaderOffset = d.u64();
        } else if (isMacBlock(block)) {
            e.fMacTypeCreator =
                std::string_view(reinterpret_cast<const char*>(block.fData.current() + 4),
                                 FileTypeAndCreator_2705::kSize);
        } else {
            e.fModified.take(block);
        }
        return true;
    });
    return e;
}

ZpRecordFields ZpRecordStore::fields(std::size_t i) const {
    const std::uint8_t* at = start(i);
    ZpRecordFields f;
    f.fCDH = CentralDirHeader::fromFileOrder(at);
    const std::uint8_t* name = at + CentralDirHeader::kSize;
    const std::uint8_t* extra = name + f.fCDH.fFilenameLen;
    const std::uint8_t* comment = extra + f.fCDH.fExtraFieldLen;
    f.fName = std::string_view(reinterpret_cast<const char*>(name), f.fCDH.fFilenameLen);
    f.fExtraField = f.fCDH.fExtraFieldLen != 0 ? extra : nullptr;
    f.fComment = std::string_view(reinterpret_cast<const char*>(comment), f.fCDH.fFileCommentLen);
    f.fExtra = CentralExtra::read(f.fCDH, f.fExtraField, f.fCDH.fExtraFieldLen);
    return f;
}

ZpRecordStore::~ZpRecordStore() {
    if (fBlock != nullptr)
        ::munmap(fBlock, fCapacity);
}

void ZpRecordStore::resize(std::size_t capacity) {
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    capacity = (std::max<std::size_t>(capacity, 1) + page - 1) / page * page;
    if (capacity == fCapacity)
        return;
    // The block gets memory of its own, made present at once: a directory of megabytes read
    // into memory touched page by page would cost a fault for each 4 KiB.
    void* block = fBlock == nullptr ? ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE,
                                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0)
                                    : ::mremap(fBlock, fCapacity, capacity, MREMAP_MAYMOVE);
    if (block == MAP_FAILED)
        throw std::bad_alloc();
    fBlock = static_cast<std::uint8_t*>(block);
    fCapacity = capacity;
}

bool ZpRecordStore::fillFromFile(IPkgFSFileCommon& file, std::size_t pos, std::size_t n,
                                 std::size_t step) {
    const std::size_t missing = n - (fUsed - pos);
    // Reading ahead grows with what was read, so that a directory larger than it claimed
    // costs a few reads, not one per step.
    const std::size_t want = std::max(missing, step != 0 ? std::max(step, fUsed / 2) : 0);
    if (fCapacity - fUsed < want)
        resize(std::max(fUsed + want, fCapacity + fCapacity / 2));
    fUsed += readFully(file, fBlock + fUsed, want);
    return fUsed - pos >= n;
}

std::size_t ZpRecordStore::append(const std::uint8_t* bytes, std::size_t length) {
    const CentralDirHeader h = CentralDirHeader::fromFileOrder(bytes);
    if (fUsed > kOffsetMask)
        throw PackageException<PkgString>(PkgErr_TooManyCDEntries);
    // Doubling keeps the moves few; pages past the last record are never touched, so the
    // block costs what the records take.
    if (fCapacity - fUsed < length)
        resize(std::max(fUsed + length, std::max<std::size_t>(fCapacity * 2, kReadStep)));
    std::memcpy(fBlock + fUsed, bytes, length);
    const bool nul = h.fFilenameLen != 0 &&
                     std::memchr(bytes + CentralDirHeader::kSize, 0, h.fFilenameLen) != nullptr;
    fAt.push_back(fUsed | (nul ? kHasNul : 0) | (h.fExtraFieldLen != 0 ? kHasExtra : 0) |
                  (std::uint64_t(h.fFilenameLen) << kLengthShift));
    fUsed += length;
    return fAt.size() - 1;
}

void ZpRecordStore::read(IPkgFSFileCommon& file, std::uint64_t count, std::uint64_t expected) {
    typedef PackageIOException<PkgString> IOError;
    const bool ahead = file.isSeekable();
    const std::int64_t start = ahead ? file.tell() : 0;
    const std::size_t base = fUsed;
    if (ahead && expected != 0) {
        // What the directory claims is read at once, up to kFirstRead: a claim of gigabytes
        // costs memory only as the records turn out to need it.
        const std::size_t first =
            static_cast<std::size_t>(std::min<std::uint64_t>(expected, kFirstRead));
        resize(fUsed + first);
        fUsed += readFully(file, fBlock + fUsed, first);
    }
    const std::size_t step = ahead ? kReadStep : 0;
    std::size_t pos = base;
    // finish leaves the file after the records stored and gives back a block read far ahead
    // in vain (a directory smaller than it claims).
    auto finish = [&] {
        if (fUsed - pos > kReadStep && fUsed - pos > (pos - base) / 8) {
            fUsed = pos;
            resize(pos);
        }
        if (ahead && fUsed != pos)
            file.seek(start + static_cast<std::int64_t>(pos - base), 0);
    };
    try {
        for (std::uint64_t i = 0; i < count; ++i) {
            if (!fill(file, pos, CentralDirHeader::kSize, step))
                throw IOError(PkgErr_CDHShortRead);
            const CentralDirHeader h = CentralDirHeader::fromFileOrder(fBlock + pos);
            if (h.fSignature != CentralDirHeader::kSignature)
                throw IOError(PkgErr_BadCDHSignature);
            std::size_t end = CentralDirHeader::kSize + std::size_t(h.fFilenameLen);
            if (!fill(file, pos, end, step))
                throw IOError(PkgErr_ReadFileName);
            end += h.fExtraFieldLen;
            if (!fill(file, pos, end, step))
                throw IOError(PkgErr_ReadExtraField);
            end += h.fFileCommentLen;
            if (!fill(file, pos, end, step))
                throw IOError(PkgErr_ReadFileComment);
            if (pos > kOffsetMask)
                throw IOError(PkgErr_TooManyCDEntries);
            const bool nul =
                h.fFilenameLen != 0 &&
                std::memchr(fBlock + pos + CentralDirHeader::kSize, 0, h.fFilenameLen) != nullptr;
            fAt.push_back(pos | (nul ? kHasNul : 0) | (h.fExtraFieldLen != 0 ? kHasExtra : 0) |
                          (std::uint64_t(h.fFilenameLen) << kLengthShift));
            pos += end;
        }
    } catch (...) {
        try {
            finish();
        } catch (...) {
            // The first failure is the one to report.
        }
        throw;
    }
    finish();
}

} // namespace zip
} // namespace pkg
