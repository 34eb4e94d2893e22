// LzmaStep: one step of a liblzma decoder, shared by the LZMA and xz codecs.
#pragma once

#include "Codec.h"

#include <lzma.h>

#include <cstddef>
#include <cstdint>

namespace pkg {
namespace zip {

// stepLzma runs `stream` once on `in`/`length` into the output of `b`, advances both past what
// liblzma used and produced, and says what it found: the stream's end, more wanted (LZMA_OK, or
// LZMA_BUF_ERROR when no progress was possible), or damage (any other status, a dictionary over
// the memory limit included).
inline DecodeStatus stepLzma(lzma_stream& stream, const std::uint8_t*& in, std::size_t& length,
                             DecodeBuffers& b) {
    stream.next_in = in;
    stream.avail_in = length;
    stream.next_out = b.fOut;
    stream.avail_out = b.fOutLength;
    const lzma_ret status = lzma_code(&stream, LZMA_RUN);
    in = stream.next_in;
    length = stream.avail_in;
    b.fOut = stream.next_out;
    b.fOutLength = stream.avail_out;
    if (status == LZMA_STREAM_END)
        return DecodeStatus::kEnd;
    if (status == LZMA_OK || status == LZMA_BUF_ERROR)
        return DecodeStatus::kGoing;
    return DecodeStatus::kDamaged;
}

} // namespace zip
} // namespace pkg
