#include "ExtractFolder.h"

#include "support/TrustedPath.h"

#include <pkglib/PkgExtractor.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace pkg {
namespace zip {

namespace {

const int kFileFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

// kTemporaryTries is how often a temporary name is tried before giving up: names are unique to
// the process, so only names someone else put there first are skipped.
const int kTemporaryTries = 100;

std::atomic<std::uint32_t> sTemporaryCounter{0};
const unsigned long sProcess = static_cast<unsigned long>(::getpid());
// sSalt makes this process's names unguessable, so that no entry of a package can be named like
// a file the run keeps aside or is writing, and take its place.
const std::uint64_t sSalt = []() -> std::uint64_t {
    try {
        std::random_device device;
        return (static_cast<std::uint64_t>(device()) << 32) ^ device();
    } catch (const std::exception&) {
        return static_cast<std::uint64_t>(std::time(nullptr)) * 2654435761u ^ sProcess;
    }
}();

// temporaryName makes a fresh hidden name in `name`.
void temporaryName(HiddenName& name) {
    name.fNumber = sTemporaryCounter.fetch_add(1);
    hiddenName(name.fNumber, name.fName);
}

[[noreturn]] void systemFailure(const std::string& what, int error) {
    throw PkgExtractException(PkgExtract_System, PkgErr_Unknown, "",
                              what + ": " + std::strerror(error));
}

void closeQuietly(int fd) {
    if (fd >= 0)
        ::close(fd);
}

// failedWalk fails for the folder `path` that the walk could not open with `error`, which is
// ELOOP for a link (links are never followed here) and ENOTDIR for something else.
[[noreturn]] void failedWalk(int error, const std::string& path) {
    if (error == ELOOP)
        throw PkgExtractException(PkgExtract_Unsafe, PkgErr_Unknown, "",
                                  path + " is a link, and links are never followed");
    if (error == ENOTDIR)
        throw PkgExtractException(PkgExtract_Unsafe, PkgErr_Unknown, "", path + " is not a folder");
    systemFailure("cannot open the folder " + path, error);
}

// openSegment opens the folder `name` in `dirFd` (the trusted walk, links never followed); with
// `made` set it makes it when missing and marks `path` made there. It returns -1 for a missing
// folder that is not to be made.
int openSegment(int dirFd, const std::string& name, const std::string& path, FolderTree* made) {
    orvex::sys::FolderMaker make;
    if (made != nullptr)
        make = [made, &path](int parent, const std::string& leaf, const std::string&) {
            // Only the folders the plan counted are made, so that every one is remembered.
            const FolderTree::Id id = made->find(path);
            if (id == FolderTree::kNone)
                systemFailure("the folder " + path + " is not one the extraction planned", EINVAL);
            if (::mkdirat(parent, leaf.c_str(), 0777) == 0)
                made->markMade(id);
            else if (errno != EEXIST) // another thread may have made it meanwhile
                systemFailure("cannot make the folder " + path, errno);
            return true;
        };
    std::string walked;
    const int fd =
        orvex::sys::openFolderBelow(dirFd, name, orvex::sys::LinkRule::kNever, make, walked);
    if (fd < 0 && (errno != ENOENT || made != nullptr))
        failedWalk(errno, path);
    return fd;
}

// walk opens the folder `path` below `rootFd` (the trusted walk, links never followed); -1 when
// a segment does not exist.
int walk(int rootFd, const std::string& path) {
    std::string walked;
    const int fd =
        orvex::sys::openFolderBelow(rootFd, path, orvex::sys::LinkRule::kNever, nullptr, walked);
    if (fd < 0 && errno != ENOENT)
        failedWalk(errno, walked);
    return fd;
}

} // namespace

// A hidden name is ".pkx" + the process ID + "." + its running number + "." + the salt in hex:
// hidden, and unique among this process's names, so that only what others put there first is
// ever in the way.
void hiddenName(std::uint32_t number, std::string& name) {
    char digits[72];
    char* end = digits + sizeof digits;
    char* p = end;
    for (std::uint64_t n = sSalt, i = 0; i < 16; ++i, n >>= 4)
        *--p = "0123456789abcdef"[n & 15];
    *--p = '.';
    for (std::uint32_t n = number;; n /= 10) {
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
    return walk(fFd, path);
}

void ExtractFolder::removeMade(const std::vector<std::uint32_t>& files,
                               const std::vector<KeptAside>& replaced, const FolderTree& folders,
                               const EntryPath& pathOf) const {
    // A folder's id is larger than its parent's: going up through the ids opens each folder
    // before its children are reached, going down removes each after its children.
    const FolderTree::Id last = static_cast<FolderTree::Id>(folders.size());
    for (FolderTree::Id id = FolderTree::kRoot + 1; id <= last; ++id)
        if (folders.isMade(id))
            changeMode(folders.path(id), 0700, true);
    // The old item takes its name back in one step, replacing the new file.
    std::string aside;
    for (const KeptAside& kept : replaced) {
        const std::string& path = pathOf(kept.fEntry);
        const std::string::size_type slash = path.rfind('/');
        const int dir = reach(slash == std::string::npos ? "" : path.substr(0, slash));
        if (dir < 0)
            continue;
        hiddenName(kept.fAside, aside);
        ::renameat(dir, aside.c_str(), dir,
                   path.c_str() + (slash == std::string::npos ? 0 : slash + 1));
        ::close(dir);
    }
    for (const std::uint32_t entry : files)
        removeOne(pathOf(entry), 0);
    for (FolderTree::Id id = last; id != FolderTree::kRoot; --id)
        if (folders.isMade(id))
            removeOne(folders.path(id), AT_REMOVEDIR);
}

void ExtractFolder::dropAsides(const std::vector<KeptAside>& replaced,
                               const EntryPath& pathOf) const {
    std::string aside, besideIt;
    for (const KeptAside& kept : replaced) {
        const std::string& path = pathOf(kept.fEntry);
        hiddenName(kept.fAside, aside);
        const std::string::size_type slash = path.rfind('/');
        if (slash == std::string::npos) {
            removeOne(aside, 0);
            continue;
        }
        besideIt.assign(path, 0, slash + 1);
        besideIt += aside;
        removeOne(besideIt, 0);
    }
}

int ExtractFolder::reach(const std::string& path) const {
    try {
        return openBelow(path);
    } catch (const PkgExtractException&) {
        return -1; // no longer a folder of ours: nothing of ours to change there
    }
}

void ExtractFolder::removeOne(const std::string& path, int flags) const {
    const std::string::size_type slash = path.rfind('/');
    const int dir = reach(slash == std::string::npos ? "" : path.substr(0, slash));
    if (dir < 0)
        return;
    ::unlinkat(dir, path.c_str() + (slash == std::string::npos ? 0 : slash + 1), flags);
    ::close(dir);
}

void ExtractFolder::changeMode(const std::string& path, std::uint32_t mode, bool onlyAdding) const {
    const std::string::size_type slash = path.rfind('/');
    if (path.empty())
        return;
    const int dir = reach(slash == std::string::npos ? "" : path.substr(0, slash));
    if (dir < 0)
        return;
    const char* leaf = path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
    const int fd = ::openat(dir, leaf, orvex::sys::kFolderOpenFlags);
    struct stat st;
    if (fd >= 0) {
        if (::fstat(fd, &st) == 0) {
            const mode_t bits =
                static_cast<mode_t>(onlyAdding ? (st.st_mode & 07777) | mode : mode);
            if (bits != (st.st_mode & 07777))
                ::fchmod(fd, bits);
        }
        ::close(fd);
    } else if (errno == EACCES && ::fstatat(dir, leaf, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
               S_ISDIR(st.st_mode)) {
        // A folder the caller may not read is still the caller's to change (and only the
        // caller's: without the right to read it, the caller is not the superuser); the link
        // rule holds by the flag.
        const mode_t bits = static_cast<mode_t>(onlyAdding ? (st.st_mode & 07777) | mode : mode);
        ::fchmodat(dir, leaf, bits, AT_SYMLINK_NOFOLLOW);
    }
    ::close(dir);
}

std::uint32_t ExtractFolder::setFolderAttributes(const std::string& path, std::time_t when,
                                                 std::uint32_t mode) const {
    if (path.empty())
        return 0;
    const int fd = openBelow(path);
    if (fd < 0)
        return 0;
    int failed = 0;
    struct stat st;
    std::uint32_t before = 0;
    if (::fstat(fd, &st) == 0)
        before = st.st_mode & 07777;
    else
        failed = errno;
    if (failed == 0 && when != static_cast<std::time_t>(-1)) {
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
    return before;
}

void ExtractFolder::checkChangeable(const std::string& path) const {
    if (path.empty() || ::geteuid() == 0)
        return;
    const int fd = openBelow(path);
    if (fd < 0)
        return;
    struct stat st;
    const bool foreign = ::fstat(fd, &st) == 0 && st.st_uid != ::geteuid();
    ::close(fd);
    if (foreign)
        systemFailure("cannot set the time or mode of " + path, EPERM);
}

void ExtractFolder::restoreModes(
    const std::vector<std::pair<std::string, std::uint32_t>>& changed) const {
    for (auto folder = changed.rbegin(); folder != changed.rend(); ++folder)
        changeMode(folder->first, folder->second, false);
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

int FolderCursor::createFile(int dirFd, const char* leaf, std::uint32_t mode, HiddenName* temporary,
                             HiddenName& aside) {
    aside.clear();
    const mode_t bits = static_cast<mode_t>(mode != 0 ? mode : 0666);
    if (temporary != nullptr) {
        for (int attempt = 0; attempt < kTemporaryTries; ++attempt) {
            temporaryName(*temporary);
            const int fd = ::openat(dirFd, temporary->fName.c_str(), kFileFlags, bits);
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
        // What stands there is moved aside, not written through: a link stays pointing where it
        // pointed, a hard link keeps its other name's content, and a failed run puts it back. A
        // folder is not moved.
        struct stat st;
        if (::fstatat(dirFd, leaf, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
            systemFailure("cannot create the file", EISDIR);
        moveAside(dirFd, leaf, aside);
    }
}

bool FolderCursor::placeNewFile(int dirFd, const std::string& temporary, const char* leaf) {
    if (::renameat2(dirFd, temporary.c_str(), dirFd, leaf, RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        systemFailure("cannot rename the file into place", errno);
    if (::linkat(dirFd, temporary.c_str(), dirFd, leaf, 0) != 0) {
        if (errno == EEXIST)
            return false;
        systemFailure("cannot rename the file into place", errno);
    }
    ::unlinkat(dirFd, temporary.c_str(), 0);
    return true;
}

void FolderCursor::placeFile(int dirFd, const HiddenName& temporary, const char* leaf,
                             HiddenName& aside) {
    aside.clear();
    const char* name = temporary.fName.c_str();
    for (int attempt = 0; attempt < kTemporaryTries; ++attempt) {
        if (::renameat2(dirFd, name, dirFd, leaf, RENAME_NOREPLACE) == 0)
            return; // nothing was there
        if (errno == EEXIST) {
            if (::renameat2(dirFd, name, dirFd, leaf, RENAME_EXCHANGE) == 0) {
                struct stat st;
                if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
                    ::renameat2(dirFd, name, dirFd, leaf, RENAME_EXCHANGE); // the folder goes back
                    systemFailure("cannot rename the file into place", EISDIR);
                }
                aside = temporary;
                return;
            }
            if (errno == ENOENT)
                continue; // gone meanwhile
        }
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
            systemFailure("cannot rename the file into place", errno);
        // A file system that cannot swap: the old item moves aside first, then the new file
        // takes its name.
        struct stat st;
        if (::fstatat(dirFd, leaf, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISDIR(st.st_mode))
                systemFailure("cannot rename the file into place", EISDIR);
            moveAside(dirFd, leaf, aside);
        }
        if (::renameat(dirFd, name, dirFd, leaf) != 0) {
            const int error = errno;
            if (!aside.empty())
                ::renameat(dirFd, aside.fName.c_str(), dirFd, leaf);
            aside.clear();
            systemFailure("cannot rename the file into place", error);
        }
        return;
    }
    systemFailure("cannot rename the file into place", EEXIST);
}

void FolderCursor::moveAside(int dirFd, const char* leaf, HiddenName& aside) {
    for (int attempt = 0; attempt < kTemporaryTries; ++attempt) {
        temporaryName(aside);
        int moved = ::renameat2(dirFd, leaf, dirFd, aside.fName.c_str(), RENAME_NOREPLACE);
        if (moved != 0 && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)) {
            struct stat st;
            if (::fstatat(dirFd, aside.fName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
                continue; // someone else's, kept as it is
            moved = ::renameat(dirFd, leaf, dirFd, aside.fName.c_str());
        }
        if (moved == 0)
            return;
        const int error = errno;
        aside.clear();
        if (error == ENOENT)
            return; // gone meanwhile: nothing to keep
        if (error != EEXIST)
            systemFailure("cannot move aside the file there", error);
    }
    aside.clear();
    systemFailure("cannot move aside the file there", EEXIST);
}

} // namespace zip
} // namespace pkg
