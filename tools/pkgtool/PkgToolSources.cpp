// PkgToolSources.cpp: expanding create's and add's operands into the entries to write.
#include "PkgToolSources.h"
#include "PkgToolTarget.h"

#include "support/TrustedPath.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <malloc.h>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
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
    SourceList& out;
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
    const std::vector<std::string> names = namesIn(folder, path);
    const std::size_t kept = names.empty() ? SourceList::kNoFolder : walk.out.addFolderPath(path);
    for (const std::string& child : names) {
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
            walk.out.add(d);
            addFolder(sub.get(), childPath, d.name, walk);
        } else if (S_ISREG(st.st_mode)) {
            Source f = fileSource(prefix + child, childPath, st);
            f.inFolder = true;
            f.throughLink = link;
            walk.out.add(f, kept);
        } else {
            throw Failure{childPath, "neither a file nor a folder"};
        }
    }
}

// addPath adds the file or folder `path` under the entry name `name` ("" for a folder's
// contents at the top).
void addPath(const std::string& name, const std::string& path, const ExpandOptions& options,
             SourceList& out) {
    const struct stat st = statOf(path);
    // What is named outright is read whatever it is (a pipe such as /dev/stdin included);
    // only inside a folder is anything but a file or a folder refused.
    if (!S_ISDIR(st.st_mode)) {
        if (name.empty())
            throw Failure{path, "a file needs a name: give it as NAME=" + path};
        out.add(fileSource(name, path, st));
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
        out.add(folderSource(prefix, opened));
    }
    Walk walk{options, {Folder(st.st_dev, st.st_ino)}, out};
    addFolder(folder.get(), path, prefix, walk);
}

// kindOf names what a file is, for the refusal to read one that changed.
const char* kindOf(mode_t mode) {
    if (S_ISREG(mode))
        return "another file";
    const char* kind = specialKind(mode);
    return kind != nullptr ? kind : "something else";
}

} // namespace

Source SourceList::operator[](std::size_t index) const {
    const Record& r = record(index);
    Source s;
    s.name.assign(nameOf(r));
    const std::pair<std::uint64_t, std::uint32_t>& path = fPaths[r.path];
    s.file.assign(fPathText, path.first, path.second);
    if ((r.flags & kJoinedPath) != 0) {
        if (s.file.empty() || s.file.back() != '/')
            s.file += '/';
        const std::size_t slash = s.name.rfind('/');
        s.file.append(s.name, slash == std::string::npos ? 0 : slash + 1, std::string::npos);
    }
    s.directory = (r.flags & kDirectory) != 0;
    s.size = r.size();
    s.modified = static_cast<std::time_t>(static_cast<std::int64_t>(r.modified.get()));
    s.hasModified = (r.flags & kHasModified) != 0;
    s.mode = r.mode;
    s.device = static_cast<dev_t>(fDevices[r.device]);
    s.inode = static_cast<ino_t>(r.inode.get());
    s.regular = (r.flags & kRegular) != 0;
    s.inFolder = (r.flags & kInFolder) != 0;
    s.throughLink = (r.flags & kThroughLink) != 0;
    return s;
}

void SourceList::keepName(const std::string& name, Record& r) {
    if (name.size() > UINT32_MAX)
        throw Failure{name.substr(0, 64), "a name or path too long"};
    if (fNames.empty() || fNameRoom - fNameUsed < name.size()) {
        fNameRoom = std::max(kNameBlock, name.size());
        fNames.emplace_back(new char[fNameRoom]);
        fNameUsed = 0;
    }
    std::memcpy(fNames.back().get() + fNameUsed, name.data(), name.size());
    r.nameBlock = static_cast<std::uint32_t>(fNames.size() - 1);
    r.nameAt = static_cast<std::uint32_t>(fNameUsed);
    r.nameSize = static_cast<std::uint32_t>(name.size());
    fNameUsed += name.size();
}

std::uint32_t SourceList::keepPath(const std::string& path) {
    if (path.size() > UINT32_MAX || fPaths.size() >= UINT32_MAX)
        throw Failure{path.substr(0, 64), "a name or path too long"};
    fPaths.emplace_back(fPathText.size(), static_cast<std::uint32_t>(path.size()));
    fPathText += path;
    return static_cast<std::uint32_t>(fPaths.size() - 1);
}

std::uint16_t SourceList::deviceIndex(std::uint64_t device) {
    // Files mostly come from one file system or a few: the last one found is tried first.
    for (std::size_t i = fDevices.size(); i-- > 0;)
        if (fDevices[i] == device)
            return static_cast<std::uint16_t>(i);
    if (fDevices.size() > UINT16_MAX)
        throw Failure{"", "files from more than 65,536 file systems"};
    fDevices.push_back(device);
    return static_cast<std::uint16_t>(fDevices.size() - 1);
}

std::size_t SourceList::addFolderPath(const std::string& path) {
    return keepPath(path);
}

void SourceList::add(const Source& source, std::size_t folder) {
    Record r{};
    keepName(source.name, r);
    if (folder != kNoFolder) {
        r.path = static_cast<std::uint32_t>(folder);
        r.flags |= kJoinedPath;
    } else {
        r.path = keepPath(source.file);
    }
    r.bytes.set(source.size);
    r.modified.set(static_cast<std::uint64_t>(static_cast<std::int64_t>(source.modified)));
    r.device = deviceIndex(static_cast<std::uint64_t>(source.device));
    r.inode.set(static_cast<std::uint64_t>(source.inode));
    if (source.mode > UINT16_MAX)
        throw Failure{source.file, "a file mode wider than 16 bits"};
    r.mode = static_cast<std::uint16_t>(source.mode);
    r.flags |= (source.directory ? kDirectory : 0) | (source.hasModified ? kHasModified : 0) |
               (source.regular ? kRegular : 0) | (source.inFolder ? kInFolder : 0) |
               (source.throughLink ? kThroughLink : 0);
    fRecords.push_back(r);
}

void SourceList::keepLastOfEachName() {
    // Only names whose hashes come more than once can repeat: the sorted hashes (eight bytes
    // an entry) find those, mostly none, and only their entries are compared by name.
    const std::hash<std::string_view> hash;
    std::vector<std::size_t> repeated;
    {
        std::vector<std::size_t> hashes;
        hashes.reserve(fRecords.size());
        for (const Record& r : fRecords)
            hashes.push_back(hash(nameOf(r)));
        std::sort(hashes.begin(), hashes.end());
        for (std::size_t i = 1; i < hashes.size(); ++i)
            if (hashes[i] == hashes[i - 1] && (repeated.empty() || repeated.back() != hashes[i]))
                repeated.push_back(hashes[i]);
    }
    if (repeated.empty())
        return;
    std::vector<bool> later(fRecords.size(), false);
    {
        std::unordered_set<std::string_view> seen;
        for (std::size_t i = fRecords.size(); i-- > 0;) {
            const std::string_view name = nameOf(fRecords[i]);
            if (std::binary_search(repeated.begin(), repeated.end(), hash(name)))
                later[i] = !seen.insert(name).second;
        }
    }
    std::size_t to = 0;
    for (std::size_t i = 0; i < fRecords.size(); ++i)
        if (!later[i])
            fRecords[to++] = fRecords[i];
    fRecords.resize(to);
    fRecords.shrink_to_fit();
    fPathText.shrink_to_fit();
}

void SourceList::forgetBefore(std::size_t index) {
    if (index <= fBase)
        return;
    const std::size_t count = std::min(index - fBase, fRecords.size());
    // The name blocks wholly before the first entry kept are done with.
    const std::uint32_t firstBlock = count < fRecords.size()
                                         ? fRecords[count].nameBlock
                                         : static_cast<std::uint32_t>(fNames.size());
    fRecords.erase(fRecords.begin(), fRecords.begin() + static_cast<std::ptrdiff_t>(count));
    fBase += count;
    for (std::uint32_t b = 0; b < firstBlock && b + 1 < fNames.size(); ++b)
        fNames[b].reset();
    // The records' memory lies among what the writer allocates since; it goes back to the
    // system now and then, or the process would keep every source's memory to its end.
    fForgotten += count * sizeof(Record);
    if (fForgotten >= kTrimStep) {
        fForgotten = 0;
        ::malloc_trim(0);
    }
}

SourceList expandSources(Args::const_iterator first, Args::const_iterator last,
                         const ExpandOptions& options) {
    SourceList all;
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
            all.add(d);
        } else {
            addPath(name, file, options, all);
        }
    }
    // A name given twice is written where it was given last.
    all.keepLastOfEachName();
    return all;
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
