#include "ZipPkgStreamBuf.h"

#include "ContextGuard.h"
#include "EntryStreamHost.h"
#include "PkgPropertyMgr.h"
#include "ZipPkgFile.h"
#include "ZlibMemory.h"
#include "ZpCentralDirEntry.h"
#include "ZpLocalFileEntry.h"

#include <pkglib/PackageException.h>
#include <pkglib/PkgCRC32.h>
#include <pkglib/UndecodableReason.h>

#include <cassert>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace pkg {
namespace zip {

namespace {

// checkedAdd returns a + b, or fails with PkgErr_FileSizeTooBig when a crafted header makes the
// sum leave the range of file offsets.
template <class String>
std::int64_t checkedAdd(std::int64_t a, std::uint64_t b) {
    if (a < 0 || b > static_cast<std::uint64_t>(INT64_MAX - a))
        throw PackageException<String>(PkgErr_FileSizeTooBig);
    return a + static_cast<std::int64_t>(b);
}

const int kMaxChunk = 1 << 30;

// setZip64Fields puts a finished record's sizes and offset into its header. When one of them
// does not fit, the extra field gets a ZIP64 block first with exactly those values and the
// versions become at least 45; blocks of other kinds (a Mac type and creator) are kept behind
// it, so a large entry copied from the archive keeps them. The versions are never lowered:
// the local header went out with the version needed the record was built with.
template <class Ctx>
void setZip64Fields(ZpCentralDirEntry<Ctx>& r) {
    const std::uint64_t values[3] = {r.fUncompressedSize, r.fCompressedSize, r.fLocalHeaderOffset};
    r.fCDH.fUncompressedSize = narrow32(values[0]);
    r.fCDH.fCompressedSize = narrow32(values[1]);
    r.fCDH.fLocalHeaderOffset = narrow32(values[2]);
    std::uint8_t block[ExtraDataHeader::kSize + 3 * 8];
    ByteWriter w(block, sizeof block);
    w.u16(kExtraZip64ID);
    w.u16(0);
    for (std::uint64_t v : values)
        if (v >= kZip64Marker32)
            w.u64(v);
    const std::size_t blockSize = w.position();
    if (blockSize == ExtraDataHeader::kSize)
        return;
    ByteWriter sizeField(block + 2, 2);
    sizeField.u16(static_cast<std::uint16_t>(blockSize - ExtraDataHeader::kSize));

    std::vector<std::uint8_t> extra(block, block + blockSize);
    walkExtraField(r.fExtraField.get(), r.fCDH.fExtraFieldLen, [&](ExtraBlock& b) {
        std::size_t n = b.fData.remaining();
        if (b.fID == kExtraZip64ID || extra.size() + ExtraDataHeader::kSize + n > kMaxCommentLength)
            return true;
        std::uint8_t head[ExtraDataHeader::kSize];
        ByteWriter hw(head, sizeof head);
        hw.u16(b.fID);
        hw.u16(static_cast<std::uint16_t>(n));
        extra.insert(extra.end(), head, head + sizeof head);
        extra.insert(extra.end(), b.fData.current(), b.fData.current() + n);
        return true;
    });
    r.setExtraField(extra.data(), extra.size());
    raiseVersion(r.fCDH.fVersionMadeBy, kZipVersion45);
    raiseVersion(r.fCDH.fVersionNeeded, kZipVersion45);
}

} // namespace

template <class Ctx>
ZipPkgStreamBuf<Ctx>::ZipPkgStreamBuf(ZipPkgFile<Ctx>* file, std::ios_base::openmode mode, bool raw)
    : fData(FilePtr(), 0, false, 0, 0), fFile(file), fMode(mode), fRaw(raw), fOpen(true),
      fUsingTempFile(false), fHeaderWritten(false), fPosition(0), fSize(0) {
    typedef PackageException<typename Ctx::String> Error;
    assert(file != nullptr);
    const bool reading = (mode & std::ios_base::in) != 0;
    const bool writing = (mode & std::ios_base::out) != 0;
    if (reading && writing)
        throw Error(PkgErr_NotImplemented);
    if (!reading && !writing)
        throw Error(PkgErr_BadArgument);
    setg(fGetArea + kPutBack, fGetArea + kPutBack, fGetArea + kPutBack);

    typename ZipPkgFile<Ctx>::MyTempFile& staging = file->fTempFile;
    EntryStreamHost<Ctx>& package = file->getStreamHost();
    if (staging.exists() && !staging.fFile)
        staging.fFile = package.stagingFileSystem().reopenTempFileByName(
            staging.fName, std::ios_base::in | std::ios_base::out);
    // A staging file that createTempFile is still filling is not the content yet.
    const bool visible =
        staging.exists() && staging.fState == ZipPkgFile<Ctx>::MyTempFile::kVisible;
    if (reading)
        fUsingTempFile = !raw && visible;
    else
        fUsingTempFile = !package.canWriteDirectly();

    if (fUsingTempFile)
        setUpStagingFile();
    else if (reading)
        setUpReading();
    else
        setUpWriting();
}

template <class Ctx>
ZipPkgStreamBuf<Ctx>::~ZipPkgStreamBuf() {
    if (fDeflate)
        ::deflateEnd(&fDeflate->fStream);
}

template <class Ctx>
void ZipPkgStreamBuf<Ctx>::setUpStagingFile() {
    typename ZipPkgFile<Ctx>::MyTempFile& staging = fFile->fTempFile;
    FilePtr f = staging.fFile;
    assert(f);
    if (!f->isSeekable())
        throw PackageException<typename Ctx::String>(PkgErr_UnsupportedOperation);
    f->seek(0, 2);
    std::int64_t length = f->tell();
    fData.fFilePtr = f;
    fData.fMethod = 0;
    fData.fPlain = true;
    fData.fStart = 0;
    fData.fFilePos = 0;
    fData.fEnd = length;
    fSize = length;
}

template <class Ctx>
void ZipPkgStreamBuf<Ctx>::setUpReading() {
    typedef typename Ctx::String String;
    typedef PackageException<String> Error;
    ZpCentralDirEntry<Ctx>* record = fFile->fCDEntry;
    ZpLocalFileEntry<Ctx>* local = fFile->fLocalEntry.get();
    if (record == nullptr)
        throw Error(PkgErr_EntryNotFound);
    // The data starts behind the local header, whose name and extra field may differ in
    // length from the central record's; without it the data cannot be found.
    if (local == nullptr)
        throw Error(PkgErr_UnsupportedOperation);
    // Data that is encrypted, or compressed with a method no codec decodes, can only be moved
    // as it is: handing it out would pass off ciphertext or compressed bytes as the content.
    const std::uint16_t method = record->fCDH.fCompressionMethod;
    const bool encrypted = (record->fCDH.fFlags & kFlagEncrypted) != 0;
    EntryStreamHost<Ctx>& package = fFile->getStreamHost();
    if (!fRaw && !canDecode(method, record->fCDH.fFlags))
        throw PkgContextException(PkgErr_UnsupportedOperation,
                                  undecodableReason(*fFile) +
                                      ", cannot be read decoded (raw reads and saves copy it as "
                                      "it is)",
                                  package.contextPath(), fFile->getName());
    fData.fFilePtr = package.archiveFile();
    if (!fData.fFilePtr)
        throw Error(PkgErr_IllegalState);
    // The method comes from the record that describes the data, not from the method a
    // caller chose for the entry's next write.
    fData.fMethod = fRaw ? 0 : method;
    std::int64_t headerOffset = checkedAdd<String>(0, record->fLocalHeaderOffset);
    fData.fStart = checkedAdd<String>(headerOffset, LocalFileHeader::kSize +
                                                        std::uint64_t(local->fLFH.fFilenameLen) +
                                                        local->fLFH.fExtraFieldLen);
    fData.fFilePos = fData.fStart;
    // Stored content is as long as the record says the entry is: a compressed size that claims
    // more would hand out the records behind the entry (and a raw copy would keep them).
    // Encrypted stored data is longer than its content by the encryption header.
    std::uint64_t length = record->fCompressedSize;
    const bool stored = method == 0 && !encrypted;
    if (stored && record->fUncompressedSize < length)
        length = record->fUncompressedSize;
    fData.fEnd = checkedAdd<String>(fData.fStart, length);
    fSize = fRaw ? fFile->getCompressedSize64() : fFile->getSize64();
    if (fRaw && stored && static_cast<std::uint64_t>(fSize) > length)
        fSize = static_cast<std::int64_t>(length);
    // Decoded content is held against its record once it has all been read; raw bytes are the
    // caller's to check.
    fCheckContent = !fRaw;
    fRecordedCRC = record->fCDH.fCRC32;
    fRecordedSize = record->fUncompressedSize > static_cast<std::uint64_t>(INT64_MAX)
                        ? INT64_MAX
                        : static_cast<std::int64_t>(record->fUncompressedSize);
    if (fData.isCompressed()) {
        fDecode.reset(new ZipDecodeState);
        fDecode->fLimit = record->fUncompressedSize;
        fDecode->fDecoder = makeDecoder(method);
        DecodeEntry entry;
        entry.fFlags = record->fCDH.fFlags;
        entry.fSize = record->fUncompressedSize;
        entry.fCRC32 = record->fCDH.fCRC32;
        fDecode->fDecoder->start(entry);
    }
}

template <class Ctx>
void ZipPkgStreamBuf<Ctx>::setUpWriting() {
    typedef typename Ctx::String String;
    typedef PackageException<String> Error;
    ZpCentralDirEntry<Ctx>* record = fFile->fNewCDEntry;
    ZpLocalFileEntry<Ctx>* local = fFile->fNewLocalEntry.get();
    assert(record != nullptr && local != nullptr);
    fData.fFilePtr = fFile->getStreamHost().updateOutput();
    assert(fData.fFilePtr);
    // Writing deflates or stores: a new record's method is one of the two.
    fData.fMethod = fRaw ? 0 : (record->fCDH.fCompressionMethod == kMethodDeflated ? 8 : 0);
    std::int64_t headerOffset = checkedAdd<String>(0, record->fLocalHeaderOffset);
    fData.fStart = checkedAdd<String>(headerOffset, LocalFileHeader::kSize +
                                                        std::uint64_t(local->fLFH.fFilenameLen) +
                                                        local->fLFH.fExtraFieldLen);
    fData.fFilePos = fData.fEnd = fData.fStart;
    fSize = 0;
    record->fCDH.fCRC32 = fRaw ? fFile->fExpectedCRC32 : 0;
    if (fData.isCompressed()) {
        fDeflate.reset(new ZipZState);
        z_stream& z = fDeflate->fStream;
        z.zalloc = &zlibAlloc;
        z.zfree = &zlibFree;
        if (::deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) !=
            Z_OK) {
            fDeflate.reset();
            throw Error(PkgErr_Compress);
        }
    }
}

// keepPutBack makes the last (up to 4) of the `count` bytes delivered before `end` the
// put-back area, with an empty get buffer behind it.
template <class Ctx>
void ZipPkgStreamBuf<Ctx>::keepPutBack(const char* end, std::int64_t count) {
    int k = count < kPutBack ? static_cast<int>(count) : kPutBack;
    std::memmove(fGetArea + kPutBack - k, end - k, static_cast<std::size_t>(k));
    setg(fGetArea + kPutBack - k, fGetArea + kPutBack, fGetArea + kPutBack);
}

// readData reads the next bytes of the entry, at position fPosition, and checks the content
// delivered so far against the record.
template <class Ctx>
int ZipPkgStreamBuf<Ctx>::readData(char* buffer, int n) {
    if (fContentFailed)
        failContent();
    const int got = fData.read(buffer, n, fDecode.get());
    checkContent(buffer, got, fPosition);
    return got;
}

// checkContent extends the CRC-32 over the `got` bytes read at content position `at` when
// they continue what was read from the start, and once the content is complete (its recorded
// size reached, or its data ended) compares it with the record's CRC-32. Content that ends
// before the recorded size with the right CRC-32 passes, as it does in the extraction engine.
template <class Ctx>
void ZipPkgStreamBuf<Ctx>::checkContent(const char* bytes, int got, std::int64_t at) {
    if (!fCheckContent)
        return;
    if (got > 0 && at <= fCheckedUpTo && at + got > fCheckedUpTo) {
        const std::int64_t seen = fCheckedUpTo - at;
        fContentCRC = updateCRC32(fContentCRC, bytes + seen, static_cast<std::size_t>(got - seen));
        fCheckedUpTo = at + got;
    }
    const bool complete = fCheckedUpTo >= fRecordedSize;
    const bool ended = got == 0 && at == fCheckedUpTo;
    if (!complete && !ended)
        return;
    fCheckContent = false;
    if (fContentCRC == fRecordedCRC)
        return;
    char text[96];
    std::snprintf(text, sizeof text, "CRC-32 is %08x, the record says %08x: the entry is damaged",
                  static_cast<unsigned>(fContentCRC), static_cast<unsigned>(fRecordedCRC));
    fContentFailure = text;
    fContentFailed = true;
    failContent();
}

// failContent reports the content's mismatch with its record, as often as it is read.
template <class Ctx>
void ZipPkgStreamBuf<Ctx>::failContent() {
    throw PkgContextException(PkgErr_Decompress, fContentFailure,
                              fFile->getStreamHost().contextPath(), fFile->getName());
}

template <class Ctx>
typename ZipPkgStreamBuf<Ctx>::int_type ZipPkgStreamBuf<Ctx>::underflow() {
    if (gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    if (!fOpen || !(fMode & std::ios_base::in) || fParked)
        return traits_type::eof();
    keepPutBack(gptr(), gptr() - eback());
    int got = readData(fGetArea + kPutBack, kGetSize);
    fPosition += got;
    setg(eback(), fGetArea + kPutBack, fGetArea + kPutBack + got);
    return got > 0 ? traits_type::to_int_type(*gptr()) : traits_type::eof();
}

template <class Ctx>
std::streamsize ZipPkgStreamBuf<Ctx>::xsgetn(char_type* buffer, std::streamsize n) {
    if (n <= 0)
        return 0;
    std::streamsize done = egptr() - gptr();
    if (done > n)
        done = n;
    std::memcpy(buffer, gptr(), static_cast<std::size_t>(done));
    gbump(static_cast<int>(done));
    if (!fOpen || !(fMode & std::ios_base::in) || fParked)
        return done;
    while (done < n) {
        std::streamsize want = n - done < kMaxChunk ? n - done : kMaxChunk;
        int got = readData(buffer + done, static_cast<int>(want));
        if (got <= 0)
            break;
        done += got;
        fPosition += got;
        keepPutBack(buffer + done, done);
    }
    return done;
}

template <class Ctx>
void ZipPkgStreamBuf<Ctx>::switchToStagingFile() {
    typename ZipPkgFile<Ctx>::MyTempFile& staging = fFile->fTempFile;
    if (!staging.exists())
        fFile->createTempFile();
    if (!staging.fFile)
        staging.fFile = fFile->getStreamHost().stagingFileSystem().reopenTempFileByName(
            staging.fName, std::ios_base::in | std::ios_base::out);
    fDecode.reset();
    std::int64_t current = currentPosition();
    fParked = false;
    // The staged content was checked against the record as it was filled.
    fCheckContent = false;
    setUpStagingFile();
    fUsingTempFile = true;
    fPosition = current;
    fData.fFilePos = current;
    setg(fGetArea + kPutBack, fGetArea + kPutBack, fGetArea + kPutBack);
}

template <class Ctx>
std::int64_t ZipPkgStreamBuf<Ctx>::currentPosition() const {
    return fParked ? fParkedAt : fPosition - (egptr() - gptr());
}

// seekInDecodedData moves a compressed read stream without a staging file to `target` without
// decoding, where that is possible: to the end or beyond, where nothing is left to read (the
// recorded size is all it takes to learn where the end is), or to a byte still in the get
// area or the next one decoding gives. It returns false when only the staging file leads there.
template <class Ctx>
bool ZipPkgStreamBuf<Ctx>::seekInDecodedData(std::int64_t target) {
    if (target >= fSize) {
        if (!fParked)
            setg(eback(), egptr(), egptr());
        fParked = true;
        fParkedAt = target;
        return true;
    }
    // eback() to egptr() holds the content just before fPosition.
    const std::int64_t held = egptr() - eback();
    if (target > fPosition || target < fPosition - held)
        return false;
    fParked = false;
    setg(eback(), egptr() - (fPosition - target), egptr());
    return true;
}

template <class Ctx>
typename ZipPkgStreamBuf<Ctx>::pos_type
ZipPkgStreamBuf<Ctx>::seekoff(off_type offset, std::ios_base::seekdir direction,
                              std::ios_base::openmode) {
    typedef PackageException<typename Ctx::String> Error;
    if (!fOpen)
        return pos_type(off_type(-1));
    std::int64_t current = currentPosition();
    if (direction == std::ios_base::cur && offset == 0)
        return pos_type(current);
    if (direction == std::ios_base::beg && offset == current)
        return pos_type(current);
    std::int64_t base;
    if (direction == std::ios_base::beg)
        base = 0;
    else if (direction == std::ios_base::cur)
        base = current;
    else if (direction == std::ios_base::end)
        base = fSize;
    else
        throw Error(PkgErr_BadArgument);

    if (fData.isCompressed() && !fUsingTempFile) {
        if (fMode & std::ios_base::out)
            throw Error(PkgErr_UnsupportedOperation);
        // A stream that met damaged data keeps failing, wherever it is sent.
        if (fContentFailed)
            failContent();
        if (fDecode && fDecode->failed())
            throw Error(PkgErr_Decompress);
        std::int64_t target;
        if (__builtin_add_overflow(base, static_cast<std::int64_t>(offset), &target))
            throw Error(PkgErr_BadArgument);
        if (seekInDecodedData(target))
            return pos_type(target);
        switchToStagingFile();
        current = fPosition;
        if (direction == std::ios_base::end)
            base = fSize;
    }
    std::int64_t target;
    if (__builtin_add_overflow(base, static_cast<std::int64_t>(offset), &target))
        throw Error(PkgErr_BadArgument);
    if (target == current)
        return pos_type(current);
    fPosition = target;
    // A target outside the entry is not refused; reads there return nothing.
    if (__builtin_add_overflow(fData.fStart, target, &fData.fFilePos))
        fData.fFilePos = target < 0 ? INT64_MIN : INT64_MAX;
    setg(fGetArea + kPutBack, fGetArea + kPutBack, fGetArea + kPutBack);
    return pos_type(target);
}

template <class Ctx>
typename ZipPkgStreamBuf<Ctx>::pos_type
ZipPkgStreamBuf<Ctx>::seekpos(pos_type position, std::ios_base::openmode which) {
    if (!fOpen)
        return pos_type(off_type(-1));
    std::int64_t current = currentPosition();
    if (off_type(position) == current)
        return pos_type(current);
    return seekoff(off_type(position), std::ios_base::beg, which);
}

// directTargetAlive is true while the update this direct writer writes into is still going
// and still has the writer's records; cancelling the update takes them away.
template <class Ctx>
bool ZipPkgStreamBuf<Ctx>::directTargetAlive() const {
    return fFile->getStreamHost().isDirectWriter(fFile) && fFile->fNewCDEntry != nullptr &&
           fFile->fNewLocalEntry;
}

template <class Ctx>
void ZipPkgStreamBuf<Ctx>::writeLocalHeaderOnce() {
    if (fHeaderWritten)
        return;
    fHeaderWritten = true;
    ZpCentralDirEntry<Ctx>* record = fFile->fNewCDEntry;
    ZpLocalFileEntry<Ctx>* local = fFile->fNewLocalEntry.get();
    EntryStreamHost<Ctx>& package = fFile->getStreamHost();
    IPkgFSFileCommon& out = *package.updateOutput();
    std::int64_t headerOffset = checkedAdd<typename Ctx::String>(0, record->fLocalHeaderOffset);
    if (out.isSeekable())
        out.seek(headerOffset, 0);
    local->writeLFH(out, package.headerProperties());
    // The extra field written may differ from the one the record was built with (a Mac block
    // whose property is gone); the data follows what was written, and no data is there yet.
    std::int64_t start = checkedAdd<typename Ctx::String>(
        headerOffset, LocalFileHeader::kSize + std::uint64_t(local->fLFH.fFilenameLen) +
                          local->fLFH.fExtraFieldLen);
    std::int64_t shift = start - fData.fStart;
    fData.fStart += shift;
    fData.fFilePos += shift;
    fData.fEnd += shift;
}

template <class Ctx>
std::streamsize ZipPkgStreamBuf<Ctx>::xsputn(const char_type* buffer, std::streamsize n) {
    typedef PackageException<typename Ctx::String> Error;
    if (!fOpen || !(fMode & std::ios_base::out) || n <= 0)
        return 0;
    std::streamsize done = 0;
    while (done < n) {
        int want = n - done < kMaxChunk ? static_cast<int>(n - done) : kMaxChunk;
        if (!fUsingTempFile) {
            if (!directTargetAlive())
                throw Error(PkgErr_UpdateNotInProgress);
            writeLocalHeaderOnce();
            if (!fRaw) {
                ZpCentralDirEntry<Ctx>* record = fFile->fNewCDEntry;
                record->fCDH.fCRC32 = static_cast<std::uint32_t>(
                    ::crc32(record->fCDH.fCRC32, reinterpret_cast<const Bytef*>(buffer + done),
                            static_cast<uInt>(want)));
            }
        }
        int taken = fData.write(buffer + done, want, fDeflate.get());
        done += taken;
        fPosition += taken;
        if (fPosition > fSize)
            fSize = fPosition;
        if (taken < want)
            throw Error(PkgErr_DeflateFailed);
    }
    return done;
}

template <class Ctx>
bool ZipPkgStreamBuf<Ctx>::copyRawFrom(ZipPkgStreamBuf& in) {
    if (!fOpen || !in.fOpen || !fRaw || !in.fRaw || !(fMode & std::ios_base::out) ||
        !(in.fMode & std::ios_base::in) || fUsingTempFile || in.fUsingTempFile ||
        fData.isCompressed() || in.fData.isCompressed() || !fData.fFilePtr || !in.fData.fFilePtr ||
        !fData.fFilePtr->isSeekable() || !in.fData.fFilePtr->isSeekable() ||
        in.gptr() != in.egptr() || in.fData.fFilePos < in.fData.fStart ||
        in.fData.fFilePos >= in.fData.fEnd)
        return false;
    if (!directTargetAlive())
        throw PackageException<typename Ctx::String>(PkgErr_UpdateNotInProgress);
    writeLocalHeaderOnce();
    const std::int64_t n =
        fData.copyFrom(*in.fData.fFilePtr, in.fData.fFilePos, in.fData.fEnd - in.fData.fFilePos);
    in.fData.fFilePos += n;
    fPosition += n;
    if (fPosition > fSize)
        fSize = fPosition;
    return true;
}

template <class Ctx>
typename ZipPkgStreamBuf<Ctx>::int_type ZipPkgStreamBuf<Ctx>::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return 0;
    char_type ch = traits_type::to_char_type(c);
    return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
}

template <class Ctx>
void ZipPkgStreamBuf<Ctx>::finish() {
    typedef PackageException<typename Ctx::String> Error;
    if (!fOpen)
        return;
    fOpen = false;
    setg(fGetArea + kPutBack, fGetArea + kPutBack, fGetArea + kPutBack);
    int status = Z_OK;
    fDecode.reset();
    if (fDeflate) {
        const bool alive = directTargetAlive();
        boost::scoped_ptr<ZipZState> deflater;
        deflater.swap(fDeflate);
        int finished = Z_OK;
        try {
            if (deflater->fStatus == Z_OK && deflater->fGotInput && alive)
                finished = fData.finishDeflate(deflater.get());
        } catch (...) {
            ::deflateEnd(&deflater->fStream);
            throw;
        }
        int ended = ::deflateEnd(&deflater->fStream);
        // Ending a stream that never got input, or whose update was cancelled, reports a data
        // error that means nothing.
        if ((!deflater->fGotInput || !alive) && ended == Z_DATA_ERROR)
            ended = Z_OK;
        if (status == Z_OK)
            status = finished != Z_OK ? finished : ended;
    }
    if (status != Z_OK) {
        fData.fFilePtr.reset();
        throw Error(PkgErr_ClosePackageFile);
    }
    if (fMode & std::ios_base::out) {
        if (fUsingTempFile)
            fFile->setExpectedSize(fData.fEnd);
        else if (directTargetAlive())
            finishDirectWrite();
    }
    fData.fFilePtr.reset();
}

// finishDirectWrite completes the central record of a direct write: sizes (the announced size
// for raw compressed data), stored for an empty entry, the ZIP64 block and versions, and the
// local header when no byte was written.
template <class Ctx>
void ZipPkgStreamBuf<Ctx>::finishDirectWrite() {
    ZpCentralDirEntry<Ctx>* record = fFile->fNewCDEntry;
    ZpLocalFileEntry<Ctx>* local = fFile->fNewLocalEntry.get();
    assert(record != nullptr && local != nullptr);
    // Raw data is as long as the content only when it is stored and not encrypted; otherwise
    // the caller announced the content's size.
    std::uint64_t uncompressed = static_cast<std::uint64_t>(fSize);
    const bool plainStored = record->fCDH.fCompressionMethod == kMethodStored &&
                             (record->fCDH.fFlags & kFlagEncrypted) == 0;
    if (fRaw && !plainStored && fSize != 0)
        uncompressed = static_cast<std::uint64_t>(fFile->fExpectedSize);
    std::uint64_t compressed = static_cast<std::uint64_t>(fData.fEnd - fData.fStart);
    if (uncompressed != 0 || compressed != 0) {
        // Bytes that went out are recorded as they are, even for empty content: a raw copy of
        // an empty deflated entry (Python's zipfile writes two bytes for one) stays deflated.
        record->fUncompressedSize = uncompressed;
        record->fCompressedSize = compressed;
    } else {
        // An empty entry with no data is always stored.
        local->fLFH.fCompressionMethod = kMethodStored;
        record->fCDH.fCompressionMethod = kMethodStored;
        record->fUncompressedSize = 0;
        record->fCompressedSize = 0;
    }
    setZip64Fields(*record);
    if (!fHeaderWritten)
        writeLocalHeaderOnce();
}

template class ZipPkgStreamBuf<PkgAppContext>;

} // namespace zip
} // namespace pkg
