// ZipPkgFile's side of its streams: making them, taking them back, and the staging file that
// a deflated read stream needs for seeking.
#include "ZipPackage.h"
#include "ZipPkgFile.h"
#include "ZipPkgStream.h"
#include "ZpCentralDirEntry.h"
#include "ZpLocalFileEntry.h"

#include <pkglib/IPkgPolicies.h>
#include <pkglib/PackageException.h>

#include <algorithm>
#include <cassert>
#include <cstdint>

namespace pkg {
namespace zip {

namespace {

const int kStagingBlock = 4096;
const std::int64_t kCRCFieldOffset = 14; // CRC-32 inside the local header

// discardStaging closes and deletes a staging file and forgets it, as its destructor would.
template <class Ctx>
void discardStaging(typename ZipPkgFile<Ctx>::MyTempFile& staging) {
    if (staging.fFile) {
        try {
            staging.fFile->close();
        } catch (...) {
            // Deleted next all the same.
        }
        staging.fFile.reset();
    }
    if (staging.fName) {
        staging.fName->getFileSystem()->deleteTempFileByName(staging.fName);
        staging.fName.reset();
    }
}

// finishDirectRecords completes the local record of a direct write once its data is in the
// output: the central CRC policy, the local header brought into line with the central record,
// the data descriptor behind the data, and the local header's CRC, sizes and ZIP64 sizes
// patched in place when the output can seek. The output is left at its end.
template <class Ctx>
void finishDirectRecords(ZipPkgFile<Ctx>& file) {
    ZipPackage<Ctx>* package = file.getZipPackage();
    ZpCentralDirEntry<Ctx>& record = *file.getNewCDEntry();
    ZpLocalFileEntry<Ctx>& local = *file.getNewLocalEntry();
    IPkgFSFileCommon& out = *package->getUpdateFile();
    const bool seekable = out.isSeekable();

    if (package->getPolicy(IPkgPolicies::kCRCPolicy) == 5)
        record.fCDH.fCRC32 = 0;
    const bool changed = local.updateFromCDEntry(!seekable, record);

    if (local.fLFH.fFlags & kFlagDataDescriptor) {
        DataDescriptor dd;
        dd.fCRC32 = record.fCDH.fCRC32;
        dd.fCompressedSize = record.fCompressedSize;
        dd.fUncompressedSize = record.fUncompressedSize;
        std::uint8_t bytes[DataDescriptor::kSize64];
        ByteWriter w(bytes, sizeof bytes);
        dd.write(w, local.fZip64);
        if (seekable)
            out.seek(0, 2);
        out.write(bytes, static_cast<int>(w.position()));
    }

    if (changed && seekable) {
        const std::int64_t offset = static_cast<std::int64_t>(record.fLocalHeaderOffset);
        std::uint8_t fields[12];
        ByteWriter w(fields, sizeof fields);
        w.u32(local.fLFH.fCRC32);
        w.u32(local.fLFH.fCompressedSize);
        w.u32(local.fLFH.fUncompressedSize);
        out.seek(offset + kCRCFieldOffset, 0);
        out.write(fields, sizeof fields);
        if (local.fZip64) {
            std::uint8_t sizes[16];
            ByteWriter sw(sizes, sizeof sizes);
            sw.u64(record.fUncompressedSize);
            sw.u64(record.fCompressedSize);
            out.seek(std::int64_t(local.fLFH.fFilenameLen) + local.fZip64Offset + 8, 1);
            out.write(sizes, sizeof sizes);
        }
        out.seek(0, 2);
    }
}

} // namespace

template <class Ctx>
typename ZipPkgFile<Ctx>::StreamPtr ZipPkgFile<Ctx>::makeStream(std::ios_base::openmode mode,
                                                                bool raw) {
    boost::shared_ptr<ZipPkgStream<Ctx>> stream(new ZipPkgStream<Ctx>(this, mode, raw));
    fOpenStreams.push_back(stream.get());
    return stream;
}

template <class Ctx>
void ZipPkgFile<Ctx>::streamClosed(ZipPkgStream<Ctx>* stream) {
    // Whatever fails below, the stream is no longer open on this file.
    struct Forget {
        std::list<ZipPkgStream<Ctx>*>& list;
        ZipPkgStream<Ctx>* stream;
        ~Forget() {
            typename std::list<ZipPkgStream<Ctx>*>::iterator it =
                std::find(list.begin(), list.end(), stream);
            if (it != list.end())
                list.erase(it);
        }
    } forget{fOpenStreams, stream};

    // Only the direct writer holds the package's output; a staged writer, even of a file that
    // was already written in this update, leaves the records alone.
    // A cancelled update has taken the output and the records away: nothing is left to finish.
    ZipPackage<Ctx>* package = this->getZipPackage();
    const bool direct = (stream->getMode() & std::ios_base::out) && this->fNewCDEntry != nullptr &&
                        !stream->getBuf().isUsingTempFile() && package->isInUpdate() &&
                        package->getFileOpenForWrite() == this;
    if (direct) {
        assert(package->getFileOpenForWrite() != NULL);
        package->setFileOpenForWrite(nullptr);
        finishDirectRecords(*this);
        package->noteWritten(this);
    }
    // Other streams still open on the file may read the same staging file: it stays open for
    // them, and is closed with the last one.
    const bool lastStream = fOpenStreams.size() <= 1;
    if (fTempFile.fFile && lastStream) {
        FilePtr staging = fTempFile.fFile;
        fTempFile.fFile.reset();
        staging->close();
    }
}

template <class Ctx>
void ZipPkgFile<Ctx>::createTempFile() {
    // The record can be gone by now (the entry was removed while a stream was open on it).
    if (this->fCDEntry == nullptr)
        throw PackageException<String>(PkgErr_EntryNotFound);
    assert(this->fCDEntry->fCDH.fCompressionMethod != 0);
    assert(!usingTempFile());
    fTempFile.create(MyTempFile::kHidden);
    try {
        StreamPtr in = makeStream(std::ios_base::in, false);
        ZipPkgStream<Ctx>* reader = static_cast<ZipPkgStream<Ctx>*>(in.get());
        char block[kStagingBlock];
        for (;;) {
            // Through the buffer itself, so that a failure arrives as the package exception.
            std::streamsize got = reader->getBuf().sgetn(block, sizeof block);
            if (got <= 0)
                break;
            if (!fTempFile.fFile)
                fTempFile.fFile = this->getZipPackage()->getFileSystem()->reopenTempFileByName(
                    fTempFile.fName, std::ios_base::in | std::ios_base::out);
            fTempFile.fFile->write(block, static_cast<int>(got));
        }
        if (fTempFile.fFile)
            fTempFile.fFile->flush();
        reader->close();
    } catch (...) {
        // A staging file that could not be filled must not be mistaken for the content later,
        // nor be left on disk.
        discardStaging<Ctx>(fTempFile);
        throw;
    }
    fTempFile.fState = MyTempFile::kVisible;
}

template ZipPkgFile<PkgAppContext>::StreamPtr
ZipPkgFile<PkgAppContext>::makeStream(std::ios_base::openmode, bool);
template void ZipPkgFile<PkgAppContext>::streamClosed(ZipPkgStream<PkgAppContext>*);
template void ZipPkgFile<PkgAppContext>::createTempFile();

} // namespace zip
} // namespace pkg
