// EntryCheck.cpp: reading an entry whole and checking its CRC-32.
#include "EntryCheck.h"

#include <zlib.h>

#include <cstdio>
#include <vector>

namespace pkgtool {

namespace {

const std::size_t kBlock = 1 << 16;

std::string hex8(std::uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(value));
    return text;
}

// methodName names an archived compression method for undecodable's reason: "bzip2", "lzma",
// "zstd", ... or "method-N".
std::string methodName(int method) {
    switch (method) {
    case 0:
        return "stored";
    case 8:
        return "deflated";
    case 9:
        return "deflate64";
    case 12:
        return "bzip2";
    case 14:
        return "lzma";
    case 93:
        return "zstd";
    case 95:
        return "xz";
    default:
        return "method-" + std::to_string(method);
    }
}

} // namespace

std::string Checked::mismatch() const {
    return "CRC-32 is " + hex8(crc) + ", the record says " + hex8(recorded);
}

Checked readChecked(const pkg::SPRefType<pkg::PkgFile>& file,
                    const std::function<void(const char*, std::size_t)>& sink) {
    Checked checked;
    checked.recorded = file->getCRC32();
    pkg::PkgStreamPtr stream = file->open(std::ios_base::in, false);
    // A failure inside the stream must end the read with its own error, not look like the end.
    stream->exceptions(std::ios_base::badbit);
    std::vector<char> block(kBlock);
    uLong crc = crc32(0L, Z_NULL, 0);
    for (;;) {
        stream->read(block.data(), static_cast<std::streamsize>(block.size()));
        const std::streamsize got = stream->gcount();
        if (got <= 0)
            break;
        crc = crc32(crc, reinterpret_cast<const Bytef*>(block.data()), static_cast<uInt>(got));
        checked.size += static_cast<std::uint64_t>(got);
        if (sink)
            sink(block.data(), static_cast<std::size_t>(got));
    }
    stream->close();
    checked.crc = static_cast<std::uint32_t>(crc);
    return checked;
}

std::string undecodable(const pkg::SPRefType<pkg::PkgFile>& file) {
    if (file->isEncrypted())
        return "encrypted";
    const int method = file->getArchivedMethod();
    if (method == 0 || method == 8 || method < 0)
        return std::string();
    return "compressed with " + methodName(method) + " (method " + std::to_string(method) + ")";
}

} // namespace pkgtool
