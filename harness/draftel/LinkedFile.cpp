#include "LinkedFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <linux/openat2.h>
#include <memory>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace draftel {

namespace {

// LexicalPath returns `path` with empty and "." segments dropped and each ".." taking away the
// segment before it (none above the root), ending without "/".
std::string LexicalPath(const std::string& path) {
    std::vector<std::string> segments;
    std::string::size_type start = 0;
    while (start <= path.size()) {
        std::string::size_type end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string segment = path.substr(start, end - start);
        if (segment == "..") {
            if (!segments.empty() && segments.back() != "..")
                segments.pop_back();
            else if (path.empty() || path[0] != '/')
                segments.push_back(segment);
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        start = end + 1;
    }
    std::string result = !path.empty() && path[0] == '/' ? "/" : "";
    for (std::size_t i = 0; i < segments.size(); ++i)
        result += (i ? "/" : "") + segments[i];
    return result;
}

// Inside is true when `path` lies below `folder` (both in the same form).
bool Inside(const std::string& path, const std::string& folder) {
    const std::string prefix = folder == "/" ? folder : folder + "/";
    return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
}

// Resolved returns the real path of `path`, or "" with errno set.
std::string Resolved(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real)
        return std::string();
    std::string result = real;
    std::free(real);
    return result;
}

// kOpenFlags open a linked file: reading only, without waiting on a FIFO or taking a terminal.
const int kOpenFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

// OpenBeneath opens `relative` below the folder `folderFd` with the kernel keeping every step of
// the resolution (symbolic links and "..") inside it; -1 with errno set when that fails, EXDEV
// for a path that would leave it, ENOSYS where the kernel cannot do it.
int OpenBeneath(int folderFd, const std::string& relative) {
#ifdef SYS_openat2
    struct open_how how = {};
    how.flags = static_cast<std::uint64_t>(kOpenFlags);
    how.resolve = RESOLVE_BENEATH;
    long fd;
    do
        fd = ::syscall(SYS_openat2, folderFd, relative.c_str(), &how, sizeof(how));
    while (fd < 0 && errno == EINTR);
    return static_cast<int>(fd);
#else
    (void)folderFd;
    (void)relative;
    errno = ENOSYS;
    return -1;
#endif
}

} // namespace

LinkedFileReader::~LinkedFileReader() {
    for (const auto& folder : fFolders)
        if (folder.second.fd >= 0)
            ::close(folder.second.fd);
}

LinkRead LinkedFileReader::read(const std::string& folder, const std::string& link,
                                std::uint64_t limit, std::uint64_t carried, EmbeddedData& data) {
    const auto key = std::make_pair(folder, link);
    const auto known = fByLink.find(key);
    if (known != fByLink.end()) {
        if (!allows(carried, known->second.size(), limit))
            return LinkRead::kRefused;
        data = known->second;
        return LinkRead::kRead;
    }
    const LinkRead result = readFile(folder, link, limit, carried, data);
    if (result == LinkRead::kRead)
        fByLink.emplace(key, data);
    return result;
}

bool LinkedFileReader::allows(std::uint64_t carried, std::uint64_t size, std::uint64_t limit) {
    // The free space is asked again only when what was left of it seems too little.
    for (bool asked = false;; asked = true) {
        const std::uint64_t most = std::min(limit, fSpool->size() + fRoom);
        if (carried <= most && size <= most - carried)
            return true;
        if (asked)
            return false;
        fRoom = fSpool->room();
    }
}

LinkRead LinkedFileReader::readFile(const std::string& folder, const std::string& link,
                                    std::uint64_t limit, std::uint64_t carried,
                                    EmbeddedData& data) {
    const std::string lexicalLink = LexicalPath(link);
    const std::string lexicalFolder = LexicalPath(folder);
    if (!Inside(lexicalLink, lexicalFolder))
        return LinkRead::kOutside;
    auto known = fFolders.find(folder);
    if (known == fFolders.end()) {
        Folder opened;
        opened.real = Resolved(folder);
        if (!opened.real.empty())
            opened.fd = ::open(opened.real.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        known = fFolders.emplace(folder, opened).first;
    }
    const Folder& where = known->second;
    if (where.real.empty())
        return LinkRead::kRefused;

    // The kernel keeps the usual case inside the folder in one call; anything else (a link
    // leaving it, a kernel without that call) is judged on the paths resolved.
    const std::size_t prefix = lexicalFolder == "/" ? 1 : lexicalFolder.size() + 1;
    int fd = where.fd >= 0 ? OpenBeneath(where.fd, lexicalLink.substr(prefix)) : -1;
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR) && where.fd >= 0)
        return LinkRead::kMissing;
    if (fd < 0) {
        const std::string realLink = Resolved(link);
        if (realLink.empty())
            return errno == ENOENT || errno == ENOTDIR ? LinkRead::kMissing : LinkRead::kRefused;
        if (!Inside(realLink, where.real))
            return LinkRead::kOutside;
        fd = ::open(realLink.c_str(), kOpenFlags | O_NOFOLLOW);
        if (fd < 0)
            return errno == ENOENT ? LinkRead::kMissing : LinkRead::kRefused;
    }
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return LinkRead::kRefused;
    }
    const std::uint64_t size = static_cast<std::uint64_t>(status.st_size);
    const FileIdentity identity(status.st_dev, status.st_ino, size, status.st_mtim.tv_sec,
                                status.st_mtim.tv_nsec);
    if (!allows(carried, size, limit)) {
        ::close(fd);
        return LinkRead::kRefused;
    }
    const auto read = fByFile.find(identity);
    if (read != fByFile.end()) {
        ::close(fd);
        data = read->second;
        return LinkRead::kRead;
    }
    if (size > fRoom) {
        ::close(fd);
        return LinkRead::kRefused;
    }
    // A file that grows while it is copied gives only what it said; one that shrinks, or
    // cannot be read, is as good as missing.
    const std::int64_t offset = fSpool->append(fd, size);
    ::close(fd);
    if (offset < 0)
        return LinkRead::kMissing;
    fRoom -= size;
    data = EmbeddedData(fSpool, static_cast<std::uint64_t>(offset), size);
    fByFile.emplace(identity, data);
    return LinkRead::kRead;
}

std::string LinkOutsideFolder(const std::string& folder, const std::string& link) {
    if (link.compare(0, folder.size(), folder) != 0)
        return link;
    const std::string real = Resolved(link);
    return real.empty() ? LexicalPath(link) : real;
}

} // namespace draftel
