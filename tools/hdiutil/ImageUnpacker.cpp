#include "ImageUnpacker.h"

#include <pkglib/Package.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// safeComponents splits an entry name into its components; false for names that are absolute,
// empty or hold "." or ".." components.
bool safeComponents(const std::string& name, std::vector<std::string>& parts) {
    if (name.empty() || name[0] == '/')
        return false;
    std::string::size_type start = 0;
    while (start < name.size()) {
        std::string::size_type slash = name.find('/', start);
        std::string part =
            name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        parts.push_back(part);
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return !parts.empty();
}

bool makeFolders(const std::string& folder, const std::vector<std::string>& parts, size_t count,
                 std::string& error) {
    std::string path = folder;
    for (size_t i = 0; i < count; ++i) {
        path += "/" + parts[i];
        if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
            error = path + ": " + std::strerror(errno);
            return false;
        }
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            error = path + ": not a folder";
            return false;
        }
    }
    return true;
}

bool writeFile(pkg::PkgFile& file, const std::string& path, std::string& error) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    pkg::PkgStreamPtr stream = file.open(std::ios::in | std::ios::binary, false);
    std::vector<char> buffer(64 * 1024);
    bool ok = true;
    while (ok && stream->good()) {
        stream->read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const std::streamsize got = stream->gcount();
        for (std::streamsize done = 0; ok && done < got;) {
            ssize_t put = write(fd, buffer.data() + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0) {
                error = path + ": " + std::strerror(errno);
                ok = false;
            } else {
                done += put;
            }
        }
    }
    if (ok && stream->bad()) {
        error = path + ": the image's entry cannot be read";
        ok = false;
    }
    stream->close();
    if (close(fd) != 0 && ok) {
        error = path + ": " + std::strerror(errno);
        ok = false;
    }
    return ok;
}

} // namespace

bool unpackImage(const std::string& image, const std::string& folder, std::string& error) {
    try {
        pkg::PkgPackagePtr package = pkg::PkgFactory::getInstance()->openPackage(
            image, std::ios::in | std::ios::binary, nullptr, nullptr, nullptr);
        bool ok = true;
        for (pkg::PkgEntryIterator it(*package, pkg::SPRefType<pkg::PkgDirectory>());
             ok && it.isValid(); ++it) {
            pkg::SPRefType<pkg::PkgEntry> entry = *it;
            const std::string name = entry->getName();
            if (name == "/" || name == "mimetype")
                continue;
            std::vector<std::string> parts;
            if (!safeComponents(name, parts)) {
                error = image + ": entry \"" + name + "\" lies outside the volume";
                ok = false;
                break;
            }
            const bool isFolder = entry->getEntryType() == pkg::PkgEntry_Directory;
            if (!makeFolders(folder, parts, isFolder ? parts.size() : parts.size() - 1, error)) {
                ok = false;
                break;
            }
            if (!isFolder) {
                std::string path = folder;
                for (const std::string& part : parts)
                    path += "/" + part;
                ok = writeFile(*entry->toFile(), path, error);
            }
        }
        package->close();
        return ok;
    } catch (const std::exception& e) {
        error = image + ": " + e.what();
        return false;
    }
}
