// Loading and copying database files.
#include "plat_utils.h"

#include "support/TrustedPath.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Loads whole files into memory and copies files block by block through one shared loop.
// capsiCopyDatabaseFile writes to a temporary file and renames it, while capsiCopyFileWithProgress
// writes straight into the destination and can be cancelled. Both remove their unfinished output.
constexpr size_t kCopyBlock = 16384;
// kCopyMode: a finished copy is given the mode of a database file, on its descriptor.
constexpr mode_t kCopyMode = 0644;

// readSome and writeAll retry what a signal interrupted.
ssize_t readSome(int fd, char* buffer, size_t size) {
    ssize_t got;
    do
        got = read(fd, buffer, size);
    while (got < 0 && errno == EINTR);
    return got;
}

// A short write, say 4096 of 16384 bytes, counts as a failure and is not continued.
bool writeAll(int fd, const char* buffer, size_t size) {
    ssize_t put;
    do
        put = write(fd, buffer, size);
    while (put < 0 && errno == EINTR);
    return put >= 0 && static_cast<size_t>(put) == size;
}

enum class CopyEnd { Done, Failed, Cancelled };

// copyBlocks copies `in` to `out`, telling `progress` (when given) after each block.
CopyEnd copyBlocks(int in, int out, double size, CapsiProgressFunction progress) {
    std::vector<char> buffer(kCopyBlock);
    double written = 0;
    for (;;) {
        ssize_t got = readSome(in, buffer.data(), buffer.size());
        if (got == 0)
            return CopyEnd::Done;
        if (got < 0 || !writeAll(out, buffer.data(), static_cast<size_t>(got)))
            return CopyEnd::Failed;
        written += static_cast<double>(got);
        // For a file of 40960 bytes the calls report 40, 80 and 100. An empty file ends the loop
        // before this division, and a nonzero answer cancels even after the last block.
        if (progress && progress(100.0 * written / size) != 0)
            return CopyEnd::Cancelled;
    }
}

// copyThroughStaging copies the open file `in` of `size` bytes to a fresh file beside
// `destination`, made with mkstemp, and renames it over `destination` once it is complete;
// whatever went wrong, no staging file is left.
CopyEnd copyThroughStaging(int in, double size, const std::string& destination,
                           CapsiProgressFunction progress) {
    std::string staging = destination + ".XXXXXX";
    int out = mkstemp(staging.data());
    if (out < 0)
        return CopyEnd::Failed;
    CopyEnd end = copyBlocks(in, out, size, progress);
    if (end == CopyEnd::Done && fchmod(out, kCopyMode) != 0)
        end = CopyEnd::Failed;
    if (close(out) != 0 && end == CopyEnd::Done)
        end = CopyEnd::Failed;
    if (end == CopyEnd::Done && rename(staging.c_str(), destination.c_str()) != 0)
        end = CopyEnd::Failed;
    if (end != CopyEnd::Done)
        unlink(staging.c_str());
    return end;
}

} // namespace

bool capsiLoadFileContents(const std::string& path, std::vector<unsigned char>& bytes) {
    struct stat status;
    orvex::sys::UniqueFd file(openRegularFile(path, status));
    if (file.get() < 0)
        return false;
    std::vector<unsigned char> read(static_cast<size_t>(status.st_size));
    size_t got = 0;
    while (got < read.size()) {
        ssize_t some =
            readSome(file.get(), reinterpret_cast<char*>(read.data() + got), read.size() - got);
        if (some <= 0)
            return false;
        got += static_cast<size_t>(some);
    }
    bytes.swap(read);
    return true;
}

bool capsiCopyDatabaseFile(const std::string& source, const std::string& destination) {
    struct stat status;
    orvex::sys::UniqueFd in(openRegularFile(source, status));
    return in.get() >= 0 && copyThroughStaging(in.get(), static_cast<double>(status.st_size),
                                               destination, nullptr) == CopyEnd::Done;
}

int capsiCopyFileWithProgress(const std::string& source, const std::string& destination,
                              CapsiProgressFunction progress) {
    struct stat status;
    orvex::sys::UniqueFd in(openRegularFile(source, status));
    if (in.get() < 0)
        return 1;
    switch (
        copyThroughStaging(in.get(), static_cast<double>(status.st_size), destination, progress)) {
    case CopyEnd::Done:
        return 0;
    case CopyEnd::Cancelled:
        return 2;
    default:
        return 1;
    }
}
