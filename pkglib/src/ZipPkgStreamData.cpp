#include "ZipPkgStreamData.h"

#include <pkglib/PackageException.h>

#include <cassert>
#include <cstring>

namespace pkg {
namespace zip {

ZipZState::ZipZState() {
    std::memset(&fStream, 0, sizeof fStream);
}

template <class Ctx>
ZipPkgStreamData<Ctx>::ZipPkgStreamData(const FilePtr& file, int method, bool plain,
                                        std::int64_t start, std::int64_t end)
    : fFilePtr(file), fMethod(method), fPlain(plain), fStart(start), fFilePos(start), fEnd(end) {}

template <class Ctx>
ZipPkgStreamData<Ctx>::~ZipPkgStreamData() = default;

// seekToPos moves the file to fFilePos; a file that cannot seek must already be there.
template <class Ctx>
void ZipPkgStreamData<Ctx>::seekToPos() {
    if (fFilePtr->isSeekable())
        fFilePtr->seek(fFilePos, 0);
}

template <class Ctx>
int ZipPkgStreamData<Ctx>::read(void* buffer, int n, ZipDecodeState* decoding) {
    typedef PackageException<typename Ctx::String> Error;
    assert(fFilePtr);
    if (!isCompressed()) {
        // A position before the entry's data (a seek to a negative offset) reads nothing, so
        // a stream never hands out bytes of the records around its entry.
        if (n < 1 || fFilePos < fStart || fFilePos >= fEnd)
            return 0;
        std::int64_t count = fEnd - fFilePos < n ? fEnd - fFilePos : n;
        seekToPos();
        int got = fFilePtr->read(buffer, static_cast<int>(count));
        fFilePos += got;
        return got;
    }

    assert(decoding != nullptr && decoding->fDecoder);
    if (n == 0 || decoding->fStatus == DecodeStatus::kEnd)
        return 0;
    if (decoding->failed())
        throw Error(PkgErr_Decompress);

    // One byte more than the recorded size is room enough to tell that the data lies.
    std::uint64_t room = decoding->fLimit - decoding->fProduced;
    if (room != UINT64_MAX)
        ++room;
    const std::size_t want =
        static_cast<std::uint64_t>(n) < room ? static_cast<std::size_t>(n) : room;
    DecodeBuffers b;
    b.fOut = static_cast<std::uint8_t*>(buffer);
    b.fOutLength = want;
    for (;;) {
        if (decoding->fAvail == 0 && fEnd - fFilePos > 0) {
            int chunk =
                fEnd - fFilePos < kBufferSize ? static_cast<int>(fEnd - fFilePos) : kBufferSize;
            seekToPos();
            int got = fFilePtr->read(fInBuf, chunk);
            if (got <= 0) {
                // The compressed data ends early: the package file is cut short.
                decoding->fStatus = DecodeStatus::kDamaged;
                throw Error(PkgErr_Decompress);
            }
            fFilePos += got;
            decoding->fNext = fInBuf;
            decoding->fAvail = static_cast<std::size_t>(got);
        }
        b.fIn = decoding->fNext;
        b.fInLength = decoding->fAvail;
        b.fInEnds = fEnd - fFilePos <= 0;
        const std::size_t roomBefore = b.fOutLength;
        DecodeStatus status = decoding->fDecoder->decode(b);
        const bool progress = b.fInLength != decoding->fAvail || b.fOutLength != roomBefore;
        decoding->fNext = b.fIn;
        decoding->fAvail = b.fInLength;
        // Out of input with room left and the data not ended: it is cut short; a decoder that
        // takes nothing and gives nothing is stuck on damaged data.
        if (status == DecodeStatus::kGoing && b.fOutLength > 0 &&
            ((b.fInLength == 0 && b.fInEnds) || !progress))
            status = DecodeStatus::kDamaged;
        // Streams cannot hand the data again: a decoder that asks for it has met damage.
        if (status == DecodeStatus::kAgain)
            status = DecodeStatus::kDamaged;
        decoding->fStatus = status;
        const std::uint64_t produced = want - b.fOutLength;
        if (decoding->fProduced + produced > decoding->fLimit) {
            // Hand out what the recorded size covers; the next read reports the lie.
            decoding->fStatus = DecodeStatus::kDamaged;
            std::uint64_t allowed = decoding->fLimit - decoding->fProduced;
            if (allowed == 0)
                throw Error(PkgErr_Decompress);
            decoding->fProduced = decoding->fLimit;
            return static_cast<int>(allowed);
        }
        if (b.fOutLength == 0 || status == DecodeStatus::kEnd) {
            decoding->fProduced += produced;
            return static_cast<int>(produced);
        }
        if (status != DecodeStatus::kGoing)
            throw Error(PkgErr_Decompress);
    }
}

template <class Ctx>
void ZipPkgStreamData<Ctx>::writeChunk(const unsigned char* bytes, int n) {
    if (n <= 0)
        return;
    fFilePtr->write(bytes, n);
    fFilePos += n;
    // Appending moves the entry's end outward, while writing inside the existing range leaves it
    // alone.
    if (fFilePos > fEnd)
        fEnd = fFilePos;
}

template <class Ctx>
std::int64_t ZipPkgStreamData<Ctx>::copyFrom(IPkgFSFileCommon& source, std::int64_t offset,
                                             std::int64_t n) {
    assert(fFilePtr && !isCompressed());
    if (n <= 0)
        return 0;
    seekToPos();
    const std::int64_t copied = fFilePtr->copyRange(source, offset, n);
    fFilePos += copied;
    if (fFilePos > fEnd)
        fEnd = fFilePos;
    return copied;
}

template <class Ctx>
int ZipPkgStreamData<Ctx>::write(const void* buffer, int n, ZipZState* deflater) {
    assert(fFilePtr);
    if (n <= 0)
        return 0;
    seekToPos();
    if (!isCompressed()) {
        writeChunk(static_cast<const unsigned char*>(buffer), n);
        return n;
    }
    assert(deflater != nullptr);
    if (deflater->fStatus != Z_OK)
        return 0;
    deflater->fGotInput = true;
    z_stream& z = deflater->fStream;
    z.next_in = static_cast<Bytef*>(const_cast<void*>(buffer));
    z.avail_in = static_cast<uInt>(n);
    unsigned char out[kBufferSize];
    while (z.avail_in > 0) {
        z.next_out = out;
        z.avail_out = sizeof out;
        deflater->fStatus = ::deflate(&z, Z_NO_FLUSH);
        writeChunk(out, static_cast<int>(sizeof out - z.avail_out));
        if (deflater->fStatus != Z_OK)
            break;
    }
    return n - static_cast<int>(z.avail_in);
}

template <class Ctx>
int ZipPkgStreamData<Ctx>::finishDeflate(ZipZState* deflater) {
    assert(deflater != nullptr);
    seekToPos();
    z_stream& z = deflater->fStream;
    z.next_in = nullptr;
    z.avail_in = 0;
    unsigned char out[kBufferSize];
    int status;
    // Z_FINISH returns Z_OK while more output is waiting than the buffer could take, so each round
    // supplies an empty buffer until Z_STREAM_END.
    do {
        z.next_out = out;
        z.avail_out = sizeof out;
        status = ::deflate(&z, Z_FINISH);
        writeChunk(out, static_cast<int>(sizeof out - z.avail_out));
    } while (status == Z_OK);
    return status == Z_STREAM_END ? Z_OK : status;
}

// The member definitions are visible only here, so another context type needs its own
// instantiation line.
template class ZipPkgStreamData<PkgAppContext>;

} // namespace zip
} // namespace pkg
