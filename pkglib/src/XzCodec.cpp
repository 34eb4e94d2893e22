// XzCodec.cpp: xz (method 95), by liblzma.
#include "Codec.h"

#include <lzma.h>

namespace pkg {
namespace zip {

namespace {

// XzDecoder decodes one .xz stream, its integrity check included. The dictionary its filters
// ask for is bounded by kDecoderMemory.
class XzDecoder final : public Decoder {
public:
    ~XzDecoder() override { lzma_end(&fStream); }

    void start(const DecodeEntry&) override {
        // liblzma keeps the decoder's memory for the next stream when it can.
        if (lzma_stream_decoder(&fStream, kDecoderMemory, 0) != LZMA_OK)
            throwOutOfMemory();
    }

    DecodeStatus decode(DecodeBuffers& b) override {
        fStream.next_in = b.fIn;
        fStream.avail_in = b.fInLength;
        fStream.next_out = b.fOut;
        fStream.avail_out = b.fOutLength;
        const lzma_ret status = lzma_code(&fStream, LZMA_RUN);
        b.fIn = fStream.next_in;
        b.fInLength = fStream.avail_in;
        b.fOut = fStream.next_out;
        b.fOutLength = fStream.avail_out;
        if (status == LZMA_STREAM_END)
            return DecodeStatus::kEnd;
        if (status == LZMA_OK || status == LZMA_BUF_ERROR)
            return DecodeStatus::kGoing;
        return DecodeStatus::kDamaged;
    }

private:
    lzma_stream fStream = LZMA_STREAM_INIT;
};

} // namespace

std::unique_ptr<Decoder> makeXzDecoder() {
    return newDecoder<XzDecoder>();
}

} // namespace zip
} // namespace pkg
