// VerbatimCarry.cpp: copying unchanged entries into an update's new file byte for byte.
#include "VerbatimCarry.h"

#include "ZipRecords.h"
#include "ZpCentralDirEntry.h"
#include "ZpRecordStore.h"

#include <pkglib/PackageException.h>

#include <cstring>

namespace pkg {
namespace zip {

namespace {

const std::size_t kReadAhead = 4 << 20;
// Offsets inside the fixed part of a central header and of a local header.
const std::size_t kCentralVersionNeeded = 6;
const std::size_t kLocalVersionNeeded = 4;
const std::size_t kLocalNameLength = 26;

std::uint16_t load16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// rebuiltAsItStands is true when the writer, giving an extra field anew, would write every
// block of `field` as it stands: each block fills exactly the room it declares, and none is a
// ZIP64 or Mac block, which the writer builds itself.
bool rebuiltAsItStands(const std::uint8_t* field, std::size_t len) {
    std::size_t covered = 0;
    bool plain = true;
    walkExtraField(field, len, [&](ExtraBlock& b) {
        plain = b.fID != kExtraZip64ID && !isMacBlock(b) && b.fData.remaining() == b.fDeclaredSize;
        covered = b.fDataOffset + b.fData.remaining();
        return plain;
    });
    return plain && covered == len;
}

} // namespace

bool VerbatimCarry::recordRebuiltAsItStands(const ZpRecordStore& store, std::size_t index) {
    const CentralDirHeader h = store.header(index);
    const std::string_view name = store.storedName(index);
    // Names the writer refuses and ZIP64 values, which it rebuilds, are not written back.
    return !name.empty() && store.name(index).size() == name.size() &&
           h.fCompressedSize != kZip64Marker32 && h.fUncompressedSize != kZip64Marker32 &&
           h.fLocalHeaderOffset != kZip64Marker32 &&
           rebuiltAsItStands(store.extraField(index), h.fExtraFieldLen);
}

VerbatimCarry::VerbatimCarry(IPkgFSFileCommon& source, IPkgFSFileCommon& output)
    : fSource(source), fOutput(output) {
    fSource.seek(0, 2);
    fSourceLength = static_cast<std::uint64_t>(fSource.tell());
    followOutput();
}

void VerbatimCarry::followOutput() {
    fOutput.seek(0, 2);
    fOutputEnd = static_cast<std::uint64_t>(fOutput.tell());
}

const std::uint8_t* VerbatimCarry::window(std::uint64_t at, std::size_t n) {
    if (at > fSourceLength || fSourceLength - at < n)
        return nullptr;
    if (at >= fWindowAt && at - fWindowAt + n <= fWindowUsed)
        return fWindow.data() + (at - fWindowAt);
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::uint64_t>(std::max(n, kReadAhead), fSourceLength - at));
    if (fWindow.size() < want)
        fWindow.resize(want);
    fSource.seek(static_cast<std::int64_t>(at), 0);
    fWindowAt = at;
    fWindowUsed = readFully(fSource, fWindow.data(), want);
    return fWindowUsed >= n ? fWindow.data() : nullptr;
}

void VerbatimCarry::put(const std::uint8_t* bytes, std::size_t n) {
    while (n > 0) {
        const int step = static_cast<int>(std::min<std::size_t>(n, 1 << 30));
        fOutput.write(bytes, step);
        bytes += step;
        n -= static_cast<std::size_t>(step);
        fOutputEnd += static_cast<std::uint64_t>(step);
    }
}

std::uint64_t VerbatimCarry::carry(const ZpRecordStore& store, std::size_t index,
                                   std::uint64_t localOffset) {
    std::size_t recordLength = 0;
    const std::uint8_t* record = store.recordBytes(index, recordLength);
    const CentralDirHeader h = store.header(index);
    const std::string_view name = store.storedName(index);
    // Names the writer treats otherwise (directories), descriptors and offsets that would need
    // ZIP64 values are left to the entry's own write.
    if (!recordRebuiltAsItStands(store, index) || name.back() == '/' ||
        (h.fFlags & kFlagDataDescriptor) != 0 || fOutputEnd >= kZip64Marker32)
        return kNotCarried;

    // The local header the writer builds copies the central header's fields from the version
    // needed to the name's length, and the local extra blocks it understands.
    const std::uint8_t* local = window(localOffset, LocalFileHeader::kSize);
    if (local == nullptr || load16(local) != 0x4B50 || load16(local + 2) != 0x0403 ||
        std::memcmp(local + kLocalVersionNeeded, record + kCentralVersionNeeded,
                    kLocalNameLength - kLocalVersionNeeded) != 0)
        return kNotCarried;
    const std::size_t localExtraLength = load16(local + kLocalNameLength + 2);
    const std::size_t headerLength = LocalFileHeader::kSize + name.size() + localExtraLength;
    local = window(localOffset, headerLength);
    if (local == nullptr ||
        std::memcmp(local + LocalFileHeader::kSize, name.data(), name.size()) != 0 ||
        !rebuiltAsItStands(local + LocalFileHeader::kSize + name.size(), localExtraLength))
        return kNotCarried;
    const std::uint64_t length = headerLength + std::uint64_t(h.fCompressedSize);
    if (localOffset > fSourceLength || fSourceLength - localOffset < length)
        return kNotCarried;

    const std::uint64_t at = fOutputEnd;
    for (std::uint64_t done = 0; done < length;) {
        const std::size_t step =
            static_cast<std::size_t>(std::min<std::uint64_t>(length - done, kReadAhead));
        const std::uint8_t* bytes = window(localOffset + done, step);
        if (bytes == nullptr)
            throw PackageIOException<PkgString>(PkgErr_ReadFile);
        put(bytes, step);
        done += step;
    }
    return at;
}

} // namespace zip
} // namespace pkg
