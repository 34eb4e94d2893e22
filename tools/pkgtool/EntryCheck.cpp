// EntryCheck.cpp: reading an entry whole and checking its CRC-32.
#include "EntryCheck.h"

#include <pkglib/PkgCRC32.h>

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
    std::uint32_t crc = 0;
    for (;;) {
        stream->read(block.data(), static_cast<std::streamsize>(block.size()));
        const std::streamsize got = stream->gcount();
        if (got <= 0)
            break;
        crc = pkg::updateCRC32(crc, block.data(), static_cast<std::size_t>(got));
        checked.size += static_cast<std::uint64_t>(got);
        if (sink)
            sink(block.data(), static_cast<std::size_t>(got));
    }
    stream->close();
    checked.crc = crc;
    return checked;
}

} // namespace pkgtool
