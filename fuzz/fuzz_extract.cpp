// fuzz_extract: opens an arbitrary file as a package and extracts it with the extraction engine,
// on one thread or three (the first byte decides), with temporary names, times and modes. The
// run must either succeed, leaving no temporary file, or fail with PkgExtractException and
// leave the folder empty; and every file it wrote must hold exactly what the entry's own stream
// reads. Anything else (a crash, a sanitizer report, a leak, another exception, a file left
// behind, different bytes) is a finding.
#include <pkglib/Package.h>
#include <pkglib/PkgExtractor.h>

#include "FuzzScratch.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

char sFolder[512];
char sFile[600];
char sOut[600];

void setUp() {
    if (sFile[0])
        return;
    makeFuzzScratch(sFolder, sizeof sFolder, "extract");
    setenv("XDG_CACHE_HOME", sFolder, 1);
    std::snprintf(sFile, sizeof sFile, "%s/input.zip", sFolder);
    std::snprintf(sOut, sizeof sOut, "%s/out", sFolder);
    std::atexit([] {
        std::string command = std::string("rm -rf '") + sFolder + "'";
        if (std::system(command.c_str()) != 0)
            std::fputs("fuzz_extract: could not remove the scratch folder\n", stderr);
    });
}

void removeOut() {
    std::error_code error;
    std::filesystem::remove_all(sOut, error);
    if (error)
        std::abort();
}

// walk lists every path below `dir` (relative, folders ending in "/").
void walk(const std::string& dir, const std::string& prefix, std::vector<std::string>& found) {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr)
        return;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st;
        const std::string full = dir + "/" + name;
        if (::lstat(full.c_str(), &st) != 0)
            std::abort();
        if (S_ISDIR(st.st_mode)) {
            found.push_back(prefix + name + "/");
            walk(full, prefix + name + "/", found);
        } else {
            found.push_back(prefix + name);
        }
    }
    ::closedir(d);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// streamContent reads a file entry through its stream; false when the stream breaks.
bool streamContent(pkg::PkgPackage& package, const std::string& name, std::string& bytes) {
    pkg::PkgStreamPtr stream = package.getFile(name, true)->open(std::ios_base::in, false);
    char buffer[8192];
    while (stream->read(buffer, sizeof buffer).gcount() > 0)
        bytes.append(buffer, static_cast<std::size_t>(stream->gcount()));
    const bool good = !stream->bad();
    stream->close();
    return good;
}

// pathOf is the engine's path of an entry name: empty and "." segments dropped, "" for a name
// with a ".." segment.
std::string pathOf(const std::string& name) {
    std::string path;
    std::stringstream segments(name);
    std::string segment;
    while (std::getline(segments, segment, '/')) {
        if (segment == "..")
            return std::string();
        if (segment.empty() || segment == ".")
            continue;
        path += (path.empty() ? "" : "/") + segment;
    }
    return path;
}

// uniquePaths maps each path that exactly one file name of the package leads to, to that name,
// and adds every path an entry leads to, and every folder on the way there, to `named`.
std::map<std::string, std::string> uniquePaths(pkg::PkgPackage& package,
                                               std::set<std::string>& named) {
    std::map<std::string, std::set<std::string>> names;
    for (pkg::PkgEntryIterator it(package, pkg::SPRefType<pkg::PkgDirectory>()); it.isValid();
         ++it) {
        const std::string name = (*it)->getName();
        names[pathOf(name)].insert(name);
    }
    std::map<std::string, std::string> unique;
    for (const auto& entry : names) {
        named.insert(entry.first);
        // The folders an entry's path passes through are made for it, whatever their names.
        for (std::string::size_type slash = entry.first.find('/'); slash != std::string::npos;
             slash = entry.first.find('/', slash + 1))
            named.insert(entry.first.substr(0, slash));
        if (entry.second.size() == 1 && !entry.first.empty())
            unique[entry.first] = *entry.second.begin();
    }
    return unique;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    setUp();
    {
        std::ofstream out(sFile, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    removeOut();
    ::mkdir(sOut, 0700);
    pkg::PkgPackagePtr package;
    try {
        package = pkg::PkgFactory::getInstance()->openPackage(sFile, std::ios_base::in, nullptr,
                                                              nullptr, nullptr);
    } catch (const pkg::PkgException&) {
        return 0;
    }
    pkg::PkgExtractOptions options;
    options.fThreads = size > 0 && (data[0] & 1) ? 3 : 1;
    options.fRemoveAllOnFailure = true;
    options.fTemporaryNames = true;
    options.fRestoreTimes = true;
    options.fRestoreModes = true;
    options.fLimits.fMaxTotalBytes = 64 << 20;
    options.fLimits.fMaxEntries = 10000;
    bool extracted = false;
    try {
        pkg::extractPackage(*package, sOut, options);
        extracted = true;
    } catch (const pkg::PkgExtractException&) {
    }
    std::vector<std::string> found;
    walk(sOut, "", found);
    if (!extracted && !found.empty())
        std::abort(); // a failed run left something
    std::map<std::string, std::string> unique;
    std::set<std::string> named;
    try {
        if (extracted)
            unique = uniquePaths(*package, named);
    } catch (const pkg::PkgException&) {
        std::abort(); // the engine read every local header the iteration reads
    }
    for (const std::string& path : found) {
        // An entry may well be named like a temporary file (".pkx-INF/"); only one that no
        // entry names is left over.
        const std::string bare = path.back() == '/' ? path.substr(0, path.size() - 1) : path;
        if ((path.compare(0, 4, ".pkx") == 0 || path.find("/.pkx") != std::string::npos) &&
            named.count(bare) == 0)
            std::abort(); // a temporary file stayed
        // A file that only one entry leads to holds exactly what that entry's stream reads.
        const auto name = unique.find(path);
        if (path.back() == '/' || name == unique.end())
            continue;
        try {
            if (package->entryExists(name->second) != pkg::PkgEntry_File)
                continue;
            std::string bytes;
            if (!streamContent(*package, name->second, bytes))
                std::abort(); // the engine wrote what the stream cannot read
            if (bytes != readFile(std::string(sOut) + "/" + path))
                std::abort();
        } catch (const pkg::PkgException&) {
            std::abort();
        }
    }
    package->close();
    return 0;
}
