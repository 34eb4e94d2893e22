// Codec: the seam every compression method is decoded through, by the entry streams and by
// the extraction engine alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace pkg {
namespace zip {

// kDecoderMemory is the most memory a decoder takes for the window or dictionary that the data
// asks for (LZMA, xz, zstd); data that asks for more is refused as damaged.
constexpr std::uint64_t kDecoderMemory = std::uint64_t(128) << 20;

// DecodeEntry is what a decoder is told of the entry whose data it decodes.
struct DecodeEntry {
    std::uint16_t fFlags = 0; // general purpose flags (LZMA: bit 1 marks an end marker)
    std::uint64_t fSize = 0;  // recorded uncompressed size
    std::uint32_t fCRC32 = 0; // recorded CRC-32
    // fReplayable: the caller can hand the data again from its start and throw away what was
    // decoded (DecodeStatus::kAgain); the entry streams cannot, the extraction engine can.
    bool fReplayable = false;
};

// DecodeBuffers is one step's input and output. decode advances fIn and fOut past what it
// used and produced and lowers the lengths to match.
struct DecodeBuffers {
    const std::uint8_t* fIn = nullptr;
    std::size_t fInLength = 0;
    bool fInEnds = false; // fIn holds the last of the entry's data
    std::uint8_t* fOut = nullptr;
    std::size_t fOutLength = 0;

    // advance moves fIn past the `used` bytes of input and fOut past the `made` bytes of output,
    // and lowers the lengths to match.
    void advance(std::size_t used, std::size_t made) {
        fIn += used;
        fInLength -= used;
        fOut += made;
        fOutLength -= made;
    }
};

// DecodeStatus is what a decode step found.
enum class DecodeStatus {
    kGoing,   // more input or more output room is needed
    kEnd,     // the compressed data ended
    kDamaged, // the data is damaged (or needs more memory than a decoder may take)
    kAgain,   // hand the data again from its start; what was decoded so far does not count
};

// Decoder turns one method's compressed data into content, step by step, with a fixed amount
// of memory whatever the data says (the memory is taken by start or the first step, and kept
// for later entries). A decoder belongs to one thread and decodes one entry at a time.
class Decoder {
public:
    virtual ~Decoder() = default;
    // start readies the decoder for the data of `entry`; PkgErr_OutOfMemory when it cannot
    // have its memory.
    virtual void start(const DecodeEntry& entry) = 0;
    // decode takes input and fills output. A step with input left and output room left that
    // does not end has met the end of its input: with fInEnds the data is cut short.
    virtual DecodeStatus decode(DecodeBuffers& buffers) = 0;
    // computesCRC is true when the decoder keeps the CRC-32 of what it produced since start
    // (then `crc` returns it) and the caller need not compute it again.
    virtual bool computesCRC() const { return false; }
    // crc returns the CRC-32 of the content produced since start, when computesCRC.
    virtual std::uint32_t crc() const { return 0; }
};

// Codec is one row of the method table: the method, its two names and how to make a decoder
// for it (null for a method that is only named; stored data needs none).
struct Codec {
    std::uint16_t fMethod;
    const char* fName;     // as pkgtool list names it
    const char* fListName; // as unzip -v names it
    std::unique_ptr<Decoder> (*fMake)();
};

// throwOutOfMemory fails with PkgErr_OutOfMemory.
[[noreturn]] void throwOutOfMemory();

// findCodec returns the row of `method`, or null.
const Codec* findCodec(std::uint16_t method);

// canDecode is true when data of `method` with `flags` reads decoded: not encrypted, and
// stored or with a decoder.
bool canDecode(std::uint16_t method, std::uint16_t flags);

// newDecoder makes a decoder of type T without throwing for memory (in the plug-in the heap is
// the host's, which answers with null): PkgErr_OutOfMemory.
template <class T>
std::unique_ptr<Decoder> newDecoder() {
    std::unique_ptr<Decoder> d(new (std::nothrow) T);
    if (!d)
        throwOutOfMemory();
    return d;
}

// makeDecoder returns a decoder for `method`, which canDecode accepts and which is not stored;
// PkgErr_OutOfMemory when it cannot be made.
std::unique_ptr<Decoder> makeDecoder(std::uint16_t method);

} // namespace zip
} // namespace pkg
