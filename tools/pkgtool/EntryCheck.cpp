// EntryCheck.cpp: reading an entry whole; the entry stream checks it against its record.
#include "EntryCheck.h"

#include <vector>

namespace pkgtool {

namespace {

const std::size_t kBlock = 1 << 16;

} // namespace

std::uint64_t readChecked(const pkg::SPRefType<pkg::PkgFile>& file,
                          const std::function<void(const char*, std::size_t)>& sink) {
    pkg::PkgStreamPtr stream = file->open(std::ios_base::in, false);
    // A failure inside the stream must end the read with its own error, not look like the end.
    stream->exceptions(std::ios_base::badbit);
    std::vector<char> block(kBlock);
    std::uint64_t size = 0;
    for (;;) {
        stream->read(block.data(), static_cast<std::streamsize>(block.size()));
        const std::streamsize got = stream->gcount();
        if (got <= 0)
            break;
        size += static_cast<std::uint64_t>(got);
        if (sink)
            sink(block.data(), static_cast<std::size_t>(got));
    }
    stream->close();
    return size;
}

} // namespace pkgtool
