#include "FileManager.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// readNames lists a folder without "." and ".."; false with errno set when it cannot be read.
bool readNames(const std::string& path, std::vector<std::string>& names) {
    DIR* dir = opendir(path.c_str());
    if (!dir)
        return false;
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

// Copier copies one tree and remembers the first failure as (item, errno).
struct Copier {
    std::string failedItem;
    int failure = 0;

    bool fail(const std::string& item) {
        failedItem = item;
        failure = errno ? errno : EIO;
        return false;
    }

    bool copyFile(const std::string& source, const std::string& target, mode_t mode) {
        int in = open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (in < 0)
            return fail(source);
        int out = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (out < 0) {
            int saved = errno;
            close(in);
            errno = saved;
            return fail(target);
        }
        char buffer[64 * 1024];
        bool ok = true;
        for (;;) {
            ssize_t got = read(in, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                ok = fail(source);
                break;
            }
            if (got == 0)
                break;
            for (ssize_t done = 0; done < got;) {
                ssize_t put = write(out, buffer + done, static_cast<size_t>(got - done));
                if (put < 0 && errno == EINTR)
                    continue;
                if (put < 0) {
                    ok = fail(target);
                    break;
                }
                done += put;
            }
            if (!ok)
                break;
        }
        if (ok && fchmod(out, (mode & 07777) | S_IWUSR) != 0)
            ok = fail(target);
        if (close(out) != 0 && ok)
            ok = fail(target);
        close(in);
        return ok;
    }

    bool copy(const std::string& source, const std::string& target) {
        struct stat st;
        if (lstat(source.c_str(), &st) != 0)
            return fail(source);
        if (S_ISLNK(st.st_mode)) {
            std::string link(static_cast<size_t>(st.st_size) + 1, '\0');
            ssize_t got = readlink(source.c_str(), &link[0], link.size());
            if (got < 0)
                return fail(source);
            link.resize(static_cast<size_t>(got));
            if (symlink(link.c_str(), target.c_str()) != 0)
                return fail(target);
            return true;
        }
        if (S_ISREG(st.st_mode))
            return copyFile(source, target, st.st_mode);
        if (!S_ISDIR(st.st_mode)) {
            errno = ENOTSUP;
            return fail(source);
        }
        if (mkdir(target.c_str(), 0700) != 0)
            return fail(target);
        std::vector<std::string> names;
        if (!readNames(source, names))
            return fail(source);
        for (const std::string& name : names) {
            if (!copy(source + "/" + name, target + "/" + name))
                return false;
        }
        if (chmod(target.c_str(), (st.st_mode & 07777) | S_IRWXU) != 0)
            return fail(target);
        return true;
    }
};

// removeTree deletes one item; on failure `failedItem` names what could not be removed.
bool removeTree(const std::string& path, std::string& failedItem) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        failedItem = path;
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        std::vector<std::string> names;
        if (!readNames(path, names)) {
            failedItem = path;
            return false;
        }
        for (const std::string& name : names) {
            if (!removeTree(path + "/" + name, failedItem))
                return false;
        }
        if (rmdir(path.c_str()) != 0) {
            failedItem = path;
            return false;
        }
        return true;
    }
    if (unlink(path.c_str()) != 0) {
        failedItem = path;
        return false;
    }
    return true;
}

} // namespace

bool copyItem(const std::string& source, const std::string& target, std::string& error) {
    const std::string what = quoted(baseName(source));
    const std::string where = quoted(baseName(parentPath(target)));
    struct stat st;
    if (lstat(target.c_str(), &st) == 0) {
        error = what + " couldn't be copied to " + where +
                " because an item with the same name already exists.";
        return false;
    }
    if (lstat(source.c_str(), &st) != 0) {
        error = "The file " + what + " couldn't be copied because there is no such file.";
        return false;
    }
    Copier copier;
    if (copier.copy(source, target))
        return true;
    // The target did not exist before, so whatever is there now is our partial copy.
    std::string ignored;
    if (copier.failure != EEXIST || copier.failedItem != target)
        removeTree(target, ignored);
    if (copier.failure == EEXIST && copier.failedItem == target) {
        error = what + " couldn't be copied to " + where +
                " because an item with the same name already exists.";
    } else {
        error = what + " couldn't be copied to " + where + " (" + copier.failedItem +
                "): " + std::strerror(copier.failure) + ".";
    }
    return false;
}

bool removeItem(const std::string& path, std::string& error) {
    std::string failedItem;
    if (removeTree(path, failedItem))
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

bool createDirectoryChain(const std::string& path, std::string& error) {
    if (path.empty()) {
        error = "The folder \"\" couldn't be created: " + std::string(std::strerror(ENOENT)) + ".";
        return false;
    }
    std::string::size_type pos = 0;
    for (;;) {
        pos = path.find('/', pos + 1);
        const std::string prefix = path.substr(0, pos);
        if (!prefix.empty() && mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) {
            error = "The folder " + quoted(baseName(prefix)) +
                    " couldn't be created: " + std::strerror(errno) + ".";
            return false;
        }
        if (pos == std::string::npos)
            break;
    }
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = "The folder " + quoted(baseName(path)) +
                " couldn't be created because a file with the same name already exists.";
        return false;
    }
    return true;
}

bool listDirectory(const std::string& path, std::vector<std::string>& names, std::string& error) {
    names.clear();
    if (readNames(path, names))
        return true;
    error = "The folder " + quoted(baseName(path)) +
            " couldn't be opened: " + std::strerror(errno) + ".";
    names.clear();
    return false;
}

} // namespace orvex::sys
