#include "FileManager.h"

#include "support/TrustedPath.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Every operation opens the folder that holds its item once (openFolder) and then works below
// it with *at calls on descriptors: a folder is opened with O_NOFOLLOW|O_DIRECTORY before its
// contents are touched, files are created with O_EXCL|O_NOFOLLOW and modes set with fchmod. A
// symbolic link met where a folder or a file was expected is never followed.

namespace orvex::sys {
namespace {

std::string baseName(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    std::string::size_type slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string parentPath(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    std::string::size_type slash = p.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : p.substr(0, slash);
}

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// Item is one name in an open folder, with its full path for messages and probes.
struct Item {
    int folder;
    std::string name;
    std::string path;

    Item child(int fd, const std::string& childName) const {
        return {fd, childName, path + "/" + childName};
    }
};

// openHolder opens the folder that holds `path` and names the item in it; -1 with errno set
// when the folder cannot be opened or the path names no item of its own ("/", "." or "..").
int openHolder(const std::string& path, std::string& name) {
    name = baseName(path);
    if (name.empty() || name == "/" || name == "." || name == "..") {
        errno = EINVAL;
        return -1;
    }
    return openFolder(parentPath(path));
}

// readNames lists the open folder `fd` without "." and ".."; false with errno set when it
// cannot be read. The descriptor stays open and its own.
bool readNames(int fd, std::vector<std::string>& names) {
    int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return false;
    DIR* dir = fdopendir(copy);
    if (!dir) {
        close(copy);
        return false;
    }
    // The copy shares its position with `fd`, which an earlier listing may have left at the end.
    rewinddir(dir);
    errno = 0;
    while (struct dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
        errno = 0;
    }
    int readError = errno;
    closedir(dir);
    errno = readError;
    return readError == 0;
}

// removeTree deletes one item; on failure `failedItem` names what could not be removed.
bool removeTree(const Item& item, std::string& failedItem) {
    struct stat st;
    if (fstatat(item.folder, item.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        failedItem = item.path;
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        fileStep(FileStep::kOpenFolder, item.path);
        UniqueFd folder(openat(item.folder, item.name.c_str(), kFolderOpenFlags));
        if (folder.get() >= 0) {
            std::vector<std::string> names;
            if (!readNames(folder.get(), names)) {
                failedItem = item.path;
                return false;
            }
            for (const std::string& name : names) {
                if (!removeTree(item.child(folder.get(), name), failedItem))
                    return false;
            }
            if (unlinkat(item.folder, item.name.c_str(), AT_REMOVEDIR) != 0) {
                failedItem = item.path;
                return false;
            }
            return true;
        }
        // No longer a folder (a link or a file took its place): it is removed as what it is.
        if (errno != ELOOP && errno != ENOTDIR) {
            failedItem = item.path;
            return false;
        }
    }
    if (unlinkat(item.folder, item.name.c_str(), 0) != 0) {
        failedItem = item.path;
        return false;
    }
    return true;
}

// Copier copies one tree and remembers the first failure as (item, errno).
struct Copier {
    std::string failedItem;
    int failure = 0;

    bool fail(const std::string& item) {
        failedItem = item;
        failure = errno ? errno : EIO;
        return false;
    }

    bool copyData(int in, int out, const Item& source, const Item& target) {
        char buffer[64 * 1024];
        for (;;) {
            ssize_t got = read(in, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return fail(source.path);
            if (got == 0)
                return true;
            for (ssize_t done = 0; done < got;) {
                ssize_t put = write(out, buffer + done, static_cast<size_t>(got - done));
                if (put < 0 && errno == EINTR)
                    continue;
                if (put < 0)
                    return fail(target.path);
                done += put;
            }
        }
    }

    bool copyFile(const Item& source, const Item& target) {
        fileStep(FileStep::kOpenFile, source.path);
        UniqueFd in(openat(source.folder, source.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st;
        if (in.get() < 0 || fstat(in.get(), &st) != 0)
            return fail(source.path);
        if (!S_ISREG(st.st_mode)) {
            errno = ENOTSUP;
            return fail(source.path);
        }
        UniqueFd out(openat(target.folder, target.name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (out.get() < 0)
            return fail(target.path);
        if (!copyData(in.get(), out.get(), source, target))
            return false;
        if (fchmod(out.get(), (st.st_mode & 07777) | S_IWUSR) != 0)
            return fail(target.path);
        if (close(out.release()) != 0)
            return fail(target.path);
        return true;
    }

    bool copyLink(const Item& source, const Item& target) {
        std::string link;
        if (!readLinkAt(source.folder, source.name, link))
            return fail(source.path);
        if (symlinkat(link.c_str(), target.folder, target.name.c_str()) != 0)
            return fail(target.path);
        return true;
    }

    bool copyFolder(const Item& source, const Item& target, const struct stat& st) {
        if (mkdirat(target.folder, target.name.c_str(), 0700) != 0)
            return fail(target.path);
        fileStep(FileStep::kCreatedFolder, target.path);
        UniqueFd out(openat(target.folder, target.name.c_str(), kFolderOpenFlags));
        struct stat made;
        if (out.get() < 0 || fstat(out.get(), &made) != 0)
            return fail(target.path);
        // Whatever took the place of the folder just made is not ours to fill.
        if (made.st_uid != geteuid()) {
            errno = EPERM;
            return fail(target.path);
        }
        fileStep(FileStep::kOpenFolder, source.path);
        UniqueFd in(openat(source.folder, source.name.c_str(), kFolderOpenFlags));
        std::vector<std::string> names;
        if (in.get() < 0 || !readNames(in.get(), names))
            return fail(source.path);
        for (const std::string& name : names) {
            if (!copy(source.child(in.get(), name), target.child(out.get(), name)))
                return false;
        }
        if (fchmod(out.get(), (st.st_mode & 07777) | S_IRWXU) != 0)
            return fail(target.path);
        return true;
    }

    bool copy(const Item& source, const Item& target) {
        struct stat st;
        if (fstatat(source.folder, source.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return fail(source.path);
        if (S_ISLNK(st.st_mode))
            return copyLink(source, target);
        if (S_ISREG(st.st_mode))
            return copyFile(source, target);
        if (S_ISDIR(st.st_mode))
            return copyFolder(source, target, st);
        errno = ENOTSUP;
        return fail(source.path);
    }
};

// withWrite returns the permission bits of `mode` with write permission added for the owner
// (writable) or taken away from everyone.
mode_t withWrite(mode_t mode, bool writable) {
    mode &= 07777;
    return writable ? mode | S_IWUSR : mode & ~mode_t(0222);
}

// setWritableBelow changes every folder and file below the open folder `folder`, each through
// a descriptor opened without following a link and checked after it was opened.
void setWritableBelow(int folder, const std::string& path, bool writable) {
    std::vector<std::string> names;
    if (!readNames(folder, names))
        return;
    for (const std::string& name : names) {
        const std::string itemPath = path + "/" + name;
        struct stat seen, st;
        if (fstatat(folder, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(seen.st_mode)) {
            fileStep(FileStep::kOpenFolder, itemPath);
            UniqueFd sub(openat(folder, name.c_str(), kFolderOpenFlags));
            if (sub.get() < 0 || fstat(sub.get(), &st) != 0)
                continue;
            if (writable)
                (void)fchmod(sub.get(), withWrite(st.st_mode, true));
            setWritableBelow(sub.get(), itemPath, writable);
            if (!writable)
                (void)fchmod(sub.get(), withWrite(st.st_mode, false));
        } else if (S_ISREG(seen.st_mode)) {
            fileStep(FileStep::kOpenFile, itemPath);
            // Not blocking: whatever took the file's place is looked at before it is used.
            UniqueFd file(openat(folder, name.c_str(),
                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
            if (file.get() >= 0 && fstat(file.get(), &st) == 0 && S_ISREG(st.st_mode) &&
                st.st_nlink == 1)
                (void)fchmod(file.get(), withWrite(st.st_mode, writable));
        }
    }
}

std::string alreadyExists(const std::string& what, const std::string& where) {
    return what + " couldn't be copied to " + where +
           " because an item with the same name already exists.";
}

} // namespace

bool copyItem(const std::string& source, const std::string& target, std::string& error) {
    const std::string what = quoted(baseName(source));
    const std::string where = quoted(baseName(parentPath(target)));
    std::string targetName, sourceName;
    UniqueFd targetFolder(openHolder(target, targetName));
    const int targetFailure = errno;
    struct stat st;
    if (targetFolder.get() >= 0 &&
        fstatat(targetFolder.get(), targetName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        error = alreadyExists(what, where);
        return false;
    }
    UniqueFd sourceFolder(openHolder(source, sourceName));
    if (sourceFolder.get() < 0 ||
        fstatat(sourceFolder.get(), sourceName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        error = "The file " + what + " couldn't be copied because there is no such file.";
        return false;
    }
    Copier copier;
    if (targetFolder.get() < 0) {
        copier.failedItem = target;
        copier.failure = targetFailure;
    } else if (copier.copy({sourceFolder.get(), sourceName, source},
                           {targetFolder.get(), targetName, target})) {
        return true;
    }
    if (copier.failure == EEXIST && copier.failedItem == target) {
        error = alreadyExists(what, where);
        return false;
    }
    // The target did not exist before, so what is there now is our partial copy, unless it was
    // exchanged meanwhile: only an item of our own is removed.
    if (targetFolder.get() >= 0 &&
        fstatat(targetFolder.get(), targetName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        st.st_uid == geteuid()) {
        std::string ignored;
        removeTree({targetFolder.get(), targetName, target}, ignored);
    }
    error = what + " couldn't be copied to " + where + " (" + copier.failedItem +
            "): " + std::strerror(copier.failure) + ".";
    return false;
}

bool removeItem(const std::string& path, std::string& error) {
    std::string name, failedItem = path;
    UniqueFd folder(openHolder(path, name));
    bool removed = folder.get() >= 0 && removeTree({folder.get(), name, path}, failedItem);
    if (removed)
        return true;
    const int failure = errno;
    if (failure == ENOENT && failedItem == path) {
        error = quoted(baseName(path)) + " couldn't be removed because there is no such file.";
    } else {
        error = quoted(baseName(path)) + " couldn't be removed (" + failedItem +
                "): " + std::strerror(failure) + ".";
    }
    return false;
}

bool removeEmptyFolder(const std::string& path, std::string& error) {
    std::string name;
    UniqueFd folder(openHolder(path, name));
    if (folder.get() >= 0 && unlinkat(folder.get(), name.c_str(), AT_REMOVEDIR) == 0)
        return true;
    error = "The folder " + quoted(baseName(path)) +
            " couldn't be removed: " + std::strerror(errno) + ".";
    return false;
}

bool createDirectoryChain(const std::string& path, std::string& error) {
    if (path.empty()) {
        error = "The folder \"\" couldn't be created: " + std::string(std::strerror(ENOENT)) + ".";
        return false;
    }
    std::string failedPrefix;
    UniqueFd folder(openFolder(path, 0755, &failedPrefix));
    if (folder.get() >= 0)
        return true;
    const int failure = errno;
    std::string walkedPath = failedPrefix;
    while (walkedPath.size() > 1 && walkedPath.back() == '/')
        walkedPath.pop_back();
    std::string wanted = path;
    while (wanted.size() > 1 && wanted.back() == '/')
        wanted.pop_back();
    if (failure == ENOTDIR && walkedPath == wanted) {
        error = "The folder " + quoted(baseName(path)) +
                " couldn't be created because a file with the same name already exists.";
    } else {
        // A file on the way stops the folder after it, as mkdir reports it.
        std::string failed = walkedPath;
        if (failure == ENOTDIR && wanted.size() > walkedPath.size()) {
            std::string::size_type next = wanted.find('/', walkedPath.size() + 1);
            failed = wanted.substr(0, next);
        }
        error = "The folder " + quoted(baseName(failed)) +
                " couldn't be created: " + std::strerror(failure) + ".";
    }
    return false;
}

bool listDirectory(const std::string& path, std::vector<std::string>& names, std::string& error) {
    names.clear();
    UniqueFd folder(openFolder(path));
    if (folder.get() >= 0 && readNames(folder.get(), names))
        return true;
    error = "The folder " + quoted(baseName(path)) +
            " couldn't be opened: " + std::strerror(errno) + ".";
    names.clear();
    return false;
}

bool listDirectoryAt(int folder, const std::string& path, std::vector<std::string>& names,
                     std::string& error) {
    names.clear();
    if (readNames(folder, names))
        return true;
    error = "The folder " + quoted(baseName(path)) +
            " couldn't be opened: " + std::strerror(errno) + ".";
    names.clear();
    return false;
}

bool clearFolderAt(int folder, const std::string& path, std::string& error) {
    std::vector<std::string> names;
    if (!listDirectoryAt(folder, path, names, error))
        return false;
    for (const std::string& name : names) {
        std::string failedItem;
        if (!removeTree({folder, name, path + "/" + name}, failedItem)) {
            error = quoted(name) + " couldn't be removed (" + failedItem +
                    "): " + std::strerror(errno) + ".";
            return false;
        }
    }
    return true;
}

void setTreeWritableAt(int folder, const std::string& path, bool writable) {
    setWritableBelow(folder, path, writable);
}

} // namespace orvex::sys
