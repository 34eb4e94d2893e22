// Crafted ZIP archives for the reader tests: an in-memory package file, little-endian byte
// helpers, and the package error a call throws. The records themselves are written by
// ZipBuilder.h, byte by byte, not through the library's record structs the readers fill.
#pragma once

#include "PkgPropertyMgr.h"
#include "ZipBuilder.h"
#include "ZpCentralDirEntry.h"
#include "ZpLocalFileEntry.h"

#include <pkglib/PackageException.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace craftedzip {

using namespace pkg::zip;
using namespace ziptest;
using pkg::PkgAppContext;

typedef std::vector<std::uint8_t> Bytes;
typedef ZpCentralDirEntry<PkgAppContext> CDEntry;
typedef ZpLocalFileEntry<PkgAppContext> LocalEntry;
typedef pkg::PkgPropertyMgr<PkgAppContext> Props;

// MemFile is a package file held in memory; it can pretend not to be seekable.
class MemFile : public pkg::IPkgFSFileCommon {
public:
    explicit MemFile(Bytes data, bool seekable = true)
        : fData(std::move(data)), fSeekable(seekable) {}

    std::ios_base::openmode getMode() const override { return std::ios_base::in; }
    int close() override { return 0; }
    int read(void* buffer, int n) override {
        const std::uint64_t left = fPos < fData.size() ? fData.size() - fPos : 0;
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(left, n));
        if (count != 0)
            std::memcpy(buffer, fData.data() + fPos, count);
        fPos += count;
        return static_cast<int>(count);
    }
    int write(const void*, int) override { throw pkg::PkgIOException(pkg::PkgErr_WriteFile); }
    int seek(std::int64_t offset, int whence) override {
        const std::int64_t base = whence == 0   ? 0
                                  : whence == 1 ? static_cast<std::int64_t>(fPos)
                                                : static_cast<std::int64_t>(fData.size());
        if (base + offset < 0)
            throw pkg::PkgIOException(pkg::PkgOSFailure(), EINVAL);
        fPos = static_cast<std::uint64_t>(base + offset);
        return 0;
    }
    std::int64_t tell() override { return static_cast<std::int64_t>(fPos); }
    int flush() override { return 0; }
    int truncate(std::int64_t) override { return 0; }
    std::uint32_t getCapabilities() override { return fSeekable ? 31u : 27u; }

    std::uint64_t position() const { return fPos; }

private:
    Bytes fData;
    bool fSeekable;
    std::uint64_t fPos = 0;
};

// bytes returns the archive bytes `text`, as the in-memory file holds them; text returns the
// bytes as ZipBuilder's records take them.
inline Bytes bytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}
inline std::string text(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

inline Bytes le16(std::uint16_t v) {
    return Bytes{std::uint8_t(v), std::uint8_t(v >> 8)};
}
inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
inline Bytes le64(std::uint64_t v) {
    Bytes b;
    for (int i = 0; i < 8; ++i)
        b.push_back(std::uint8_t(v >> (8 * i)));
    return b;
}
inline Bytes str(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// codeOf runs f and returns the package error it throws (or -1), recording the class.
inline int codeOf(const std::function<void()>& f, bool* ioClass = nullptr) {
    try {
        f();
    } catch (const pkg::PkgIOException& e) {
        if (ioClass)
            *ioClass = true;
        return e.getErrorCode();
    } catch (const pkg::PkgException& e) {
        if (ioClass)
            *ioClass = false;
        return e.getErrorCode();
    }
    return -1;
}

} // namespace craftedzip
