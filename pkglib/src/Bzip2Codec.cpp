// Bzip2Codec.cpp: bzip2 (method 12), by libbz2.
#include "Codec.h"

#include <pkglib/PackageException.h>

#include <bzlib.h>

#include <climits>
#include <cstring>

namespace pkg {
namespace zip {

namespace {

// Bzip2Decoder decodes a bzip2 stream. Its memory is bounded by the format: at most the
// largest block size (900 KB) and its tables, about 3.7 MB.
class Bzip2Decoder final : public Decoder {
public:
    Bzip2Decoder() { std::memset(&fStream, 0, sizeof fStream); }
    ~Bzip2Decoder() override { end(); }

    void start(const DecodeEntry&) override {
        // libbz2 has no reset: each entry gets a fresh stream.
        end();
        std::memset(&fStream, 0, sizeof fStream);
        const int status = BZ2_bzDecompressInit(&fStream, 0, 0);
        if (status == BZ_MEM_ERROR)
            throwOutOfMemory();
        if (status != BZ_OK)
            throw PackageException<std::string>(PkgErr_Decompress);
        fReady = true;
    }

    DecodeStatus decode(DecodeBuffers& b) override {
        const unsigned in = b.fInLength < UINT_MAX ? static_cast<unsigned>(b.fInLength) : UINT_MAX;
        const unsigned out =
            b.fOutLength < UINT_MAX ? static_cast<unsigned>(b.fOutLength) : UINT_MAX;
        fStream.next_in = const_cast<char*>(reinterpret_cast<const char*>(b.fIn));
        fStream.avail_in = in;
        fStream.next_out = reinterpret_cast<char*>(b.fOut);
        fStream.avail_out = out;
        const int status = BZ2_bzDecompress(&fStream);
        b.advance(in - fStream.avail_in, out - fStream.avail_out);
        if (status == BZ_STREAM_END)
            return DecodeStatus::kEnd;
        return status == BZ_OK ? DecodeStatus::kGoing : DecodeStatus::kDamaged;
    }

private:
    void end() {
        if (fReady)
            BZ2_bzDecompressEnd(&fStream);
        fReady = false;
    }

    bz_stream fStream;
    bool fReady = false;
};

} // namespace

std::unique_ptr<Decoder> makeBzip2Decoder() {
    return newDecoder<Bzip2Decoder>();
}

} // namespace zip
} // namespace pkg
