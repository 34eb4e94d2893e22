/*
 * Turns a folder path into an open descriptor by opening each component relative to the folder
 * before it. openFolder picks the link rule and an optional maker, openFolderBelow resets the link
 * count and the walked path, and walk does the loop, calling itself for the text of a link it
 * follows. Failures travel up as -1 with the reason in errno, so code on a failure path has to
 * preserve errno.
 */
#include "TrustedPath.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orvex::sys {
namespace {

// kMaxLinks bounds the links followed in one resolution, as the kernel does (a loop of links
// ends with ELOOP).
constexpr int kMaxLinks = 40;

FileStepProbe& probeSlot() {
    static FileStepProbe sProbe;
    return sProbe;
}

// "/a//./b/" gives "a" and "b". A ".." is kept and later opened like any other name.
std::vector<std::string> componentsOf(const std::string& path) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    while (start <= path.size()) {
        std::string::size_type slash = path.find('/', start);
        if (slash == std::string::npos)
            slash = path.size();
        std::string part = path.substr(start, slash - start);
        if (!part.empty() && part != ".")
            parts.push_back(part);
        start = slash + 1;
    }
    return parts;
}

// walk opens `path` relative to the folder `base`; `links` counts the links followed so far.
int walk(int base, const std::string& path, LinkRule rule, const FolderMaker& make, int& links,
         std::string& walked) {
    const bool absolute = !path.empty() && path[0] == '/';
    // Opening "." gives this walk a descriptor of its own to close, so `base` stays open for the
    // caller.
    UniqueFd current(absolute ? open("/", kFolderOpenFlags) : openat(base, ".", kFolderOpenFlags));
    if (current.get() < 0)
        return -1;
    if (absolute)
        walked = "/";
    for (const std::string& part : componentsOf(path)) {
        if (!walked.empty() && walked.back() != '/')
            walked += '/';
        // Added before the open, so that on failure `walked` already names the component that
        // failed.
        walked += part;
        int next = openChildFolder(current.get(), part);
        if (next < 0 && errno == ENOENT && make) {
            if (!make(current.get(), part, walked))
                return -1;
            // If the name turns out to be a link by now, this open reports ELOOP and the link rule
            // below still applies.
            next = openChildFolder(current.get(), part);
        }
        if (next < 0 && errno == ELOOP && rule == LinkRule::kInTrustedFolders) {
            std::string target;
            // The 40th link is still followed and the 41st is refused; a link that cannot be read
            // also ends as ELOOP.
            if (!trustedFolder(current.get()) || ++links > kMaxLinks ||
                !readLinkAt(current.get(), part, target)) {
                errno = ELOOP;
                return -1;
            }
            // The target's own path goes to `inner`, so `walked` keeps the caller's spelling: a
            // failure inside the link reports the path up to the link.
            std::string inner;
            next = walk(current.get(), target, rule, make, links, inner);
        }
        if (next < 0)
            return -1;
        current.reset(next);
    }
    return current.release();
}

} // namespace

bool readLinkAt(int folder, const std::string& name, std::string& target) {
    std::string buffer(256, '\0');
    for (;;) {
        ssize_t got = readlinkat(folder, name.c_str(), &buffer[0], buffer.size());
        if (got < 0)
            return false;
        // readlinkat cuts long text silently, so a completely filled buffer may be incomplete: a
        // 256-byte target is read again with 512.
        if (static_cast<size_t>(got) < buffer.size()) {
            buffer.resize(static_cast<size_t>(got));
            target = buffer;
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other)
        reset(other.release());
    return *this;
}

int UniqueFd::release() {
    int fd = fFd;
    fFd = -1;
    return fd;
}

void UniqueFd::reset(int fd) {
    if (fFd >= 0)
        close(fFd);
    fFd = fd;
}

bool trustedFolder(int fd) {
    struct stat st;
    // A root-owned folder of mode 0755 passes; 0775 fails, and so does 1777, since the sticky bit
    // is not considered. A failed fstat counts as untrusted.
    return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) &&
           (st.st_uid == 0 || st.st_uid == geteuid()) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

int openChildFolder(int folder, const std::string& name) {
    const int fd = openat(folder, name.c_str(), kFolderOpenFlags);
    // O_NOFOLLOW with O_DIRECTORY reports a link as ELOOP or as ENOTDIR.
    if (fd < 0 && (errno == ELOOP || errno == ENOTDIR)) {
        struct stat st;
        // This second look only chooses the errno; the result stays -1 whatever it finds.
        if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return -1;
        errno = S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR;
    }
    return fd;
}

int openFolderBelow(int base, const std::string& path, LinkRule links, const FolderMaker& make,
                    std::string& walked) {
    int followed = 0;
    walked.clear();
    return walk(base, path, links, make, followed, walked);
}

int openFolder(const std::string& path, int createMode, std::string* failedPrefix) {
    std::string walked;
    FolderMaker make;
    if (createMode >= 0)
        make = [createMode](int parent, const std::string& name, const std::string& made) {
            // EEXIST counts as success because another process may have made the folder first; the
            // open that follows decides whether it is usable.
            if (mkdirat(parent, name.c_str(), static_cast<mode_t>(createMode)) != 0 &&
                errno != EEXIST)
                return false;
            fileStep(FileStep::kCreatedFolder, made);
            return true;
        };
    int fd = -1;
    // openFolderBelow would open the working folder for an empty path, so it is refused here.
    if (path.empty())
        errno = ENOENT;
    else
        fd = openFolderBelow(AT_FDCWD, path, LinkRule::kInTrustedFolders, make, walked);
    if (fd < 0 && failedPrefix) {
        // Assigning the string may allocate and change errno.
        const int saved = errno;
        *failedPrefix = walked;
        errno = saved;
    }
    return fd;
}

void setFileStepProbe(FileStepProbe probe) {
    probeSlot() = std::move(probe);
}

void fileStep(FileStep step, const std::string& path) {
    // Calling an empty std::function would throw std::bad_function_call.
    if (probeSlot())
        probeSlot()(step, path);
}

} // namespace orvex::sys
