#include "ExtractRoom.h"

#include <pkglib/PkgExtractor.h>

#include <sys/statvfs.h>

namespace pkg {
namespace zip {

namespace {

// add returns a + b, or UINT64_MAX when that overflows.
std::uint64_t add(std::uint64_t a, std::uint64_t b) {
    std::uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? UINT64_MAX : sum;
}

// kMaxRoomBlock bounds the block counted for a file: network file systems report their
// transfer size (up to megabytes) as the block size, which no small file takes on the server.
const std::uint64_t kMaxRoomBlock = 64 * 1024;

// roomBlock returns the block to count a file in, for a file system whose statvfs gives
// `bsize` and `frsize`.
std::uint64_t roomBlock(std::uint64_t bsize, std::uint64_t frsize) {
    std::uint64_t block = bsize != 0 ? bsize : frsize;
    if (block == 0)
        block = 1;
    return block < kMaxRoomBlock ? block : kMaxRoomBlock;
}

} // namespace

void checkRoom(int folderFd, const std::string& folderName, std::size_t count,
               const std::function<bool(std::size_t entry, std::uint64_t& size)>& fileSize,
               std::uint64_t folders) {
    struct statvfs vfs;
    if (::fstatvfs(folderFd, &vfs) != 0 || vfs.f_blocks == 0)
        return;
    const std::uint64_t unit = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
    const std::uint64_t block = roomBlock(vfs.f_bsize, vfs.f_frsize);
    // A file takes whole blocks, and a folder made at least one: tens of thousands of small files
    // need many times their bytes.
    std::uint64_t need = 0;
    std::uint64_t files = 0;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint64_t size = 0;
        if (!fileSize(i, size))
            continue;
        ++files;
        const std::uint64_t blocks = size / block + (size % block != 0 ? 1 : 0);
        need = add(need, blocks > UINT64_MAX / block ? UINT64_MAX : blocks * block);
    }
    need = add(need, folders > UINT64_MAX / block ? UINT64_MAX : folders * block);
    const std::uint64_t free = static_cast<std::uint64_t>(vfs.f_bavail) * (unit != 0 ? unit : 1);
    if (need > free)
        throw PkgExtractException(PkgExtract_Limit, PkgErr_Unknown, "",
                                  "not enough free space in " + folderName + ": " +
                                      std::to_string(need) + " bytes needed, " +
                                      std::to_string(free) + " free");
    const std::uint64_t entries = add(files, folders);
    if (vfs.f_files != 0 && entries > vfs.f_favail)
        throw PkgExtractException(PkgExtract_Limit, PkgErr_Unknown, "",
                                  "not enough free inodes in " + folderName + ": " +
                                      std::to_string(entries) + " needed, " +
                                      std::to_string(vfs.f_favail) + " free");
}

} // namespace zip
} // namespace pkg
