// PkgToolSources.cpp: expanding create's and add's operands into the entries to write.
#include "PkgToolSources.h"

#include "support/TrustedPath.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <iostream>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace pkgtool {

namespace {

// Folder identifies a folder, so that none is packed twice.
typedef std::pair<dev_t, ino_t> Folder;

// entryPath turns a local path into the entry name zip -r gives it: empty and "." segments
// dropped, ".." taking the segment before it away (or dropped at the start).
std::string entryPath(const std::string& path) {
    std::vector<std::string> segments;
    std::size_t from = 0;
    while (from <= path.size()) {
        std::size_t to = path.find('/', from);
        if (to == std::string::npos)
            to = path.size();
        const std::string segment = path.substr(from, to - from);
        if (segment == "..") {
            if (!segments.empty())
                segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        from = to + 1;
    }
    std::string name;
    for (const std::string& segment : segments)
        name += (name.empty() ? "" : "/") + segment;
    return name;
}

struct stat statOf(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        throw Failure{path, std::strerror(errno)};
    return st;
}

Source fileSource(const std::string& name, const std::string& path, const struct stat& st) {
    Source s;
    s.name = name;
    s.file = path;
    s.size = static_cast<std::uint64_t>(st.st_size);
    s.modified = st.st_mtime;
    s.hasModified = true;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.regular = S_ISREG(st.st_mode);
    // A pipe or device named outright is packed as a file's content; it has no file mode to
    // keep.
    s.mode = s.regular ? static_cast<std::uint32_t>(st.st_mode) : 0;
    return s;
}

// folderSource is the directory entry `name` of the folder whose status is `st`.
Source folderSource(const std::string& name, const struct stat& st) {
    Source d;
    d.name = name;
    d.directory = true;
    d.modified = st.st_mtime;
    d.hasModified = true;
    d.mode = static_cast<std::uint32_t>(st.st_mode);
    return d;
}

// Walk is the expansion of one operand that names a folder.
struct Walk {
    const ExpandOptions& options;
    std::set<Folder> visited; // every folder packed so far
    std::vector<Source>& out;
};

// namesIn returns the names in the open folder `folder` (but "." and ".."), sorted.
std::vector<std::string> namesIn(int folder, const std::string& path) {
    const int listed = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    DIR* dir = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (dir == nullptr) {
        const int error = errno;
        if (listed >= 0)
            ::close(listed);
        throw Failure{path, std::strerror(error)};
    }
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* item = ::readdir(dir)) {
        if (std::strcmp(item->d_name, ".") != 0 && std::strcmp(item->d_name, "..") != 0)
            names.push_back(item->d_name);
    }
    const int error = errno;
    ::closedir(dir);
    if (error != 0)
        throw Failure{path, std::strerror(error)};
    std::sort(names.begin(), names.end());
    return names;
}

// addFolder adds the contents of the open folder `folder` at `path` (already listed as
// `prefix`, which is empty or ends in "/"), each folder's entries sorted by name. Everything is
// looked at relative to the folder, so that what is packed is what was found there.
void addFolder(int folder, const std::string& path, const std::string& prefix, Walk& walk) {
    for (const std::string& child : namesIn(folder, path)) {
        const std::string childPath = path + (path.back() == '/' ? "" : "/") + child;
        struct stat st;
        if (::fstatat(folder, child.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            throw Failure{childPath, std::strerror(errno)};
        const bool link = S_ISLNK(st.st_mode);
        if (link) {
            if (!walk.options.followLinks) {
                std::cerr << "pkgtool: " << childPath
                          << ": a link, not packed (--follow-links packs what it names)\n";
                continue;
            }
            if (::fstatat(folder, child.c_str(), &st, 0) != 0)
                throw Failure{childPath, std::strerror(errno)};
        }
        if (S_ISDIR(st.st_mode)) {
            if (!walk.visited.insert(Folder(st.st_dev, st.st_ino)).second) {
                std::cerr << "pkgtool: " << childPath
                          << ": a folder packed already, not packed again\n";
                continue;
            }
            orvex::sys::UniqueFd sub(::openat(folder, child.c_str(),
                                              O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK |
                                                  (link ? 0 : O_NOFOLLOW)));
            struct stat opened;
            if (sub.get() < 0 || ::fstat(sub.get(), &opened) != 0)
                throw Failure{childPath, std::strerror(errno)};
            if (opened.st_dev != st.st_dev || opened.st_ino != st.st_ino)
                throw Failure{childPath, "changed while it was being looked at"};
            const Source d = folderSource(prefix + child + "/", opened);
            walk.out.push_back(d);
            addFolder(sub.get(), childPath, d.name, walk);
        } else if (S_ISREG(st.st_mode)) {
            Source f = fileSource(prefix + child, childPath, st);
            f.inFolder = true;
            f.throughLink = link;
            walk.out.push_back(f);
        } else {
            throw Failure{childPath, "neither a file nor a folder"};
        }
    }
}

// addPath adds the file or folder `path` under the entry name `name` ("" for a folder's
// contents at the top).
void addPath(const std::string& name, const std::string& path, const ExpandOptions& options,
             std::vector<Source>& out) {
    const struct stat st = statOf(path);
    // What is named outright is read whatever it is (a pipe such as /dev/stdin included);
    // only inside a folder is anything but a file or a folder refused.
    if (!S_ISDIR(st.st_mode)) {
        if (name.empty())
            throw Failure{path, "a file needs a name: give it as NAME=" + path};
        out.push_back(fileSource(name, path, st));
        return;
    }
    orvex::sys::UniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat opened;
    if (folder.get() < 0 || ::fstat(folder.get(), &opened) != 0)
        throw Failure{path, std::strerror(errno)};
    if (opened.st_dev != st.st_dev || opened.st_ino != st.st_ino)
        throw Failure{path, "changed while it was being looked at"};
    std::string prefix;
    if (!name.empty()) {
        prefix = name + "/";
        out.push_back(folderSource(prefix, opened));
    }
    Walk walk{options, {Folder(st.st_dev, st.st_ino)}, out};
    addFolder(folder.get(), path, prefix, walk);
}

// kindOf names what a file is, for the refusal to read one that changed.
const char* kindOf(mode_t mode) {
    if (S_ISREG(mode))
        return "another file";
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    return "something else";
}

} // namespace

std::vector<Source> expandSources(Args::const_iterator first, Args::const_iterator last,
                                  const ExpandOptions& options) {
    std::vector<Source> all;
    for (Args::const_iterator it = first; it != last; ++it) {
        const std::size_t eq = it->find('=');
        if (eq == std::string::npos || eq == 0) {
            addPath(entryPath(*it), *it, options, all);
            continue;
        }
        const std::string name = it->substr(0, eq);
        const std::string file = it->substr(eq + 1);
        if (name.back() == '/') {
            Source d;
            d.name = name;
            d.directory = true;
            all.push_back(d);
        } else {
            addPath(name, file, options, all);
        }
    }
    // A name given twice is written where it was given last.
    std::vector<Source> sources;
    std::set<std::string> seen;
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (seen.insert(it->name).second)
            sources.push_back(*it);
    std::reverse(sources.begin(), sources.end());
    return sources;
}

int openSource(const Source& source, std::string& error) {
    // A regular file is opened without blocking (a FIFO swapped in must not hang the writer,
    // holding the package's lock); inside a folder, never through a link put there since.
    int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY;
    if (source.regular)
        flags |= O_NONBLOCK;
    if (source.inFolder && !source.throughLink)
        flags |= O_NOFOLLOW;
    const int fd = ::open(source.file.c_str(), flags);
    if (fd < 0) {
        error = errno == ELOOP && (flags & O_NOFOLLOW) != 0
                    ? std::string("became a link after it was looked at; it is not read")
                    : std::string(std::strerror(errno));
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        error = std::strerror(errno);
        ::close(fd);
        return -1;
    }
    if (st.st_dev != source.device || st.st_ino != source.inode ||
        (source.regular && !S_ISREG(st.st_mode))) {
        error = std::string("was replaced by ") + kindOf(st.st_mode) +
                " after it was looked at; it is not read";
        ::close(fd);
        return -1;
    }
    return fd;
}

void stampModified(pkg::PkgEntry& entry, const Source& source) {
    if (source.hasModified)
        pkg::setModificationTime(entry, source.modified);
    if (source.mode != 0)
        pkg::setUnixMode(entry, source.mode);
}

} // namespace pkgtool
