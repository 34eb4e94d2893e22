// XzCodec.cpp: xz (method 95), by liblzma.
#include "Codec.h"
#include "LzmaStep.h"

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
        return stepLzma(fStream, b.fIn, b.fInLength, b);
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
