// Codecs.cpp: the method table: one row for each method the library names or decodes.
#include "Codec.h"

#include "ZipRecords.h"

#include <pkglib/PackageException.h>

#include <iterator>

namespace pkg {
namespace zip {

// The decoder makers, each defined in its method's codec file.
std::unique_ptr<Decoder> makeDeflateDecoder();
std::unique_ptr<Decoder> makeBzip2Decoder();
std::unique_ptr<Decoder> makeLzmaDecoder();
std::unique_ptr<Decoder> makeZstdDecoder();
std::unique_ptr<Decoder> makeXzDecoder();

namespace {

// A null maker means no decoder: stored data needs none, and deflate64 is only named. Its
// fListName is null too, so code that prints that field must check it.
const Codec kCodecs[] = {
    {kMethodStored, "stored", "Stored", nullptr},
    {kMethodDeflated, "deflated", "Defl:N", &makeDeflateDecoder},
    {9, "deflate64", nullptr, nullptr},
    {12, "bzip2", "BZip2", &makeBzip2Decoder},
    {14, "lzma", "LZMA", &makeLzmaDecoder},
    {93, "zstd", "Zstd", &makeZstdDecoder},
    {95, "xz", "XZ", &makeXzDecoder},
};

} // namespace

void throwOutOfMemory() {
    throw PackageException<std::string>(PkgErr_OutOfMemory);
}

// The row belongs to the static table, so the pointer stays valid and is not the caller's to free.
const Codec* findCodec(std::uint16_t method) {
    for (const Codec& c : kCodecs)
        if (c.fMethod == method)
            return &c;
    return nullptr;
}

bool canDecode(std::uint16_t method, std::uint16_t flags) {
    // Encryption rules out every method, stored included.
    if ((flags & kFlagEncrypted) != 0)
        return false;
    const Codec* codec = findCodec(method);
    // Stored is accepted by number because its maker is null; method 9 has a row but gives false,
    // 12 gives true.
    return codec != nullptr && (method == kMethodStored || codec->fMake != nullptr);
}

std::unique_ptr<Decoder> makeDecoder(std::uint16_t method) {
    const Codec* codec = findCodec(method);
    // Stored data throws here as well, so callers must handle it before asking for a decoder.
    if (codec == nullptr || codec->fMake == nullptr)
        throw PackageException<std::string>(PkgErr_UnsupportedOperation);
    return codec->fMake();
}

} // namespace zip
} // namespace pkg
