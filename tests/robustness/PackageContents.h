// PackageContents.h: what the robustness tests read from and write into packages: every file
// entry's bytes by name, one entry written whole, and whether a file is left.
#pragma once

#include <pkglib/Package.h>

#include <ios>
#include <map>
#include <string>
#include <sys/stat.h>

namespace robust {

const std::ios_base::openmode kRead = std::ios_base::in | std::ios_base::binary;
const std::ios_base::openmode kInOut =
    std::ios_base::in | std::ios_base::out | std::ios_base::binary;

// Contents maps the name of each file entry of a package to its bytes.
typedef std::map<std::string, std::string> Contents;

// contentsOf reads every file entry of the open `package`.
inline Contents contentsOf(const pkg::PkgPackagePtr& package) {
    Contents contents;
    for (pkg::PkgEntryIterator it(*package, pkg::SPRefType<pkg::PkgDirectory>()); it.isValid();
         ++it) {
        pkg::SPRefType<pkg::PkgEntry> entry = *it;
        if (entry->getEntryType() != pkg::PkgEntry_File)
            continue;
        pkg::PkgStreamPtr in = entry->toFile()->open(std::ios_base::in, false);
        std::string bytes;
        char buffer[65536];
        while (in->read(buffer, sizeof buffer).gcount() > 0)
            bytes.append(buffer, static_cast<std::size_t>(in->gcount()));
        in->close();
        contents[entry->getName()] = bytes;
    }
    return contents;
}

// contentsOf(path) reads every file entry of the package `path`, opened for reading with the
// default file system.
inline Contents contentsOf(const std::string& path) {
    pkg::PkgPackagePtr package = pkg::PkgFactory::getInstance()->openPackage(
        pkg::PkgString(path), kRead, nullptr, nullptr, nullptr);
    Contents contents = contentsOf(package);
    package->close();
    return contents;
}

// writeEntry gives the file entry `name` of `package` the content `bytes` through a write
// stream (straight into the output during an update, staged otherwise).
inline void writeEntry(const pkg::PkgPackagePtr& package, const std::string& name,
                       const std::string& bytes) {
    pkg::PkgStreamPtr out = package->getFile(name, false)->open(std::ios_base::out, false);
    out->exceptions(std::ios_base::badbit);
    out->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out->close();
}

// exists is true when anything, a dangling link included, is at `path`.
inline bool exists(const std::string& path) {
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0;
}

} // namespace robust
