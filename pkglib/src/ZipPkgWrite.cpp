// ZipPkgWrite.cpp: giving entries new content: opening files for writing (directly into an
// update's output or staged), committing a whole entry into the output, writing directories,
// and the "mimetype" entry.
#include "ZipPackage.h"

#include "PkgPropertyMgr.h"
#include "ZipPkgDirectory.h"
#include "ZipPkgFile.h"
#include "ZipPkgStream.h"
#include "ZipPkgStreamData.h"
#include "ZipRecords.h"
#include "ZpCentralDirEntry.h"
#include "ZpLocalFileEntry.h"

#include <pkglib/BlockDeflate.h>
#include <pkglib/IPkgPolicies.h>
#include <pkglib/PackageException.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace pkg {
namespace zip {

namespace {

const char kMimetypeName[] = "mimetype";
const std::size_t kCopyBlock = 16384;
// kStagedBudget is how much of a staged entry's compressed bytes wait in memory at most.
const std::uint64_t kStagedBudget = 64u << 20;

// removeFirst takes the first handle of `entry` out of `queue`.
template <class List, class Entry>
void removeFirst(List& queue, const Entry* entry) {
    for (typename List::iterator it = queue.begin(); it != queue.end(); ++it) {
        if (it->get() == entry) {
            queue.erase(it);
            return;
        }
    }
}

} // namespace

template <class Ctx>
typename ZipPkgFile<Ctx>::StreamPtr ZipPkgFile<Ctx>::openForWrite(bool raw) {
    ZipPackage<Ctx>* package = this->getZipPackage();
    const bool isMimetype = this->fEntryName == Ctx::fromUTF8(kMimetypeName);
    if (isMimetype && (package->getPolicy(IPkgPolicies::kConformancePolicy) &
                       IPkgPolicies::kConformanceMaintain) != 0) {
        if (this->fCompressionMethod != stored || package->isMimetypeVerified())
            throw PackageException<String>(PkgErr_ConformanceViolation);
    }
    this->fDeleted = false;

    StreamPtr stream;
    if (package->canWriteDirectly()) {
        // Direct: the entry's header and data go straight to the end of the update's output.
        if (this->fQueuedForUpdate) {
            IPkgEntry<Ctx>* self = this;
            removeFirst(package->getUpdateEntries(), self);
            this->fQueuedForUpdate = false;
        }
        this->createZipData(raw);
        stream = makeStream(std::ios_base::out, raw);
        package->setFileOpenForWrite(this);
        package->setUpdateWritten(true);
    } else {
        // Staged: the uncompressed content waits in the staging file until an update.
        if (!this->fModified) {
            package->addNewEntry(this);
        } else if (!package->isInUpdate()) {
            package->setModified(true);
            this->fModified = true;
        } else if (!this->fQueuedForUpdate) {
            package->addNewEntry(this);
        }
        if (!fTempFile.exists()) {
            fTempFile.create(MyTempFile::kVisible);
        } else {
            if (!fTempFile.fFile)
                fTempFile.fFile = package->getFileSystem()->reopenTempFileByName(
                    fTempFile.fName, std::ios_base::in | std::ios_base::out);
            fTempFile.fFile->truncate(0);
            fTempFile.fState = MyTempFile::kVisible;
        }
        stream = makeStream(std::ios_base::out, false);
    }
    fOpenedForWrite = true;
    if (isMimetype)
        package->setMimetypeVerified(true);
    return stream;
}

namespace {

// deflateStaged deflates the whole content waiting in `staging` in blocks, on as many threads
// as its blocks can use, so that a large file added to a package uses every core and gets the
// bytes any writer of whole files gives it. It fails with PkgErr_Compress when zlib fails and
// PkgErr_ReadFile when the staging file cannot be read or the compressed bytes kept.
template <class String>
void deflateStaged(IPkgFSFileCommon& staging, BlockDeflate& deflated) {
    std::vector<std::thread> helpers;
    unsigned threads = std::thread::hardware_concurrency();
    staging.seek(0, 2);
    const std::uint64_t size = static_cast<std::uint64_t>(staging.tell());
    const std::uint64_t blocks = size / BlockDeflate::kBlockSize + 1;
    if (threads > blocks)
        threads = static_cast<unsigned>(blocks);
    for (unsigned i = 1; i < threads; ++i)
        helpers.emplace_back([&deflated] { deflated.work(); });
    deflated.work();
    for (std::thread& t : helpers)
        t.join();
    if (!deflated.wait()) {
        if (deflated.failure().find("deflat") != std::string::npos)
            throw PackageException<String>(PkgErr_Compress);
        throw PackageIOException<String>(PkgErr_ReadFile);
    }
}

} // namespace

template <class Ctx>
void ZipPkgFile<Ctx>::write() {
    // An unchanged entry is copied as stored in the archive, without recompressing it. Its
    // record says what the data holds, whatever size or CRC a client announced since.
    const bool raw = !this->fModified && !this->fQueuedForUpdate;
    if (raw && this->fCDEntry != nullptr) {
        this->fExpectedSize = static_cast<std::int64_t>(this->fCDEntry->fUncompressedSize);
        this->fExpectedCRC32 = this->fCDEntry->fCDH.fCRC32;
    }
    if (!raw && usingTempFile() && fTempFile.fState == MyTempFile::kVisible &&
        this->fCompressionMethod == deflated) {
        // The whole content is at hand: it is deflated in blocks and written as it is.
        if (!fTempFile.fFile)
            fTempFile.fFile = this->getZipPackage()->getFileSystem()->reopenTempFileByName(
                fTempFile.fName, std::ios_base::in | std::ios_base::out);
        IPkgFSFileCommon& staging = *fTempFile.fFile;
        std::mutex reading; // the staging file has one position
        BlockDeflate deflated(
            [&](void* buffer, std::size_t n, std::uint64_t offset) -> long long {
                std::lock_guard<std::mutex> hold(reading);
                if (staging.seek(static_cast<std::int64_t>(offset), 0) < 0) {
                    errno = EIO;
                    return -1;
                }
                const int want = n > (1u << 30) ? 1 << 30 : static_cast<int>(n);
                const int got = staging.read(buffer, want);
                if (got < 0)
                    errno = EIO;
                return got;
            },
            kStagedBudget);
        deflateStaged<String>(staging, deflated);
        this->fExpectedSize = static_cast<std::int64_t>(deflated.size());
        this->fExpectedCRC32 = deflated.crc();
        StreamPtr out = open(std::ios_base::out, true);
        // The output gets the data in the chunks every deflated write hands it.
        const std::size_t chunk = ZipPkgStreamData<Ctx>::kBufferSize;
        if (!deflated.writeTo([&](const char* bytes, std::size_t n) {
                for (std::size_t at = 0; at < n; at += chunk) {
                    const std::size_t piece = n - at < chunk ? n - at : chunk;
                    out->write(bytes + at, static_cast<std::streamsize>(piece));
                    if (!*out)
                        throw PackageIOException<String>(PkgErr_WriteFile);
                }
            }))
            throw PackageIOException<String>(PkgErr_ReadFile);
        fTempFile.discard();
        this->fQueuedForUpdate = false;
        out->close();
        return;
    }
    StreamPtr out = open(std::ios_base::out, raw);
    if (this->fCDEntry != nullptr || usingTempFile()) {
        StreamPtr in = open(std::ios_base::in, raw);
        // A failing read must fail the commit, not end the copy early as if the entry ended.
        in->exceptions(std::ios_base::badbit);
        char block[kCopyBlock];
        // Unchanged data goes from file to file in the kernel where both allow it.
        auto* rawIn = dynamic_cast<ZipPkgStream<Ctx>*>(in.get());
        auto* rawOut = dynamic_cast<ZipPkgStream<Ctx>*>(out.get());
        try {
            if (raw && rawIn != nullptr && rawOut != nullptr)
                rawOut->getBuf().copyRawFrom(rawIn->getBuf());
            for (;;) {
                in->read(block, sizeof block);
                const std::streamsize got = in->gcount();
                if (got <= 0)
                    break;
                out->write(block, got);
                if (!*out)
                    throw PackageIOException<String>(PkgErr_WriteFile);
            }
        } catch (...) {
            in->close();
            throw;
        }
        in->close();
        fTempFile.discard();
    }
    this->fQueuedForUpdate = false;
    out->close();
}

template <class Ctx>
void ZipPkgDirectory<Ctx>::write() {
    ZipPackage<Ctx>* package = this->getZipPackage();
    this->createZipData(!fIsNew);
    CDEntry* record = this->fNewCDEntry;
    ZpLocalFileEntry<Ctx>* local = this->fNewLocalEntry.get();

    record->fCDH.fCompressionMethod = kMethodStored;
    local->fLFH.fCompressionMethod = kMethodStored;
    // A directory has no data. Its headers carry flag bit 3 only where the client asked for it
    // on every record (policy 2); otherwise the flag a copied record had is dropped.
    const bool descriptor = package->getPolicy(IPkgPolicies::kDataDescriptorPolicy) == 2;
    if (!descriptor) {
        record->fCDH.fFlags &= static_cast<std::uint16_t>(~kFlagDataDescriptor);
        local->fLFH.fFlags &= static_cast<std::uint16_t>(~kFlagDataDescriptor);
    }
    record->fUncompressedSize = 0;
    record->fCompressedSize = 0;
    record->fCDH.fUncompressedSize = record->fCDH.fCompressedSize = 0;
    local->fLFH.fUncompressedSize = local->fLFH.fCompressedSize = 0;
    record->fCDH.fCRC32 = local->fLFH.fCRC32 = 0;

    // A copied directory keeps the versions createZipData settled for both headers.
    const std::uint64_t offset = record->fLocalHeaderOffset;
    if (offset < kZip64Marker32) {
        if (fIsNew) {
            record->fCDH.fVersionMadeBy = record->fCDH.fVersionNeeded = kZipVersion20;
            local->fLFH.fVersionNeeded = kZipVersion20;
        }
        record->fCDH.fLocalHeaderOffset = static_cast<std::uint32_t>(offset);
    } else {
        // The offset alone goes into a ZIP64 block: identifier 1, data size 8.
        std::uint8_t block[12] = {1, 0, 8, 0};
        for (int i = 0; i < 8; ++i)
            block[4 + i] = static_cast<std::uint8_t>(offset >> (8 * i));
        record->setExtraField(block, sizeof block);
        record->fCDH.fVersionMadeBy = record->fCDH.fVersionNeeded = kZipVersion45;
        local->fLFH.fVersionNeeded = kZipVersion45;
        record->fCDH.fLocalHeaderOffset = kZip64Marker32;
    }
    local->writeLFH(*package->getUpdateFile(), *package->getPropertyMgr());
    if (descriptor) {
        // Flag bit 3 promises a descriptor after the data, empty as it is: readers that check
        // where each entry ends (Info-ZIP's unzip) refuse an archive where it is missing.
        DataDescriptor empty;
        std::uint8_t bytes[DataDescriptor::kSize32];
        ByteWriter w(bytes, sizeof bytes);
        empty.write(w, false);
        package->getUpdateFile()->write(bytes, static_cast<int>(w.position()));
    }
    if (package->isInUpdate()) {
        package->setUpdateWritten(true);
        if (fIsNew)
            package->noteWritten(this);
    }
}

template <class Ctx>
void ZipPackage<Ctx>::setMIMEType(const String& type) {
    this->checkOpen();
    FileHandle file = getFile(Ctx::fromUTF8(kMimetypeName), false);
    file->setCompressionMethod(stored);
    typename IPkgFile<Ctx>::StreamPtr stream = file->open(std::ios_base::out, false);
    stream->exceptions(std::ios_base::badbit);
    boost::shared_ptr<char> utf8 = Ctx::toUTF8(type);
    stream->write(utf8.get(), static_cast<std::streamsize>(std::strlen(utf8.get())));
    stream->close();
}

#define PKG_INSTANTIATE(Ctx)                                                                       \
    template ZipPkgFile<Ctx>::StreamPtr ZipPkgFile<Ctx>::openForWrite(bool);                       \
    template void ZipPkgFile<Ctx>::write();                                                        \
    template void ZipPkgDirectory<Ctx>::write();                                                   \
    template void ZipPackage<Ctx>::setMIMEType(const String&);

PKG_INSTANTIATE(PkgAppContext)
#undef PKG_INSTANTIATE

} // namespace zip
} // namespace pkg
