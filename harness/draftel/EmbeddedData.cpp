#include "EmbeddedData.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/sendfile.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace draftel {

namespace {

// OpenAnonymousFile opens a new file without a name in the temporary folder ($TMPDIR, else
// /tmp); -1 when none can be made.
int OpenAnonymousFile() {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = tmp && *tmp ? tmp : "/tmp";
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
    // A file system without unnamed files: a named one, unlinked at once.
    std::string name = folder + "/draftel-spool.XXXXXX";
    fd = ::mkostemp(&name[0], O_CLOEXEC);
    if (fd >= 0)
        ::unlink(name.c_str());
    return fd;
}

} // namespace

Spool::Spool() : fFd(OpenAnonymousFile()) {}

Spool::~Spool() {
    if (fFd >= 0)
        ::close(fFd);
}

std::int64_t Spool::append(int fd, std::uint64_t size) {
    if (fFd < 0)
        return -1;
    const std::uint64_t start = fEnd;
    off_t from = 0;
    off_t to = static_cast<off_t>(start);
    std::uint64_t left = size;
    while (left > 0) {
        // The kernel copies between the files; nothing passes through the host's memory.
        ssize_t n = ::copy_file_range(fd, &from, fFd, &to, left, 0);
        if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL)) {
            if (::lseek(fFd, to, SEEK_SET) < 0)
                return -1;
            n = ::sendfile(fFd, fd, &from, left);
            if (n > 0)
                to += n;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        left -= static_cast<std::uint64_t>(n);
    }
    // What got in of a copy that failed is given up: the next append writes over it.
    if (left > 0)
        return -1;
    fEnd = start + size;
    return static_cast<std::int64_t>(start);
}

std::size_t Spool::read(std::uint64_t offset, char* buffer, std::size_t n) const {
    std::size_t got = 0;
    while (fFd >= 0 && got < n) {
        const ssize_t r = ::pread(fFd, buffer + got, n - got, static_cast<off_t>(offset + got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        got += static_cast<std::size_t>(r);
    }
    return got;
}

std::uint64_t Spool::room() const {
    struct statvfs space;
    if (fFd < 0 || ::fstatvfs(fFd, &space) != 0)
        return 0;
    const std::uint64_t free = static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize;
    const std::uint64_t whole = static_cast<std::uint64_t>(space.f_blocks) * space.f_frsize;
    const std::uint64_t reserve = whole / 20 < kReserve ? whole / 20 : kReserve;
    return free > reserve ? free - reserve : 0;
}

std::size_t EmbeddedData::read(std::uint64_t offset, char* buffer, std::size_t n) const {
    if (!fSpool || offset >= fSize)
        return 0;
    if (n > fSize - offset)
        n = static_cast<std::size_t>(fSize - offset);
    return fSpool->read(fOffset + offset, buffer, n);
}

std::string EmbeddedData::bytes() const {
    std::string content(static_cast<std::size_t>(fSize), '\0');
    content.resize(read(0, &content[0], content.size()));
    return content;
}

} // namespace draftel
