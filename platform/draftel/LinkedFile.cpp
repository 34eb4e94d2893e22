/*
 * Copies files linked from artwork into a spool, provided they lie inside a given folder. A
 * request passes through two caches: read looks up the folder and link as written, and readFile,
 * after its path checks, looks up the identity of the opened file. Only a miss in both appends
 * bytes to the spool, and the caller's data is set only on success.
 */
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
            // "/a/b/../c" gives "/a/c". A relative path keeps the ".." it cannot resolve, so
            // "a/../../b" gives "../b", while "/../a" gives "/a".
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
    // The closing slash keeps "/art2/x" from counting as inside "/art"; the root already ends in
    // one. The folder itself is not inside itself.
    const std::string prefix = folder == "/" ? folder : folder + "/";
    return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
}

// Resolved returns the real path of `path`, or "" with errno set.
std::string Resolved(const std::string& path) {
    // With a null buffer realpath allocates the result, which must be freed here.
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real)
        return std::string();
    std::string result = real;
    std::free(real);
    return result;
}

} // namespace

LinkRead LinkedFileReader::read(const std::string& folder, const std::string& link,
                                std::uint64_t limit, EmbeddedData& data) {
    // The folder is part of the key because the same link may be inside one folder and outside
    // another.
    const auto key = std::make_pair(folder, link);
    const auto known = fByLink.find(key);
    if (known != fByLink.end()) {
        data = known->second;
        return LinkRead::kRead;
    }
    const LinkRead result = readFile(folder, link, limit, data);
    // Failures are not remembered, so a link that was missing is tried again on the next request.
    if (result == LinkRead::kRead)
        fByLink.emplace(key, data);
    return result;
}

LinkRead LinkedFileReader::readFile(const std::string& folder, const std::string& link,
                                    std::uint64_t limit, EmbeddedData& data) {
    // This check works on the text alone, so a link that plainly leaves the folder is turned down
    // before the file system is asked about it.
    if (!Inside(LexicalPath(link), LexicalPath(folder)))
        return LinkRead::kOutside;
    auto real = fRealFolders.find(folder);
    if (real == fRealFolders.end()) {
        const std::string resolved = Resolved(folder);
        if (resolved.empty())
            return LinkRead::kRefused;
        real = fRealFolders.emplace(folder, resolved).first;
    }
    const std::string& realFolder = real->second;
    const std::string realLink = Resolved(link);
    if (realLink.empty())
        return errno == ENOENT || errno == ENOTDIR ? LinkRead::kMissing : LinkRead::kRefused;
    // A symbolic link within the folder can pass the textual check and still lead elsewhere;
    // comparing real paths catches that.
    if (!Inside(realLink, realFolder))
        return LinkRead::kOutside;

    // O_NONBLOCK keeps the open from waiting on a FIFO, and O_NOFOLLOW makes it fail if the last
    // component has become a symbolic link since it was resolved.
    const int fd =
        ::open(realLink.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errno == ENOENT ? LinkRead::kMissing : LinkRead::kRefused;
    struct stat status;
    // fstat describes the file actually opened, whatever the path names by now.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return LinkRead::kRefused;
    }
    const std::uint64_t size = static_cast<std::uint64_t>(status.st_size);
    // Different links to one file share a single copy; size and modification time are included so
    // that a changed file is read anew.
    const FileIdentity identity(status.st_dev, status.st_ino, size, status.st_mtim.tv_sec,
                                status.st_mtim.tv_nsec);
    const auto known = fByFile.find(identity);
    if (known != fByFile.end()) {
        ::close(fd);
        data = known->second;
        return LinkRead::kRead;
    }
    const std::uint64_t held = fSpool->size();
    // The limit covers the whole spool. Testing held first keeps the unsigned subtraction from
    // wrapping: with limit 100 and held 70, a size of 40 exceeds the remaining 30.
    if (held > limit || size > limit - held || size > fSpool->room()) {
        ::close(fd);
        return LinkRead::kRefused;
    }
    // A file that grows while it is copied gives only what it said; one that shrinks, or
    // cannot be read, is as good as missing.
    const std::int64_t offset = fSpool->append(fd, size);
    ::close(fd);
    if (offset < 0)
        return LinkRead::kMissing;
    data = EmbeddedData(fSpool, static_cast<std::uint64_t>(offset), size);
    fByFile.emplace(identity, data);
    return LinkRead::kRead;
}

std::string LinkOutsideFolder(const std::string& folder, const std::string& link) {
    // A link that does not begin with the folder's text is returned as written. Otherwise its real
    // path is given, or the lexical one if it cannot be resolved: "/art/../x.png" then yields
    // "/x.png".
    if (link.compare(0, folder.size(), folder) != 0)
        return link;
    const std::string real = Resolved(link);
    return real.empty() ? LexicalPath(link) : real;
}

} // namespace draftel
