#include "EntryDecoder.h"

#include "ZipRecords.h"

#include <pkglib/PackageException.h>
#include <pkglib/PkgCRC32.h>
#include <pkglib/PkgExtractor.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <unistd.h>

namespace pkg {
namespace zip {

namespace {

typedef PackageException<std::string> Error;
typedef PackageIOException<std::string> IOError;

// checkedEnd returns a + b, or fails with PkgErr_FileSizeTooBig when a crafted record makes the
// sum leave the range of file offsets.
std::uint64_t checkedEnd(std::uint64_t a, std::uint64_t b) {
    if (a > static_cast<std::uint64_t>(INT64_MAX) || b > static_cast<std::uint64_t>(INT64_MAX) - a)
        throw Error(PkgErr_FileSizeTooBig);
    return a + b;
}

template <class T>
std::unique_ptr<T[]> allocate(std::size_t n) {
    std::unique_ptr<T[]> p(new (std::nothrow) T[n]);
    if (!p)
        throw Error(PkgErr_OutOfMemory);
    return p;
}

} // namespace

EntryDecoder::EntryDecoder(PackageSource& source, const std::atomic<bool>* cancel)
    : fSource(source), fFileSize(source.size()), fCancel(cancel),
      fIn(allocate<std::uint8_t>(kInputSize)), fOut(allocate<std::uint8_t>(kOutputSize)) {}

EntryDecoder::~EntryDecoder() = default;

void EntryDecoder::checkCancel() const {
    if (fCancel != nullptr && fCancel->load(std::memory_order_relaxed))
        throw PkgExtractException(PkgExtract_Interrupted, PkgErr_Unknown, "", "interrupted");
}

std::size_t EntryDecoder::fill(std::uint64_t offset, std::size_t want) {
    if (want > kInputSize)
        want = kInputSize;
    const std::size_t need = want;
    // Small entries lie one after the other: one read brings the next ones' headers and data.
    if (want < kReadAhead)
        want = kReadAhead;
    if (offset >= fInOffset && offset - fInOffset < fInLength) {
        // Keep what is buffered from offset on and read only the rest behind it.
        std::size_t keep = fInLength - static_cast<std::size_t>(offset - fInOffset);
        if (keep >= need)
            return keep;
        std::memmove(fIn.get(), fIn.get() + (offset - fInOffset), keep);
        fInOffset = offset;
        fInLength = keep;
    } else {
        fInOffset = offset;
        fInLength = 0;
    }
    while (fInLength < need && fInOffset + fInLength < fFileSize) {
        std::size_t n = want - fInLength;
        if (fFileSize - (fInOffset + fInLength) < n)
            n = static_cast<std::size_t>(fFileSize - (fInOffset + fInLength));
        const std::size_t got = fSource.readAt(fIn.get() + fInLength, n, fInOffset + fInLength);
        if (got == 0)
            break;
        fInLength += got;
    }
    return fInLength;
}

std::uint64_t EntryDecoder::locate(const ExtractJob& job) {
    // One read brings the header, the name and extra field the central record announces and,
    // for small entries, all of the data.
    const std::uint64_t guess = LocalFileHeader::kSize + std::uint64_t(job.fNameLen) +
                                job.fExtraLen + (job.fFolder ? 0 : job.fCompressedSize);
    std::size_t got = fill(job.fHeaderOffset, guess < kInputSize ? guess : kInputSize);
    if (got < LocalFileHeader::kSize)
        throw IOError(PkgErr_CDHShortRead);
    ByteReader r(fIn.get() + (job.fHeaderOffset - fInOffset), LocalFileHeader::kSize);
    const LocalFileHeader h = LocalFileHeader::read(r);
    if (h.fSignature != LocalFileHeader::kSignature)
        throw IOError(PkgErr_BadLFHSignature);
    const std::size_t nameLen = h.fFilenameLen;
    const std::size_t extraLen = h.fExtraFieldLen;
    const std::size_t header = LocalFileHeader::kSize + nameLen + extraLen;
    if (got < header)
        got = fill(job.fHeaderOffset, header);
    if (got < LocalFileHeader::kSize + nameLen)
        throw IOError(PkgErr_ReadFileName);
    if (got < header)
        throw IOError(PkgErr_ReadExtraField);
    return checkedEnd(job.fHeaderOffset, header);
}

std::uint64_t EntryDecoder::dataEnd(const ExtractJob& job, std::uint64_t start) const {
    // Stored content is as long as both sizes allow, as the entry streams read it.
    std::uint64_t length = job.fCompressedSize;
    if (job.fMethod == kMethodStored && job.fSize < length)
        length = job.fSize;
    return checkedEnd(start, length);
}

void EntryDecoder::put(int fd, const std::uint8_t* bytes, std::size_t n, Written& written) {
    checkCancel();
    std::size_t done = fd < 0 ? n : 0; // no target: the bytes are only checked
    while (done < n) {
        ssize_t put = ::write(fd, bytes + done, n - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0) {
            const int error = errno;
            throw PkgExtractException(PkgExtract_System, PkgErr_Unknown, "",
                                      std::string("cannot write the file: ") +
                                          std::strerror(error));
        }
        done += static_cast<std::size_t>(put);
    }
    written.written(n);
}

std::uint32_t EntryDecoder::copy(const ExtractJob& job, std::uint64_t start, int fd,
                                 Written& written) {
    if (job.fMethod == kMethodStored)
        return copyStored(job, start, fd, written);
    Decoder& decoder = decoderFor(job.fMethod);
    DecodeEntry entry;
    entry.fFlags = job.fFlags;
    entry.fSize = job.fSize;
    entry.fCRC32 = job.fCRC32;
    entry.fReplayable = true;
    decoder.start(entry);
    std::uint32_t crc = 0;
    // A codec may ask once for the data again (deflate, to let zlib judge what ISA-L refused):
    // what was written so far goes.
    for (int pass = 0;; ++pass) {
        const DecodeStatus status = decodeOnce(decoder, job, start, fd, written, crc);
        if (status != DecodeStatus::kAgain)
            return crc;
        if (pass > 0)
            throw Error(PkgErr_Decompress);
        if (fd >= 0 && (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0)) {
            const int error = errno;
            throw PkgExtractException(PkgExtract_System, PkgErr_Unknown, "",
                                      std::string("cannot write the file: ") +
                                          std::strerror(error));
        }
    }
}

Decoder& EntryDecoder::decoderFor(std::uint16_t method) {
    for (auto& d : fDecoders)
        if (d.first == method)
            return *d.second;
    fDecoders.emplace_back(method, makeDecoder(method));
    return *fDecoders.back().second;
}

std::uint32_t EntryDecoder::copyStored(const ExtractJob& job, std::uint64_t start, int fd,
                                       Written& written) {
    const std::uint64_t end = dataEnd(job, start);
    std::uint32_t crc = 0;
    std::uint64_t at = start;
    // What the header's read brought along goes out first, the rest in large blocks read into
    // the output buffer; a file that ends early ends the content, as it does for the streams.
    if (at < end && at >= fInOffset && at - fInOffset < fInLength) {
        std::size_t n = fInLength - static_cast<std::size_t>(at - fInOffset);
        if (end - at < n)
            n = static_cast<std::size_t>(end - at);
        const std::uint8_t* p = fIn.get() + (at - fInOffset);
        crc = updateCRC32(crc, p, n);
        put(fd, p, n, written);
        at += n;
    }
    while (at < end && at < fFileSize) {
        std::size_t n = end - at < kOutputSize ? static_cast<std::size_t>(end - at) : kOutputSize;
        const std::size_t got = fSource.readAt(fOut.get(), n, at);
        if (got == 0)
            break;
        crc = updateCRC32(crc, fOut.get(), static_cast<std::size_t>(got));
        put(fd, fOut.get(), static_cast<std::size_t>(got), written);
        at += static_cast<std::uint64_t>(got);
    }
    return crc;
}

std::size_t EntryDecoder::nextInput(std::uint64_t& next, std::uint64_t end) {
    const std::size_t want =
        end - next < kInputSize ? static_cast<std::size_t>(end - next) : kInputSize;
    std::size_t got = fill(next, want);
    if (got == 0) // the package file is cut short inside the data
        throw Error(PkgErr_Decompress);
    if (got > want)
        got = want;
    next += got;
    return got;
}

DecodeStatus EntryDecoder::decodeOnce(Decoder& decoder, const ExtractJob& job, std::uint64_t start,
                                      int fd, Written& written, std::uint32_t& crc) {
    const std::uint64_t end = dataEnd(job, start);
    std::uint64_t next = start; // next compressed byte not yet handed to the decoder
    std::uint64_t produced = 0;
    crc = 0;
    DecodeBuffers b;
    for (;;) {
        if (b.fInLength == 0 && next < end) {
            const std::size_t got = nextInput(next, end);
            b.fIn = fIn.get() + (next - got - fInOffset);
            b.fInLength = got;
        }
        b.fInEnds = next >= end;
        // The whole buffer, whatever the recorded size: output past that size is never
        // written.
        b.fOut = fOut.get();
        b.fOutLength = kOutputSize;
        const DecodeStatus status = decoder.decode(b);
        if (status == DecodeStatus::kAgain)
            return status;
        if (status == DecodeStatus::kDamaged)
            throw Error(PkgErr_Decompress);
        const std::size_t n = kOutputSize - b.fOutLength;
        produced += n;
        if (produced > job.fSize)
            throw Error(PkgErr_Decompress);
        if (n > 0) {
            if (!decoder.computesCRC())
                crc = updateCRC32(crc, fOut.get(), n);
            put(fd, fOut.get(), n, written);
        }
        if (status == DecodeStatus::kEnd) {
            if (decoder.computesCRC())
                crc = decoder.crc();
            return status;
        }
        // Out of input with room left and the stream not ended: the data is cut short.
        if (b.fInLength == 0 && b.fInEnds && b.fOutLength > 0)
            throw Error(PkgErr_Decompress);
    }
}

} // namespace zip
} // namespace pkg
