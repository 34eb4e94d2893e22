// PkgToolSources.cpp: expanding create's and add's operands into the entries to write.
#include "PkgToolSources.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <set>
#include <sys/stat.h>
#include <utility>

namespace pkgtool {

namespace {

// Folder identifies a folder on the way down, so that a link back up is noticed.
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
    return s;
}

// addFolder adds the contents of the folder `path` (already listed as `prefix`, which is
// empty or ends in "/"), each folder's entries sorted by name.
void addFolder(const std::string& path, const std::string& prefix, std::vector<Folder>& above,
               std::vector<Source>& out) {
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr)
        throw Failure{path, std::strerror(errno)};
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

    for (const std::string& child : names) {
        const std::string childPath = path + (path.back() == '/' ? "" : "/") + child;
        const struct stat st = statOf(childPath);
        if (S_ISDIR(st.st_mode)) {
            const Folder id(st.st_dev, st.st_ino);
            if (std::find(above.begin(), above.end(), id) != above.end())
                throw Failure{childPath, "a link leads back into a folder being packed"};
            Source d;
            d.name = prefix + child + "/";
            d.directory = true;
            out.push_back(d);
            above.push_back(id);
            addFolder(childPath, d.name, above, out);
            above.pop_back();
        } else if (S_ISREG(st.st_mode)) {
            out.push_back(fileSource(prefix + child, childPath, st));
        } else {
            throw Failure{childPath, "neither a file nor a folder"};
        }
    }
}

// addPath adds the file or folder `path` under the entry name `name` ("" for a folder's
// contents at the top).
void addPath(const std::string& name, const std::string& path, std::vector<Source>& out) {
    const struct stat st = statOf(path);
    // What is named outright is read whatever it is (a pipe such as /dev/stdin included);
    // only inside a folder is anything but a file or a folder refused.
    if (!S_ISDIR(st.st_mode)) {
        if (name.empty())
            throw Failure{path, "a file needs a name: give it as NAME=" + path};
        out.push_back(fileSource(name, path, st));
        return;
    }
    std::string prefix;
    if (!name.empty()) {
        Source d;
        d.name = prefix = name + "/";
        d.directory = true;
        out.push_back(d);
    }
    std::vector<Folder> above{Folder(st.st_dev, st.st_ino)};
    addFolder(path, prefix, above, out);
}

} // namespace

std::vector<Source> expandSources(Args::const_iterator first, Args::const_iterator last) {
    std::vector<Source> all;
    for (Args::const_iterator it = first; it != last; ++it) {
        const std::size_t eq = it->find('=');
        if (eq == std::string::npos || eq == 0) {
            addPath(entryPath(*it), *it, all);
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
            addPath(name, file, all);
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

void stampModified(const pkg::SPRefType<pkg::PkgFile>& file, const Source& source) {
    if (source.hasModified)
        pkg::setModificationTime(*file, source.modified);
}

} // namespace pkgtool
