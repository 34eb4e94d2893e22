// ZstdCodec.cpp: Zstandard (method 93), by libzstd.
#include "Codec.h"

#include <pkglib/PackageException.h>

#include <zstd.h>

namespace pkg {
namespace zip {

namespace {

// ZstdDecoder decodes one or more Zstandard frames. The window a frame asks for is bounded by
// kDecoderMemory; a frame that asks for more is refused.
class ZstdDecoder final : public Decoder {
public:
    ~ZstdDecoder() override { ZSTD_freeDCtx(fContext); }

    void start(const DecodeEntry&) override {
        if (fContext == nullptr) {
            fContext = ZSTD_createDCtx();
            if (fContext == nullptr)
                throwOutOfMemory();
            int windowLog = 10;
            while ((std::uint64_t(1) << (windowLog + 1)) <= kDecoderMemory)
                ++windowLog;
            ZSTD_DCtx_setParameter(fContext, ZSTD_d_windowLogMax, windowLog);
        }
        ZSTD_DCtx_reset(fContext, ZSTD_reset_session_only);
        fFrameEnded = false;
    }

    DecodeStatus decode(DecodeBuffers& b) override {
        if (b.fInLength > 0 || !fFrameEnded) {
            ZSTD_inBuffer in = {b.fIn, b.fInLength, 0};
            ZSTD_outBuffer out = {b.fOut, b.fOutLength, 0};
            const std::size_t result = ZSTD_decompressStream(fContext, &out, &in);
            b.advance(in.pos, out.pos);
            if (ZSTD_isError(result))
                return DecodeStatus::kDamaged;
            // A frame that ended may be followed by another one.
            fFrameEnded = result == 0;
        }
        if (fFrameEnded && b.fInLength == 0 && b.fInEnds)
            return DecodeStatus::kEnd;
        return DecodeStatus::kGoing;
    }

private:
    ZSTD_DCtx* fContext = nullptr;
    bool fFrameEnded = false;
};

} // namespace

std::unique_ptr<Decoder> makeZstdDecoder() {
    return newDecoder<ZstdDecoder>();
}

} // namespace zip
} // namespace pkg
