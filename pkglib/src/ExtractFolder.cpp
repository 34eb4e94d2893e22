#include "ExtractFolder.h"

#include <pkglib/PkgExtractor.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pkg {
namespace zip {

namespace {

const int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
const int kFileFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

// kTemporaryTries is how often a temporary name is tried before giving up: names are unique to
// the process, so only names someone else put there first are skipped.
const int kTemporaryTries = 100;

std::atomic<unsigned> sTemporaryCounter{0};
const unsigned long sProcess = static_cast<unsigned long>(::getpid());

// temporaryName makes ".pkx" + the process ID + "." + a running number, in `name` (hidden, and
// unique among this process's names: only what others put there first is ever in the way).
void temporaryName(std::string& name) {
    char digits[48];
    char* end = digits + sizeof digits;
    char* p = end;
    for (unsigned n = sTemporaryCounter.fetch_add(1);; n /= 10) {
        *--p = static_cast<char>('0' + n % 10);
        if (n < 10)
            break;
    }
    *--p = '.';
    for (unsigned long n = sProcess;; n /= 10) {
        *--p = static_cast<char>('0' + n % 10);
        if (n < 10)
            break;
    }
    name.assign(".pkx");
    name.append(p, end);
}

[[noreturn]] void systemFailure(const std::string& what, int error) {
    throw PkgExtractException(PkgExtract_System, PkgErr_Unknown, "",
                              what + ": " + std::strerror(error));
}

// notAFolder fails for the segment `name` of `dirFd` (the path `path`) that is no folder.
[[noreturn]] void notAFolder(int dirFd, const char* name, const std::string& path) {
    struct stat st;
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        throw PkgExtractException(PkgExtract_Unsafe, PkgErr_Unknown, "",
                                  path + " is a link, and links are never followed");
    throw PkgExtractException(PkgExtract_Unsafe, PkgErr_Unknown, "", path + " is not a folder");
}

void closeQuietly(int fd) {
    if (fd >= 0)
        ::close(fd);
}

// openSegment opens the folder `name` in `dirFd`; with `made` set it makes it when missing and
// marks `path` made there. It returns -1 for a missing folder that is not to be made.
int openSegment(int dirFd, const std::string& name, const std::string& path, FolderTree* made) {
    for (int attempt = 0;; ++attempt) {
        int fd = ::openat(dirFd, name.c_str(), kFolderFlags);
        if (fd >= 0)
            return fd;
        const int error = errno;
        if (error == ELOOP || error == ENOTDIR)
            notAFolder(dirFd, name.c_str(), path);
        if (error != ENOENT || made == nullptr) {
            if (error == ENOENT)
                return -1;
            systemFailure("cannot open the folder " + path, error);
        }
        if (attempt > 0)
            systemFailure("cannot open the folder " + path, error);
        // Only the folders the plan counted are made, so that every one is remembered.
        const FolderTree::Id id = made->find(path);
        if (id == FolderTree::kNone)
            systemFailure("the folder " + path + " is not one the extraction planned", EINVAL);
        if (::mkdirat(dirFd, name.c_str(), 0777) == 0)
            made->markMade(id);
        else if (errno != EEXIST) // another thread may have made it meanwhile
            systemFailure("cannot make the folder " + path, errno);
    }
}

// walk opens the folder `path` below `rootFd` one segment at a time; see openSegment.
int walk(int rootFd, const std::string& path, std::size_t length, FolderTree* made) {
    int fd = ::dup(rootFd);
    if (fd < 0)
        systemFailure("cannot open the folder", errno);
    std::size_t start = 0;
    while (start < length) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos || slash > length)
            slash = length;
        int next = -1;
        try {
            next = openSegment(fd, path.substr(start, slash - start), path.substr(0, slash), made);
        } catch (...) {
            ::close(fd);
            throw;
        }
        ::close(fd);
        if (next < 0)
            return -1;
        fd = next;
        start = slash + 1;
    }
    return fd;
}

} // namespace

ExtractFolder::ExtractFolder(const std::string& path) : fPath(path), fFd(-1) {
    // The folder itself is the caller's: a link naming it is followed like any path the caller
    // gives; only what lies below it is taken with care.
    fFd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fFd < 0)
        systemFailure("cannot open the folder " + path, errno);
}

ExtractFolder::~ExtractFolder() {
    closeQuietly(fFd);
}

int ExtractFolder::openBelow(const std::string& path) const {
    return walk(fFd, path, path.size(), nullptr);
}

void ExtractFolder::removeMade(const std::vector<std::string>& files,
                               const FolderTree& folders) const {
    for (const std::string& file : files)
        removeOne(file, 0);
    // A folder's id is larger than its parent's, so the last ids go first.
    for (FolderTree::Id id = static_cast<FolderTree::Id>(folders.size()); id != FolderTree::kRoot;
         --id)
        if (folders.isMade(id))
            removeOne(folders.path(id), AT_REMOVEDIR);
}

void ExtractFolder::removeOne(const std::string& path, int flags) const {
    const std::string::size_type slash = path.rfind('/');
    int dir = -1;
    try {
        dir = slash == std::string::npos ? ::dup(fFd) : openBelow(path.substr(0, slash));
    } catch (const PkgExtractException&) {
        return; // no longer a folder of ours: nothing of ours to remove there
    }
    if (dir < 0)
        return;
    ::unlinkat(dir, path.c_str() + (slash == std::string::npos ? 0 : slash + 1), flags);
    ::close(dir);
}

void ExtractFolder::setFolderAttributes(const std::string& path, std::time_t when,
                                        std::uint32_t mode) const {
    const int fd = openBelow(path);
    if (fd < 0)
        return;
    int failed = 0;
    if (when != static_cast<std::time_t>(-1)) {
        struct timespec times[2];
        times[0].tv_sec = when;
        times[0].tv_nsec = 0;
        times[1] = times[0];
        if (::futimens(fd, times) != 0)
            failed = errno;
    }
    if (failed == 0 && mode != 0 && ::fchmod(fd, static_cast<mode_t>(mode)) != 0)
        failed = errno;
    ::close(fd);
    if (failed != 0)
        systemFailure("cannot set the time or mode of " + path, failed);
}

FolderCursor::FolderCursor(const ExtractFolder& root, std::size_t capacity, FolderTree& made)
    : fRoot(root), fCapacity(capacity > 0 ? capacity : 1), fLastPath(1, '\0'), fLastFd(-1),
      fMade(made) {}

FolderCursor::~FolderCursor() {
    forget();
}

void FolderCursor::forget() {
    for (const auto& entry : fOpen)
        ::close(entry.second);
    fOpen.clear();
    fLastPath.assign(1, '\0');
    fLastFd = -1;
}

int FolderCursor::folder(const std::string& path, std::size_t length) {
    if (length == 0)
        return fRoot.descriptor();
    if (fLastFd >= 0 && fLastPath.size() == length && path.compare(0, length, fLastPath) == 0)
        return fLastFd;
    std::string key(path, 0, length);
    const auto known = fOpen.find(key);
    if (known != fOpen.end()) {
        fLastPath = key;
        return fLastFd = known->second;
    }
    if (fOpen.size() >= fCapacity)
        forget();
    // Start from the deepest folder on the way that is open already.
    int base = fRoot.descriptor();
    std::size_t start = 0;
    for (std::size_t slash = key.rfind('/'); slash != std::string::npos && slash > 0;
         slash = key.rfind('/', slash - 1)) {
        const auto ancestor = fOpen.find(key.substr(0, slash));
        if (ancestor != fOpen.end()) {
            base = ancestor->second;
            start = slash + 1;
            break;
        }
    }
    while (start < length) {
        std::size_t slash = key.find('/', start);
        if (slash == std::string::npos)
            slash = length;
        const int fd =
            openSegment(base, key.substr(start, slash - start), key.substr(0, slash), &fMade);
        fOpen.emplace(key.substr(0, slash), fd);
        base = fd;
        start = slash + 1;
    }
    fLastPath = key;
    return fLastFd = base;
}

int FolderCursor::createFile(int dirFd, const char* leaf, std::uint32_t mode,
                             std::string* temporary) {
    const mode_t bits = static_cast<mode_t>(mode != 0 ? mode : 0666);
    if (temporary != nullptr) {
        for (int attempt = 0; attempt < kTemporaryTries; ++attempt) {
            temporaryName(*temporary);
            const int fd = ::openat(dirFd, temporary->c_str(), kFileFlags, bits);
            if (fd >= 0)
                return fd;
            if (errno != EEXIST)
                systemFailure("cannot create a file", errno);
        }
        systemFailure("cannot create a file", EEXIST);
    }
    for (int attempt = 0;; ++attempt) {
        const int fd = ::openat(dirFd, leaf, kFileFlags, bits);
        if (fd >= 0)
            return fd;
        const int error = errno;
        if (error != EEXIST || attempt > 0)
            systemFailure("cannot create the file", error);
        // What stands there is removed, not written through: a link stays pointing where it
        // pointed, a hard link keeps its other name's content. A folder is not removed.
        struct stat st;
        if (::fstatat(dirFd, leaf, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
            systemFailure("cannot create the file", EISDIR);
        if (::unlinkat(dirFd, leaf, 0) != 0 && errno != ENOENT)
            systemFailure("cannot replace the file", errno);
    }
}

} // namespace zip
} // namespace pkg
