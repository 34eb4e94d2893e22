// ZpCentralDir.cpp: finding the end records and reading the central directory.
#include "ZpCentralDir.h"

#include "BasePkgHexStrings.h"
#include "PkgPropertyMgr.h"

#include <pkglib/PackageException.h>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

namespace pkg {
namespace zip {

namespace {

// The end-record search reads the file backwards through one buffer of this size; each
// window repeats the first three bytes of the region examined before it, so a signature that
// straddles two windows is seen whole.
constexpr std::size_t kSearchBufferSize = 4096;
constexpr std::size_t kSignatureLen = 4;
constexpr std::size_t kSearchStep = kSearchBufferSize - (kSignatureLen - 1);

const std::uint8_t kECDSignatureBytes[kSignatureLen] = {0x50, 0x4B, 0x05, 0x06};

// readLocator reads the 20 bytes at `at` into `raw` as a ZIP64 end-record locator; a short read
// fails with PkgErr_ReadZip64ECDL.
Zip64EndCentralDirectoryLocator readLocator(IPkgFSFileCommon& file, std::uint64_t at,
                                            std::uint8_t* raw) {
    const std::size_t size = Zip64EndCentralDirectoryLocator::kSize;
    file.seek(static_cast<std::int64_t>(at), 0);
    if (readFully(file, raw, size) != size)
        throw PackageIOException<PkgString>(PkgErr_ReadZip64ECDL);
    ByteReader r(raw, size);
    return Zip64EndCentralDirectoryLocator::read(r);
}

// fileLength returns the length of a seekable file; the position is left at its end.
std::uint64_t fileLength(IPkgFSFileCommon& file) {
    file.seek(0, 2);
    const std::int64_t end = file.tell();
    return end > 0 ? static_cast<std::uint64_t>(end) : 0;
}

} // namespace

template <class Ctx>
ZpCentralDir<Ctx>::ZpCentralDir(bool reserve)
    : fECD(), fZip64ECD(), fZip64Locator(), fTotalEntries(0), fCDSize(0), fCDOffset(0),
      fCommentLen(0), fFileSize(0), fECDOffset(0) {
    if (reserve)
        fEntries.reserve(10);
}

template <class Ctx>
ZpCentralDir<Ctx>::~ZpCentralDir() {}

template <class Ctx>
void ZpCentralDir<Ctx>::readECD(IPkgFSFileCommon& file, PkgPropertyMgr<Ctx>& props) {
    typedef PackageIOException<String> IOError;

    if (!file.isSeekable())
        throw IOError(PkgErr_ReadECD);
    fFileSize = fileLength(file);
    // Taken from the end of the file: one shorter than the record fails here with the system's
    // own error for a seek before the start.
    file.seek(-static_cast<std::int64_t>(EndCentralDirectory::kSize), 2);
    const std::uint64_t last = static_cast<std::uint64_t>(file.tell());
    std::uint8_t record[EndCentralDirectory::kSize];
    if (readFully(file, record, sizeof(record)) != sizeof(record))
        throw IOError(PkgErr_ReadECD);

    bool searched = false;
    std::uint64_t found = last;
    if (std::memcmp(record, kECDSignatureBytes, kSignatureLen) != 0) {
        searched = true;
        std::uint8_t window[kSearchBufferSize];
        bool hit = false;
        for (std::uint64_t p = last; p > 0 && !hit;) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(p, kSearchStep));
            file.seek(static_cast<std::int64_t>(p - n), 0);
            if (readFully(file, window, n + kSignatureLen - 1) != n + kSignatureLen - 1)
                throw IOError(PkgErr_ReadECD);
            for (std::size_t off = n; off-- > 0;) {
                if (std::memcmp(window + off, kECDSignatureBytes, kSignatureLen) == 0) {
                    found = p - n + off;
                    hit = true;
                    break;
                }
            }
            p -= n;
        }
        if (!hit)
            throw PackageException<String>(PkgErr_FindECD);
        file.seek(static_cast<std::int64_t>(found), 0);
        if (readFully(file, record, sizeof(record)) != sizeof(record))
            throw IOError(PkgErr_ReadECD);
    }

    ByteReader r(record, sizeof(record));
    fECD = EndCentralDirectory::read(r);
    fECDOffset = found;

    if (searched) {
        // Only a record found by the search has its comment read: one that ends the file has
        // no room for a comment.
        fComment.reset(new char[fECD.fCommentLen + 1]);
        fCommentLen = fECD.fCommentLen;
        file.seek(static_cast<std::int64_t>(found + EndCentralDirectory::kSize), 0);
        if (readFully(file, fComment.get(), fCommentLen) != fCommentLen)
            throw IOError(PkgErr_ReadFileComment);
        fComment[fCommentLen] = 0;
        props.setZipProperty(Ctx::fromUTF8(PkgPropertyMgr<Ctx>::sPkgPath), kPropComment,
                             Ctx::fromUTF8(fComment.get()), true);
    }

    fTotalEntries = fECD.fTotalEntries;
    fCDSize = fECD.fCDSize;
    fCDOffset = fECD.fCDOffset;
}

template <class Ctx>
void ZpCentralDir<Ctx>::readZip64Data(IPkgFSFileCommon& file) {
    typedef PackageIOException<String> IOError;

    const bool sizeOrOffsetSaturated =
        fECD.fCDSize == kZip64Marker32 || fECD.fCDOffset == kZip64Marker32;
    if (fECD.fTotalEntries != kZip64Marker16 && !sizeOrOffsetSaturated)
        return;
    if (!file.isSeekable())
        throw IOError(PkgErr_ReadZip64ECDL);

    // The locator stands directly in front of the classic end record, and the record with its
    // comment ends the file: no producer writes bytes behind a ZIP64 archive's end record, and
    // a locator looked for elsewhere would be taken from bytes of unknown origin.
    const std::uint64_t locatorSize = Zip64EndCentralDirectoryLocator::kSize;
    const std::uint64_t tail = EndCentralDirectory::kSize + locatorSize + fECD.fCommentLen;
    if (fFileSize < tail) {
        if (!sizeOrOffsetSaturated)
            return;
        throw IOError(PkgErr_ReadZip64ECDL);
    }
    const std::uint64_t locatorAt = fFileSize - tail;
    std::uint8_t raw[Zip64EndCentralDirectory::kSize];
    const Zip64EndCentralDirectoryLocator locator = readLocator(file, locatorAt, raw);
    if (locator.fSignature != Zip64EndCentralDirectoryLocator::kSignature) {
        // Info-ZIP and Python write an archive of exactly 65,535 entries without ZIP64
        // records; only a saturated size or offset needs them. A locator that does stand in
        // front of the record says the records are there, but not where the file ends.
        const bool locatorBeforeRecord =
            fECDOffset >= locatorSize && fECDOffset - locatorSize != locatorAt &&
            readLocator(file, fECDOffset - locatorSize, raw).fSignature ==
                Zip64EndCentralDirectoryLocator::kSignature;
        if (!sizeOrOffsetSaturated && !locatorBeforeRecord)
            return;
        throw IOError(PkgErr_BadZip64ECDLSignature);
    }
    fZip64Locator = locator;

    const std::uint64_t recordSize = Zip64EndCentralDirectory::kSize;
    if (locator.fZip64ECDOffset > fFileSize || fFileSize - locator.fZip64ECDOffset < recordSize)
        throw IOError(PkgErr_ReadZip64ECD);
    file.seek(static_cast<std::int64_t>(locator.fZip64ECDOffset), 0);
    if (readFully(file, raw, recordSize) != recordSize)
        throw IOError(PkgErr_ReadZip64ECD);
    ByteReader rz(raw, recordSize);
    fZip64ECD = Zip64EndCentralDirectory::read(rz);
    if (fZip64ECD.fSignature != Zip64EndCentralDirectory::kSignature)
        throw IOError(PkgErr_BadZip64ECDSignature);

    fTotalEntries = fZip64ECD.fTotalEntries;
    fCDSize = fZip64ECD.fCDSize;
    fCDOffset = fZip64ECD.fCDOffset;
}

template <class Ctx>
void ZpCentralDir<Ctx>::readCDEntries(IPkgFSFileCommon& file, PkgPropertyMgr<Ctx>& props) {
    if (fTotalEntries > kMaxCDEntries)
        throw PackageIOException<String>(PkgErr_TooManyCDEntries);

    // Reserve only what the directory and the file can hold: every header takes at least 46
    // bytes, so a short file that claims millions of entries costs no more than its size.
    // A file that cannot seek gives no length to bound the count by; its list grows as read.
    std::uint64_t room = std::min<std::uint64_t>(fCDSize, 1024 * CentralDirHeader::kSize);
    if (file.isSeekable()) {
        room = fCDSize;
        const std::uint64_t length = fileLength(file);
        room = std::min(room, length > fCDOffset ? length - fCDOffset : 0);
        file.seek(static_cast<std::int64_t>(fCDOffset), 0);
    }
    const std::uint64_t expected = std::min(fTotalEntries, room / CentralDirHeader::kSize);
    fEntries.reserve(fEntries.size() + static_cast<std::size_t>(expected) + 10);

    boost::shared_ptr<ZpRecordStore> store = boost::make_shared<ZpRecordStore>();
    store->reserve(static_cast<std::size_t>(expected));
    fEntries.useStore(store);
    // The records are listed and their properties recorded in file order, also those read
    // before a failure; a record refused on the way is the first failure.
    IPkgHexStrings<Ctx>* hex = BasePkgHexStrings<Ctx>::getInstance();
    const std::string_view packagePath(PkgPropertyMgr<Ctx>::sPkgPath);
    std::size_t adopted = 0;
    auto adopt = [&] {
        const std::size_t first = adopted;
        std::size_t i = first;
        try {
            for (; i < store->size(); ++i) {
                // The DOS date and time are properties of the entry's name; "/" names the
                // package itself and is no entry's.
                if (store->nameLength(i) == packagePath.size() && store->name(i) == packagePath)
                    throw PackageException<String>(PkgErr_BadArgument);
                if (!store->hasExtraField(i))
                    continue;
                const ZpRecordFields f = store->fields(i);
                if (!f.fExtra.fMacTypeCreator.empty())
                    props.setZipProperty(String(store->name(i)), kPropMacTypeCreator,
                                         hex->encodeHexString(f.fExtra.fMacTypeCreator.data(),
                                                              f.fExtra.fMacTypeCreator.size()),
                                         true);
            }
        } catch (...) {
            fEntries.appendStored(first, i + 1 - first);
            adopted = i + 1;
            throw;
        }
        fEntries.appendStored(first, i - first);
        adopted = i;
        props.addArchiveRecords(store);
    };
    try {
        // No more than the counted records can take is read ahead.
        const std::uint64_t kMaxRecord =
            CentralDirHeader::kSize + 3 * std::uint64_t(kMaxCommentLength);
        const std::uint64_t most =
            fTotalEntries > room / kMaxRecord ? room : fTotalEntries * kMaxRecord;
        store->read(file, fTotalEntries, std::min(room, most));
    } catch (...) {
        adopt();
        throw;
    }
    adopt();
}

template <class Ctx>
void ZpCentralDir<Ctx>::addEntry(const EntryPtr& entry) {
    fEntries.push_back(entry);
    fTotalEntries += 1;
    fCDSize += CentralDirHeader::kSize + entry->fCDH.fFilenameLen + entry->fCDH.fExtraFieldLen +
               entry->fCDH.fFileCommentLen;
}

template <class Ctx>
void ZpCentralDir<Ctx>::addCarried(const typename EntryList::StorePtr& store, std::size_t index,
                                   std::uint64_t offset) {
    if (fEntries.store() != store)
        fEntries.useStore(store);
    fEntries.appendCarried(index, offset);
    ++fCarried;
    fCarriedHashes.clear();
    std::size_t length = 0;
    store->recordBytes(index, length);
    fTotalEntries += 1;
    fCDSize += length;
}

template <class Ctx>
void ZpCentralDir<Ctx>::dropCarried(std::string_view name) {
    if (fCarried == 0 || fCarrying)
        return;
    const std::hash<std::string_view> hash;
    if (fCarriedHashes.empty()) {
        fCarriedHashes.reserve(fCarried);
        for (std::size_t i = 0; i < fEntries.size(); ++i)
            if (fEntries.carriedOffset(i) != EntryList::kNoOffset)
                fCarriedHashes.push_back(hash(fEntries.name(i)));
        std::sort(fCarriedHashes.begin(), fCarriedHashes.end());
    }
    if (!std::binary_search(fCarriedHashes.begin(), fCarriedHashes.end(), hash(name)))
        return;
    for (std::size_t i = 0; i < fEntries.size(); ++i) {
        if (fEntries.carriedOffset(i) == EntryList::kNoOffset || !fEntries.nameIs(i, name))
            continue;
        std::size_t length = 0;
        fEntries.store()->recordBytes(static_cast<std::size_t>(fEntries.storeIndex(i)), length);
        fEntries.erase(fEntries.begin() + static_cast<std::ptrdiff_t>(i));
        fTotalEntries = fTotalEntries > 0 ? fTotalEntries - 1 : 0;
        fCDSize = fCDSize >= length ? fCDSize - length : 0;
        return;
    }
}

template <class Ctx>
bool ZpCentralDir<Ctx>::needsZip64() const {
    return fTotalEntries >= kZip64Marker16 || fCDSize >= kZip64Marker32 ||
           fCDOffset >= kZip64Marker32;
}

template <class Ctx>
void ZpCentralDir<Ctx>::writeDirectory(IPkgFSFileCommon& file, PkgPropertyMgr<Ctx>& props) {
    checkCommentFits(props);
    fCDOffset = static_cast<std::uint64_t>(file.tell());
    std::uint64_t written = 0;
    // A carried record goes out as the archive had it, with its entry's new offset; collected
    // in large writes, it needs no object. Once a client has set header properties of its
    // entry, its properties may differ from its bytes, and it is written as every other
    // record is. Records are collected into writes of a quarter mebibyte.
    std::vector<std::uint8_t> pending;
    const std::size_t kFlushAt = 256 << 10;
    if (fEntries.store() || fEntries.hasWritten())
        pending.reserve(kFlushAt + 3 * 65536 + CentralDirHeader::kSize);
    auto flush = [&] {
        if (!pending.empty())
            file.write(pending.data(), static_cast<int>(pending.size()));
        pending.clear();
    };
    for (std::size_t i = 0; i < fEntries.size(); ++i) {
        // A record kept as written goes out as those bytes: its entry's headers were settled
        // when it was kept, and its header properties can no longer change.
        if (fEntries.isWritten(i) && fEntries.objectAt(i) == nullptr) {
            std::size_t length = 0;
            const std::uint8_t* bytes = fEntries.writtenBytes(i, length);
            pending.insert(pending.end(), bytes, bytes + length);
            written += length;
            if (pending.size() >= kFlushAt)
                flush();
            continue;
        }
        const std::uint64_t offset = fEntries.carriedOffset(i);
        if (offset != EntryList::kNoOffset && fEntries.objectAt(i) == nullptr &&
            !props.headerPropertiesMaySetFor(fEntries.name(i))) {
            std::size_t length = 0;
            const std::uint8_t* bytes = fEntries.store()->recordBytes(
                static_cast<std::size_t>(fEntries.storeIndex(i)), length);
            const std::size_t at = pending.size();
            pending.insert(pending.end(), bytes, bytes + length);
            for (int b = 0; b < 4; ++b)
                pending[at + 42 + b] = static_cast<std::uint8_t>(offset >> (8 * b));
            written += length;
            if (pending.size() >= kFlushAt)
                flush();
            continue;
        }
        flush();
        written += fEntries[i]->writeCDH(file, props);
    }
    flush();
    fCDSize = written;
    fTotalEntries = fEntries.size();
    writeECD(file, props);
}

template <class Ctx>
void ZpCentralDir<Ctx>::checkCommentFits(PkgPropertyMgr<Ctx>& props) const {
    const String comment =
        props.getZipProperty(Ctx::fromUTF8(PkgPropertyMgr<Ctx>::sPkgPath), kPropComment);
    if (comment.size() > kMaxCommentLength)
        throw PackageException<String>(PkgErr_BadArgument);
}

template <class Ctx>
void ZpCentralDir<Ctx>::writeECD(IPkgFSFileCommon& file, PkgPropertyMgr<Ctx>& props) {
    const String comment =
        props.getZipProperty(Ctx::fromUTF8(PkgPropertyMgr<Ctx>::sPkgPath), kPropComment);
    // The string type holds UTF-8 already; its bytes are the comment as written.
    const char* utf8 = comment.data();
    const std::size_t commentLen = comment.size();
    if (commentLen > kMaxCommentLength)
        throw PackageException<String>(PkgErr_BadArgument);

    std::vector<std::uint8_t> out;
    if (needsZip64()) {
        fZip64ECD = Zip64EndCentralDirectory();
        fZip64ECD.updateFromECD(EndCentralDirectory());
        fZip64ECD.fEntriesThisDisk = fTotalEntries;
        fZip64ECD.fTotalEntries = fTotalEntries;
        fZip64ECD.fCDSize = fCDSize;
        fZip64ECD.fCDOffset = fCDOffset;
        fZip64Locator = Zip64EndCentralDirectoryLocator();
        fZip64Locator.fZip64ECDDisk = 0;
        fZip64Locator.fZip64ECDOffset = static_cast<std::uint64_t>(file.tell());
        fZip64Locator.fTotalDisks = 1;
        out.resize(Zip64EndCentralDirectory::kSize + Zip64EndCentralDirectoryLocator::kSize);
        ByteWriter w(out.data(), out.size());
        fZip64ECD.write(w);
        fZip64Locator.write(w);
    }

    fECD = EndCentralDirectory();
    const std::uint16_t count =
        static_cast<std::uint16_t>(std::min<std::uint64_t>(fTotalEntries, kZip64Marker16));
    fECD.fEntriesThisDisk = count;
    fECD.fTotalEntries = count;
    fECD.fCDSize = static_cast<std::uint32_t>(std::min<std::uint64_t>(fCDSize, kZip64Marker32));
    fECD.fCDOffset = static_cast<std::uint32_t>(std::min<std::uint64_t>(fCDOffset, kZip64Marker32));
    fECD.fCommentLen = static_cast<std::uint16_t>(commentLen);
    const std::size_t at = out.size();
    out.resize(at + EndCentralDirectory::kSize);
    ByteWriter w(out.data() + at, EndCentralDirectory::kSize);
    fECD.write(w);
    out.insert(out.end(), utf8, utf8 + commentLen);
    file.write(out.data(), static_cast<int>(out.size()));

    fCommentLen = static_cast<std::uint16_t>(commentLen);
    fComment.reset(new char[commentLen + 1]);
    std::memcpy(fComment.get(), utf8, commentLen);
    fComment[commentLen] = 0;
}

template class ZpCentralDir<PkgAppContext>;

} // namespace zip
} // namespace pkg
