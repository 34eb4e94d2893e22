// ReadAheadFile.cpp: the buffered forward reader of a run of records.
#include "ReadAheadFile.h"

#include <algorithm>
#include <cstring>

namespace pkg {
namespace zip {

ReadAheadFile::ReadAheadFile(IPkgFSFileCommon& file)
    : fFile(file), fBuffer(), fNext(0), fEnd(0), fPosition(file.tell()), fAtEnd(false) {}

void ReadAheadFile::finish() {
    dropBuffer();
}

void ReadAheadFile::dropBuffer() {
    if (fNext != fEnd || fEnd != 0 || fAtEnd)
        fFile.seek(fPosition, 0);
    fNext = fEnd = 0;
    fAtEnd = false;
}

int ReadAheadFile::read(void* buffer, int n) {
    if (n <= 0)
        return 0;
    std::uint8_t* out = static_cast<std::uint8_t*>(buffer);
    std::size_t want = static_cast<std::size_t>(n);
    std::size_t got = 0;
    while (got < want) {
        if (fNext == fEnd) {
            if (fAtEnd)
                break;
            // A request larger than a block goes to the file directly.
            if (want - got >= kBlockSize) {
                const int direct = fFile.read(out + got, static_cast<int>(want - got));
                if (direct <= 0) {
                    fAtEnd = true;
                    fNext = fEnd = 0;
                    break;
                }
                got += static_cast<std::size_t>(direct);
                fPosition += direct;
                fNext = fEnd = 0;
                continue;
            }
            if (fBuffer.empty())
                fBuffer.resize(kBlockSize);
            const int count = fFile.read(fBuffer.data(), static_cast<int>(fBuffer.size()));
            fNext = 0;
            fEnd = count > 0 ? static_cast<std::size_t>(count) : 0;
            if (fEnd == 0) {
                fAtEnd = true;
                break;
            }
        }
        const std::size_t take = std::min(want - got, fEnd - fNext);
        std::memcpy(out + got, fBuffer.data() + fNext, take);
        fNext += take;
        got += take;
        fPosition += static_cast<std::int64_t>(take);
        // One call hands out what one read of the file would: stop at the end of a block
        // rather than wait for the next one.
        if (fNext == fEnd)
            break;
    }
    return static_cast<int>(got);
}

int ReadAheadFile::close() {
    dropBuffer();
    return fFile.close();
}

int ReadAheadFile::write(const void* buffer, int n) {
    dropBuffer();
    const int result = fFile.write(buffer, n);
    fPosition = fFile.tell();
    return result;
}

int ReadAheadFile::seek(std::int64_t offset, int whence) {
    dropBuffer();
    const int result = fFile.seek(offset, whence);
    fPosition = fFile.tell();
    return result;
}

int ReadAheadFile::flush() {
    dropBuffer();
    return fFile.flush();
}

int ReadAheadFile::truncate(std::int64_t length) {
    dropBuffer();
    return fFile.truncate(length);
}

} // namespace zip
} // namespace pkg
