// InteropSupport.h: sandboxes, running other ZIP tools, and listing an archive both through the
// package library and through Python's zipfile, for the interoperability tests.
#pragma once

#include <pkglib/Package.h>

#include "TestFiles.h"
#include "ToolRun.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace interop {

namespace fs = std::filesystem;

// Sandbox is a fresh folder of one test, removed with everything in it afterwards.
class Sandbox : public testfiles::Sandbox {
public:
    Sandbox() : testfiles::Sandbox("orvex-interop") {}
};

using testfiles::readFile;
using testfiles::writeFile;

using tooltest::quote;
using tooltest::run;

// output runs a shell command line and returns what it wrote to standard output; `status`
// receives its exit status.
inline std::string output(const std::string& command, int* status = nullptr) {
    const tooltest::ToolResult result = tooltest::runShell(command);
    if (status)
        *status = result.status;
    return result.out;
}

// hasTool is true when `name` is a command on the PATH.
inline bool hasTool(const std::string& name) {
    return run("command -v '" + name + "' >/dev/null 2>&1") == 0;
}

// crcOf returns the CRC-32 of `bytes`.
inline std::uint32_t crcOf(const std::string& bytes) {
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// Entry is what a reader says about one entry of an archive.
struct Entry {
    bool directory = false;
    std::int64_t size = 0;
    std::int64_t compressedSize = 0;
    std::uint32_t crc = 0;
    std::int64_t offset = -1; // of the local header; -1 when the reader does not say
    int method = -1;
    std::string bytes; // the decoded content (files only)
    std::string raw;   // the stored (raw) content, when asked for
};

typedef std::map<std::string, Entry> Listing;

// streamBytes reads everything `stream` delivers, failing the test when the stream breaks.
inline std::string streamBytes(const pkg::PkgStreamPtr& stream) {
    std::string bytes;
    char buffer[65536];
    for (;;) {
        stream->read(buffer, sizeof buffer);
        if (stream->gcount() <= 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(stream->gcount()));
    }
    if (stream->bad())
        ADD_FAILURE() << "stream of " << stream->getFile()->getName() << " broke";
    return bytes;
}

// ourListing opens `path` with the package library and returns every entry with its content
// (and its raw content with `withRaw`); a package exception fails the test and gives what was
// read so far.
inline Listing ourListing(const std::string& path, bool withContent = true, bool withRaw = false) {
    Listing listing;
    try {
        pkg::PkgPackagePtr package = pkg::PkgFactory::getInstance()->openPackage(
            pkg::PkgString(path), std::ios_base::in | std::ios_base::binary, nullptr, nullptr,
            nullptr);
        for (pkg::PkgEntryIterator it(*package, pkg::SPRefType<pkg::PkgDirectory>()); it.isValid();
             ++it) {
            pkg::SPRefType<pkg::PkgEntry> entry = *it;
            Entry& e = listing[entry->getName()];
            if (entry->getEntryType() == pkg::PkgEntry_Directory) {
                e.directory = true;
                continue;
            }
            pkg::SPRefType<pkg::PkgFile> file = entry->toFile();
            e.size = file->getSize64();
            e.compressedSize = file->getCompressedSize64();
            e.crc = file->getCRC32();
            e.method = file->getCompressionMethod();
            if (withContent) {
                pkg::PkgStreamPtr stream = file->open(std::ios_base::in, false);
                e.bytes = streamBytes(stream);
                stream->close();
            }
            if (withRaw) {
                pkg::PkgStreamPtr stream = file->open(std::ios_base::in, true);
                e.raw = streamBytes(stream);
                stream->close();
            }
        }
        package->close();
    } catch (const pkg::PkgException& e) {
        ADD_FAILURE() << path << ": " << e.what() << " (code " << e.getErrorCode() << ")";
    }
    return listing;
}

// kPythonLister prints one line per entry: hex of the name's stored bytes, directory flag,
// sizes, CRC, local-header offset and method; then "TEST <first bad name or OK>".
const char* const kPythonLister = R"PY(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
for i in z.infolist():
    raw = i.filename.encode('utf-8' if i.flag_bits & 0x800 else 'cp437')
    print(raw.hex(), int(i.is_dir()), i.file_size, i.compress_size, i.CRC, i.header_offset,
          i.compress_type)
bad = z.testzip()
print('TEST', 'OK' if bad is None else bad)
)PY";

// fromHex turns hexadecimal text into bytes.
inline std::string fromHex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// pythonListing lists `path` with Python's zipfile (without contents); `tested` is set to
// whether zipfile's own CRC test passed. `lister` is the script's path.
inline Listing pythonListing(const Sandbox& box, const std::string& path, bool* tested) {
    std::string lister = box.path("lister.py");
    if (!fs::exists(lister))
        writeFile(lister, kPythonLister);
    int status = 0;
    std::istringstream lines(output("python3 " + quote(lister) + " " + quote(path), &status));
    Listing listing;
    *tested = false;
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name;
        fields >> name;
        if (name == "TEST") {
            std::string verdict;
            fields >> verdict;
            *tested = verdict == "OK";
            continue;
        }
        Entry e;
        int dir = 0;
        fields >> dir >> e.size >> e.compressedSize >> e.crc >> e.offset >> e.method;
        e.directory = dir != 0;
        listing[fromHex(name)] = e;
    }
    if (status != 0)
        ADD_FAILURE() << "Python's zipfile could not read " << path;
    return listing;
}

} // namespace interop
