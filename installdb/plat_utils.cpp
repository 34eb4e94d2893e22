// Paths, existence tests, folders and their owner and permissions.
#include "plat_utils.h"

#include "support/TrustedPath.h"
#include "system/AppSupportFolder.h"

#include <cerrno>
#include <fcntl.h>
#include <libgen.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t kDbOwner = 0;
constexpr gid_t kDbGroup = 80;
constexpr mode_t kFolderMode = 0755;
constexpr mode_t kSharedFolderMode = 01777;
constexpr mode_t kFileMode = 0644;
constexpr mode_t kSharedFileMode = 0666;

bool ownStatus(const std::string& path, struct stat& status) {
    return lstat(path.c_str(), &status) == 0;
}

// isFolder tells whether `path` opens as a folder the way orvex::sys::openFolder opens one: a
// link on the way, or at the name, counts only where nobody else can have planted it, so a
// folder another user points a link at is never taken for a database folder.
bool isFolder(const std::string& path) {
    return orvex::sys::UniqueFd(orvex::sys::openFolder(path)).get() >= 0;
}

// posixPart applies basename or dirname to a private copy, as both may change their argument.
std::string posixPart(const std::string& path, char* (*part)(char*)) {
    std::vector<char> copy(path.begin(), path.end());
    copy.push_back('\0');
    return part(copy.data());
}

// setAccess gives the open folder or file `fd` (whose status is `status`) the owner and group
// of the installer's databases, when the caller is the super-user, and their mode.
void setAccess(int fd, const struct stat& status, bool shared) {
    if (geteuid() == 0 && (status.st_uid != kDbOwner || status.st_gid != kDbGroup))
        (void)fchown(fd, kDbOwner, kDbGroup);
    mode_t mode = S_ISDIR(status.st_mode) ? (shared ? kSharedFolderMode : kFolderMode)
                                          : (shared ? kSharedFileMode : kFileMode);
    (void)fchmod(fd, mode);
}

} // namespace

bool capsiDbPath(std::string& out) {
    std::string folder;
    if (!orvex::sys::findLocalAppSupportFolder(folder))
        return false;
    out = folder + "/Orvex";
    return true;
}

bool capsiPathAppend(const std::string& first, const std::string& second, std::string& out) {
    if (first.size() + second.size() > kCapsiPathLimit)
        return false;
    out = first;
    if (second.empty())
        return true;
    size_t start = second.find_first_not_of('/');
    if (out.empty() || out.back() != '/')
        out += '/';
    if (start != std::string::npos)
        out.append(second, start, std::string::npos);
    return true;
}

bool capsiPathBasename(const std::string& path, std::string& out) {
    out = posixPart(path, basename);
    return true;
}

bool capsiPathParent(const std::string& path, std::string& out) {
    out = posixPart(path, dirname);
    return true;
}

bool capsiPathExists(const std::string& path) {
    struct stat status;
    return ownStatus(path, status);
}

bool capsiFileExists(const std::string& path) {
    struct stat status;
    return ownStatus(path, status) && S_ISREG(status.st_mode);
}

bool capsiDirectoryExists(const std::string& path) {
    struct stat status;
    return ownStatus(path, status) && S_ISDIR(status.st_mode);
}

time_t capsiGetFileModTime(const std::string& path) {
    struct stat status;
    return ownStatus(path, status) ? status.st_mtime : 0;
}

int capsiCreateDirectory(const std::string& path) {
    if (geteuid() != 0)
        return kCapsiAccessDenied;
    // The folder is made in its parent, opened once as openFolder does: a link that another
    // user planted on the way would let the super-user make folders wherever it points.
    std::string parent, name;
    capsiPathParent(path, parent);
    capsiPathBasename(path, name);
    orvex::sys::UniqueFd folder(orvex::sys::openFolder(parent));
    int made = -1;
    int error = errno;
    if (folder.get() >= 0) {
        mode_t previous = umask(002);
        made = mkdirat(folder.get(), name.c_str(), 0777);
        error = errno;
        umask(previous);
    }
    if (made == 0)
        return kCapsiOK;
    switch (error) {
    case EEXIST:
        return isFolder(path) ? kCapsiOK : kCapsiFileError;
    case ENAMETOOLONG:
        return kCapsiBadArgument;
    case EACCES:
    case EPERM:
        return kCapsiAccessDenied;
    default:
        return kCapsiFileError;
    }
}

int capsiCreatePath(const std::string& path) {
    if (capsiPathExists(path))
        return isFolder(path) ? kCapsiOK : kCapsiFileError;
    std::string parent;
    if (!capsiPathParent(path, parent) || parent.empty())
        return kCapsiFileError;
    if (parent != path) {
        int made = capsiCreatePath(parent);
        if (made != kCapsiOK)
            return made;
    }
    return capsiCreateDirectory(path);
}

int capsiSetDBMod(const std::string& path) {
    struct stat status;
    orvex::sys::UniqueFd file(openRegularFile(path, status));
    return file.get() >= 0 ? fchmod(file.get(), kFileMode) : -1;
}

int capsiSetDbAccess(const std::string& folder, const std::string& name, bool shared) {
    // Owner and modes are set on descriptors, never by path: the shared cache lies in a folder
    // that every user can write, where a name checked a moment ago may be a link by now.
    orvex::sys::UniqueFd dir(orvex::sys::openFolder(folder));
    struct stat status;
    if (dir.get() < 0 || fstat(dir.get(), &status) != 0)
        return kCapsiOK;
    setAccess(dir.get(), status, shared);
    std::string file;
    if (!capsiPathAppend(folder, name, file))
        return kCapsiOK; // a name too long to join names no database file
    orvex::sys::UniqueFd item(
        openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    // A file that has other names too (a hard link made to someone else's file) is left alone.
    if (item.get() >= 0 && fstat(item.get(), &status) == 0 &&
        (S_ISDIR(status.st_mode) || (S_ISREG(status.st_mode) && status.st_nlink == 1)))
        setAccess(item.get(), status, shared);
    return kCapsiOK;
}

void capsiFlushFileBuffers(const std::string&) {}

int openRegularFile(const std::string& path, struct stat& status) {
    std::string parent, name;
    capsiPathParent(path, parent);
    capsiPathBasename(path, name);
    orvex::sys::UniqueFd folder(orvex::sys::openFolder(parent));
    if (folder.get() < 0)
        return -1;
    int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (!orvex::sys::trustedFolder(folder.get()))
        flags |= O_NOFOLLOW;
    orvex::sys::UniqueFd file(openat(folder.get(), name.c_str(), flags));
    if (file.get() < 0 || fstat(file.get(), &status) != 0)
        return -1;
    if (!S_ISREG(status.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    // Only the open waits for nothing; the reads that follow are ordinary ones.
    if (fcntl(file.get(), F_SETFL, fcntl(file.get(), F_GETFL) & ~O_NONBLOCK) != 0)
        return -1;
    return file.release();
}

FILE* openFile(const std::string& path) {
    struct stat status;
    orvex::sys::UniqueFd file(openRegularFile(path, status));
    if (file.get() < 0)
        return nullptr;
    FILE* stream = fdopen(file.get(), "rb");
    if (stream)
        file.release();
    return stream;
}
