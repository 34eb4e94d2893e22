// LzmaCodec.cpp: LZMA (method 14), by liblzma.
#include "Codec.h"
#include "LzmaStep.h"

#include <pkglib/PackageException.h>

#include <lzma.h>

#include <cstring>

namespace pkg {
namespace zip {

namespace {

// kEndMarkerFlag is the general purpose flag that says the LZMA data ends with an end marker;
// without it the data ends at the recorded size.
constexpr std::uint16_t kEndMarkerFlag = 0x0002;
// ZIP's LZMA data starts with a header of its own: the encoder's version (2 bytes), the size
// of the properties (2 bytes, 5) and the 5 bytes of properties.
constexpr std::size_t kZipHeaderSize = 4;
constexpr std::size_t kPropertiesSize = 5;

// LzmaDecoder decodes ZIP's LZMA data with liblzma's decoder of .lzma files, whose 13-byte
// header (properties, then the uncompressed size or "unknown" when an end marker ends the
// data) it is given in place of ZIP's. The dictionary the properties ask for is bounded by
// kDecoderMemory.
class LzmaDecoder final : public Decoder {
public:
    LzmaDecoder() : fStream(LZMA_STREAM_INIT) {}
    ~LzmaDecoder() override { lzma_end(&fStream); }

    void start(const DecodeEntry& entry) override {
        fEntry = entry;
        fHeaderLength = 0;
        fStarted = false;
        fEnded = false;
    }

    DecodeStatus decode(DecodeBuffers& b) override {
        while (!fStarted && b.fInLength > 0) {
            fHeader[fHeaderLength++] = *b.fIn++;
            --b.fInLength;
            if (fHeaderLength == kZipHeaderSize + kPropertiesSize && !begin(b))
                return DecodeStatus::kDamaged;
        }
        if (!fStarted)
            return b.fInEnds ? DecodeStatus::kDamaged : DecodeStatus::kGoing;
        if (fEnded) // empty content
            return DecodeStatus::kEnd;
        return stepLzma(fStream, b.fIn, b.fInLength, b);
    }

private:
    // begin checks ZIP's header and starts liblzma on the .lzma header made from it (liblzma
    // reads nothing without room for output, which the header does not use).
    bool begin(DecodeBuffers& b) {
        const unsigned properties = fHeader[2] | (fHeader[3] << 8);
        if (properties != kPropertiesSize)
            return false;
        if (lzma_alone_decoder(&fStream, kDecoderMemory) != LZMA_OK)
            throwOutOfMemory();
        fStarted = true;
        std::uint8_t alone[kPropertiesSize + 8];
        std::memcpy(alone, fHeader + kZipHeaderSize, kPropertiesSize);
        const std::uint64_t size =
            (fEntry.fFlags & kEndMarkerFlag) != 0 ? UINT64_MAX : fEntry.fSize;
        for (int i = 0; i < 8; ++i)
            alone[kPropertiesSize + i] = static_cast<std::uint8_t>(size >> (8 * i));
        const std::uint8_t* in = alone;
        std::size_t length = sizeof alone;
        const DecodeStatus status = stepLzma(fStream, in, length, b);
        fEnded = status == DecodeStatus::kEnd;
        return status != DecodeStatus::kDamaged && length == 0;
    }

    lzma_stream fStream;
    DecodeEntry fEntry;
    std::uint8_t fHeader[kZipHeaderSize + kPropertiesSize];
    std::size_t fHeaderLength = 0;
    bool fStarted = false;
    bool fEnded = false;
};

} // namespace

std::unique_ptr<Decoder> makeLzmaDecoder() {
    return newDecoder<LzmaDecoder>();
}

} // namespace zip
} // namespace pkg
