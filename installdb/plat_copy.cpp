// Loading and copying database files.
#include "plat_utils.h"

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

} // namespace

bool capsiLoadFileContents(const std::string& path, std::vector<unsigned char>& bytes) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        return false;
    if (status.st_size <= 0) {
        bytes.clear();
        return true;
    }
    FILE* file = openFile(path);
    if (!file)
        return false;
    size_t size = static_cast<size_t>(status.st_size);
    bytes.resize(size);
    size_t got = std::fread(bytes.data(), 1, size, file);
    std::fclose(file);
    // A file that shrank since stat gives false, with `bytes` already resized, so its content must
    // not be used then.
    return got == size;
}

bool capsiCopyDatabaseFile(const std::string& source, const std::string& destination) {
    struct stat status;
    if (stat(source.c_str(), &status) != 0)
        return false;
    int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    // Written beside the destination and renamed over it, so that a failed copy never leaves
    // a truncated backup where a good one was.
    std::string staging = destination + ".XXXXXX";
    // mkstemp replaces the X's in `staging` itself, so the later rename and unlink use the real
    // name. It creates the file for its owner only, hence the fchmod before the rename.
    int out = mkstemp(staging.data());
    if (out < 0) {
        close(in);
        return false;
    }
    (void)fchmod(out, kCopyMode);
    bool copied =
        copyBlocks(in, out, static_cast<double>(status.st_size), nullptr) == CopyEnd::Done;
    // close stands first so that it runs even after a failed copy; its own failure can be a late
    // write error and also stops the rename.
    copied = close(out) == 0 && copied;
    close(in);
    if (copied)
        copied = rename(staging.c_str(), destination.c_str()) == 0;
    if (!copied) {
        unlink(staging.c_str());
        return false;
    }
    return true;
}

int capsiCopyFileWithProgress(const std::string& source, const std::string& destination,
                              CapsiProgressFunction progress) {
    struct stat status;
    if (stat(source.c_str(), &status) != 0)
        return 1;
    int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return 1;
    // O_TRUNC discards the old content at once, so a failed or cancelled copy does not bring it
    // back. O_NOFOLLOW makes the open fail when the destination is a symbolic link.
    int out = open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                   status.st_mode & 07777);
    if (out < 0) {
        close(in);
        return 1;
    }
    CopyEnd end = copyBlocks(in, out, static_cast<double>(status.st_size), progress);
    if (end == CopyEnd::Done)
        (void)fchmod(out, kCopyMode);
    // A failing close turns only Done into Failed, so a cancelled copy still returns 2.
    if (close(out) != 0 && end == CopyEnd::Done)
        end = CopyEnd::Failed;
    close(in);
    if (end == CopyEnd::Done)
        return 0;
    unlink(destination.c_str());
    return end == CopyEnd::Cancelled ? 2 : 1;
}
