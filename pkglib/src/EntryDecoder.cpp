#include "EntryDecoder.h"

#include "ZipRecords.h"

#include <pkglib/PackageException.h>
#include <pkglib/PkgCRC32.h>
#include <pkglib/PkgExtractor.h>

#include <isa-l/igzip_lib.h>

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

voidpf zlibAlloc(voidpf, uInt items, uInt size) {
    if (size != 0 && items > static_cast<std::size_t>(-1) / size)
        return nullptr;
    return ::operator new(static_cast<std::size_t>(items) * size, std::nothrow);
}

void zlibFree(voidpf, voidpf address) {
    ::operator delete(address);
}

} // namespace

EntryDecoder::EntryDecoder(PackageSource& source, const std::atomic<bool>* cancel)
    : fSource(source), fFileSize(source.size()), fCancel(cancel),
      fIn(allocate<std::uint8_t>(kInputSize)), fOut(allocate<std::uint8_t>(kOutputSize)) {
    std::memset(&fZlib, 0, sizeof fZlib);
}

EntryDecoder::~EntryDecoder() {
    if (fZlibReady)
        ::inflateEnd(&fZlib);
}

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
    if (!job.fDeflated && job.fSize < length)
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
    if (!job.fDeflated)
        return copyStored(job, start, fd, written);
    const bool whole = job.fCompressedSize <= kInputSize && job.fSize < kOutputSize;
    // ISA-L decodes what zlib decodes, but the two may judge damaged data differently. Data
    // that ISA-L refuses, or whose CRC-32 it finds wrong, is decoded again by zlib, whose
    // verdict (and bytes) stand: damaged data fails exactly as it always did.
    try {
        const std::uint32_t crc =
            whole ? inflateWhole(job, start, fd, written) : inflateIsal(job, start, fd, written);
        if (crc == job.fCRC32)
            return crc;
    } catch (const PkgExtractException&) {
        throw;
    } catch (const PackageException<std::string>& e) {
        if (e.getErrorCode() != PkgErr_Decompress)
            throw;
    }
    if (fd >= 0 && (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0)) {
        const int error = errno;
        throw PkgExtractException(PkgExtract_System, PkgErr_Unknown, "",
                                  std::string("cannot write the file: ") + std::strerror(error));
    }
    return inflateZlib(job, start, fd, written);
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

inflate_state& EntryDecoder::isalState() {
    if (!fIsal) {
        fIsal.reset(new (std::nothrow) inflate_state);
        if (!fIsal)
            throw Error(PkgErr_OutOfMemory);
        isal_inflate_init(fIsal.get());
    }
    return *fIsal;
}

std::uint32_t EntryDecoder::inflateWhole(const ExtractJob& job, std::uint64_t start, int fd,
                                         Written& written) {
    inflate_state& z = isalState();
    const std::uint64_t end = dataEnd(job, start);
    const std::size_t length = static_cast<std::size_t>(end - start);
    if (fill(start, length) < length)
        throw Error(PkgErr_Decompress); // the package file is cut short inside the data
    z.next_in = fIn.get() + (start - fInOffset);
    z.avail_in = static_cast<std::uint32_t>(length);
    z.next_out = fOut.get();
    z.avail_out = static_cast<std::uint32_t>(kOutputSize);
    z.crc_flag = ISAL_GZIP_NO_HDR;
    const int status = isal_inflate_stateless(&z);
    // The output buffer holds more than the recorded size: running out of it means the data lies.
    if (status != ISAL_DECOMP_OK || z.total_out > job.fSize)
        throw Error(PkgErr_Decompress);
    if (z.total_out > 0)
        put(fd, fOut.get(), z.total_out, written);
    return z.crc;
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

std::uint32_t EntryDecoder::inflateIsal(const ExtractJob& job, std::uint64_t start, int fd,
                                        Written& written) {
    inflate_state& z = isalState();
    isal_inflate_reset(&z);
    z.crc_flag = ISAL_GZIP_NO_HDR; // raw deflate, with the CRC-32 of the output kept in z.crc
    const std::uint64_t end = dataEnd(job, start);
    std::uint64_t next = start; // next compressed byte not yet handed to ISA-L
    std::uint64_t produced = 0;
    z.avail_in = 0;
    for (;;) {
        if (z.avail_in == 0 && next < end) {
            const std::size_t got = nextInput(next, end);
            z.next_in = fIn.get() + (next - got - fInOffset);
            z.avail_in = static_cast<std::uint32_t>(got);
        }
        // The whole buffer, whatever the recorded size: output past that size is never
        // written, and ISA-L copies through its own buffer when given little room.
        z.next_out = fOut.get();
        z.avail_out = static_cast<std::uint32_t>(kOutputSize);
        const std::uint32_t before = z.avail_out;
        const int status = isal_inflate(&z);
        const std::size_t n = before - z.avail_out;
        if (status < 0)
            throw Error(PkgErr_Decompress);
        produced += n;
        if (produced > job.fSize)
            throw Error(PkgErr_Decompress);
        if (n > 0)
            put(fd, fOut.get(), n, written);
        if (z.block_state == ISAL_BLOCK_FINISH)
            return z.crc;
        // Out of input with room left and the stream not ended: the data is cut short.
        if (z.avail_in == 0 && next >= end && z.avail_out > 0)
            throw Error(PkgErr_Decompress);
    }
}

std::uint32_t EntryDecoder::inflateZlib(const ExtractJob& job, std::uint64_t start, int fd,
                                        Written& written) {
    if (!fZlibReady) {
        fZlib.zalloc = &zlibAlloc;
        fZlib.zfree = &zlibFree;
        if (::inflateInit2(&fZlib, -15) != Z_OK)
            throw Error(PkgErr_Decompress);
        fZlibReady = true;
    } else if (::inflateReset(&fZlib) != Z_OK) {
        throw Error(PkgErr_Decompress);
    }
    const std::uint64_t end = dataEnd(job, start);
    std::uint64_t next = start;
    std::uint64_t produced = 0;
    std::uint32_t crc = 0;
    fZlib.avail_in = 0;
    for (;;) {
        if (fZlib.avail_in == 0 && next < end) {
            const std::size_t got = nextInput(next, end);
            fZlib.next_in = fIn.get() + (next - got - fInOffset);
            fZlib.avail_in = static_cast<uInt>(got);
        }
        fZlib.next_out = fOut.get();
        fZlib.avail_out = static_cast<uInt>(kOutputSize);
        const uInt before = fZlib.avail_out;
        const int status = ::inflate(&fZlib, Z_NO_FLUSH);
        const std::size_t n = before - fZlib.avail_out;
        produced += n;
        if (produced > job.fSize)
            throw Error(PkgErr_Decompress);
        if (n > 0) {
            crc = updateCRC32(crc, fOut.get(), n);
            put(fd, fOut.get(), n, written);
        }
        if (status == Z_STREAM_END)
            return crc;
        if (status != Z_OK)
            throw Error(PkgErr_Decompress);
    }
}

} // namespace zip
} // namespace pkg
