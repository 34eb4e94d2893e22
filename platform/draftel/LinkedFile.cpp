#include "LinkedFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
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

} // namespace

LinkRead CopyLinkedFile(const std::string& folder, const std::string& link, std::uint64_t budget,
                        const std::shared_ptr<Spool>& spool, EmbeddedData& data) {
    if (!Inside(LexicalPath(link), LexicalPath(folder)))
        return LinkRead::kRefused;
    const std::string realFolder = Resolved(folder);
    if (realFolder.empty())
        return LinkRead::kRefused;
    const std::string realLink = Resolved(link);
    if (realLink.empty())
        return errno == ENOENT || errno == ENOTDIR ? LinkRead::kMissing : LinkRead::kRefused;
    if (!Inside(realLink, realFolder))
        return LinkRead::kRefused;

    const int fd =
        ::open(realLink.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errno == ENOENT ? LinkRead::kMissing : LinkRead::kRefused;
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::uint64_t>(status.st_size) > budget) {
        ::close(fd);
        return LinkRead::kRefused;
    }
    // A file that grows while it is copied gives only what it said; one that shrinks, or
    // cannot be read, is as good as missing.
    const std::uint64_t size = static_cast<std::uint64_t>(status.st_size);
    const std::int64_t offset = spool->append(fd, size);
    ::close(fd);
    if (offset < 0)
        return LinkRead::kMissing;
    data = EmbeddedData(spool, static_cast<std::uint64_t>(offset), size);
    return LinkRead::kRead;
}

} // namespace draftel
