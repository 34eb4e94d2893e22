// DeflateCodec.cpp: deflate (method 8), by ISA-L where the data can be handed again, with
// zlib's verdict on data ISA-L refuses.
#include "Codec.h"

#include "ZlibMemory.h"

#include <pkglib/PackageException.h>

#include <isa-l/igzip_lib.h>

#include <climits>
#include <cstring>

namespace pkg {
namespace zip {

namespace {

typedef PackageException<std::string> Error;

// DeflateDecoder inflates raw deflate data. Where the caller can hand the data again, ISA-L
// decodes it (an entry that fits the buffers in one call, larger ones as a stream). ISA-L
// decodes what zlib decodes, but the two may judge damaged data differently: data that ISA-L
// refuses, or whose CRC-32 it finds wrong, is asked for again and decoded by zlib, whose
// verdict (and bytes) stand, so damaged data fails exactly as it does in the entry streams,
// which zlib alone decodes. The ISA-L state (87 KB) and the zlib stream are each made once and
// reset for every entry: making them per entry costs more than small entries' decoding.
class DeflateDecoder final : public Decoder {
public:
    DeflateDecoder() { std::memset(&fZlib, 0, sizeof fZlib); }
    ~DeflateDecoder() override {
        if (fZlibReady)
            ::inflateEnd(&fZlib);
    }

    void start(const DecodeEntry& entry) override {
        fEntry = entry;
        fFirstStep = true;
        fIsal = entry.fReplayable;
        if (fIsal) {
            inflate_state& z = isalState();
            isal_inflate_reset(&z);
            z.crc_flag = ISAL_GZIP_NO_HDR; // raw deflate, the CRC-32 of the output in z.crc
        } else {
            startZlib();
        }
    }

    DecodeStatus decode(DecodeBuffers& b) override {
        const bool first = fFirstStep;
        fFirstStep = false;
        if (!fIsal)
            return zlibStep(b);
        DecodeStatus status =
            first && b.fInEnds && b.fOutLength > fEntry.fSize ? isalWhole(b) : isalStep(b);
        if (status == DecodeStatus::kEnd && fState->crc != fEntry.fCRC32)
            status = DecodeStatus::kDamaged;
        if (status != DecodeStatus::kDamaged)
            return status;
        fIsal = false;
        startZlib();
        return DecodeStatus::kAgain;
    }

    bool computesCRC() const override { return fIsal; }
    std::uint32_t crc() const override { return fState->crc; }

private:
    inflate_state& isalState() {
        if (!fState) {
            fState.reset(new (std::nothrow) inflate_state);
            if (!fState)
                throw Error(PkgErr_OutOfMemory);
            isal_inflate_init(fState.get());
        }
        return *fState;
    }

    // isalWhole decodes data that is all there into output room for more than its recorded
    // size, in one call.
    DecodeStatus isalWhole(DecodeBuffers& b) {
        inflate_state& z = *fState;
        z.next_in = const_cast<std::uint8_t*>(b.fIn);
        z.avail_in = static_cast<std::uint32_t>(b.fInLength);
        z.next_out = b.fOut;
        z.avail_out = static_cast<std::uint32_t>(b.fOutLength);
        z.crc_flag = ISAL_GZIP_NO_HDR;
        const int status = isal_inflate_stateless(&z);
        // The output room holds more than the recorded size: running out of it means the data
        // lies.
        if (status != ISAL_DECOMP_OK || z.total_out > fEntry.fSize)
            return DecodeStatus::kDamaged;
        b.advance(b.fInLength - z.avail_in, z.total_out);
        return DecodeStatus::kEnd;
    }

    DecodeStatus isalStep(DecodeBuffers& b) {
        inflate_state& z = *fState;
        const std::uint32_t in =
            b.fInLength < UINT32_MAX ? static_cast<std::uint32_t>(b.fInLength) : UINT32_MAX;
        const std::uint32_t out =
            b.fOutLength < UINT32_MAX ? static_cast<std::uint32_t>(b.fOutLength) : UINT32_MAX;
        z.next_in = const_cast<std::uint8_t*>(b.fIn);
        z.avail_in = in;
        z.next_out = b.fOut;
        z.avail_out = out;
        const int status = isal_inflate(&z);
        b.advance(in - z.avail_in, out - z.avail_out);
        if (status < 0)
            return DecodeStatus::kDamaged;
        if (z.block_state == ISAL_BLOCK_FINISH)
            return DecodeStatus::kEnd;
        // Out of input with room left and the stream not ended: the data is cut short.
        if (b.fInEnds && b.fInLength == 0 && b.fOutLength > 0)
            return DecodeStatus::kDamaged;
        return DecodeStatus::kGoing;
    }

    void startZlib() {
        if (!fZlibReady) {
            fZlib.zalloc = &zlibAlloc;
            fZlib.zfree = &zlibFree;
            const int status = ::inflateInit2(&fZlib, -15);
            if (status == Z_MEM_ERROR)
                throw Error(PkgErr_OutOfMemory);
            if (status != Z_OK)
                throw Error(PkgErr_Decompress);
            fZlibReady = true;
        } else if (::inflateReset(&fZlib) != Z_OK) {
            throw Error(PkgErr_Decompress);
        }
    }

    DecodeStatus zlibStep(DecodeBuffers& b) {
        const uInt in = b.fInLength < UINT_MAX ? static_cast<uInt>(b.fInLength) : UINT_MAX;
        const uInt out = b.fOutLength < UINT_MAX ? static_cast<uInt>(b.fOutLength) : UINT_MAX;
        fZlib.next_in = const_cast<Bytef*>(b.fIn);
        fZlib.avail_in = in;
        fZlib.next_out = b.fOut;
        fZlib.avail_out = out;
        const int status = ::inflate(&fZlib, Z_NO_FLUSH);
        b.advance(in - fZlib.avail_in, out - fZlib.avail_out);
        if (status == Z_STREAM_END)
            return DecodeStatus::kEnd;
        // Z_BUF_ERROR: no progress was possible, which with input given means none is left.
        return status == Z_OK ? DecodeStatus::kGoing : DecodeStatus::kDamaged;
    }

    DecodeEntry fEntry;
    bool fIsal = false;
    bool fFirstStep = false;
    std::unique_ptr<inflate_state> fState;
    z_stream fZlib;
    bool fZlibReady = false;
};

} // namespace

std::unique_ptr<Decoder> makeDeflateDecoder() {
    return newDecoder<DeflateDecoder>();
}

} // namespace zip
} // namespace pkg
