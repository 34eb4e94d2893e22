// EntryContent.cpp: reading and writing an entry's content whole.
#include "ContextGuard.h"

#include <pkglib/EntryContent.h>

#include <algorithm>
#include <cstdint>
#include <ios>

namespace pkg {

namespace {

// kReserveLimit bounds what a recorded size may make readEntry reserve before any byte is read.
const std::int64_t kReserveLimit = std::int64_t(64) << 20;

// kWriteBlock bounds one write, well inside std::streamsize.
const std::size_t kWriteBlock = std::size_t(1) << 30;

// readInto appends the content of the entry `name` to `out`. The stream holds what it reads
// from the archive against the entry's record (CRC-32 and size) and fails when they differ.
template <class Buffer>
void readInto(PkgPackage& package, const std::string& name, Buffer& out) {
    const PkgFilePtr file = package.getFile(name, true);
    const PkgStreamPtr stream = file->open(std::ios_base::in, false);
    // A failure inside the stream must end the read with its own error, not look like the end.
    stream->exceptions(std::ios_base::badbit);
    out.reserve(
        static_cast<std::size_t>(std::clamp<std::int64_t>(file->getSize64(), 0, kReserveLimit)));
    char block[65536];
    for (;;) {
        stream->read(block, sizeof block);
        const std::streamsize got = stream->gcount();
        if (got <= 0)
            break;
        out.insert(out.end(), block, block + got);
    }
    stream->close();
}

} // namespace

std::string readEntry(PkgPackage& package, const std::string& name) {
    return withContext(packagePathOf(package), name, [&] {
        std::string content;
        readInto(package, name, content);
        return content;
    });
}

std::vector<unsigned char> readEntryBytes(PkgPackage& package, const std::string& name) {
    return withContext(packagePathOf(package), name, [&] {
        std::vector<unsigned char> content;
        readInto(package, name, content);
        return content;
    });
}

void writeEntry(PkgPackage& package, const std::string& name, const void* content,
                std::size_t size) {
    withContext(packagePathOf(package), name, [&] {
        const PkgStreamPtr stream = package.getFile(name, false)->open(std::ios_base::out, false);
        stream->exceptions(std::ios_base::badbit);
        const char* bytes = static_cast<const char*>(content);
        for (std::size_t done = 0; done < size;) {
            const std::size_t block = std::min(size - done, kWriteBlock);
            stream->write(bytes + done, static_cast<std::streamsize>(block));
            done += block;
        }
        stream->close();
    });
}

void writeEntry(PkgPackage& package, const std::string& name, const std::string& content) {
    writeEntry(package, name, content.data(), content.size());
}

} // namespace pkg
