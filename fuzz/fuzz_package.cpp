// fuzz_package: opens an arbitrary file as a package and reads every file entry through its
// streams: decoded and raw, from the start, after seeks to the end and to the middle. Then it
// saves the package under a new name and reads the copy: every entry that read cleanly from the
// original must read the same from the copy. Every failure must arrive as a package exception;
// anything else (a crash, a sanitizer report, a leak, another exception type, a copy that
// differs) is a finding.
#include <pkglib/Package.h>

#include "FuzzScratch.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>

namespace {

// kReadLimit bounds what one stream read may deliver, so that a small input that inflates
// to gigabytes costs time only up to this many bytes.
const std::streamsize kReadLimit = 1 << 22;

// sFolder is this process's private folder; the package file and the library's staging files
// (through XDG_CACHE_HOME) live in it. Plain arrays outlive the exit handler that removes them.
char sFolder[512];
char sFile[600];
char sCopy[600];

const char* packagePath() {
    if (!sFile[0]) {
        makeFuzzScratch(sFolder, sizeof sFolder, "package");
        setenv("XDG_CACHE_HOME", sFolder, 1);
        std::snprintf(sFile, sizeof sFile, "%s/input.zip", sFolder);
        std::snprintf(sCopy, sizeof sCopy, "%s/copy.zip", sFolder);
        std::atexit([] {
            std::string command = std::string("rm -rf '") + sFolder + "'";
            if (std::system(command.c_str()) != 0)
                std::fputs("fuzz_package: could not remove the scratch folder\n", stderr);
        });
    }
    return sFile;
}

// drain reads up to kReadLimit bytes and returns them (the first call's bytes are compared).
std::string drain(std::istream& in) {
    char buffer[8192];
    std::string bytes;
    while (static_cast<std::streamsize>(bytes.size()) < kReadLimit &&
           in.read(buffer, sizeof buffer).gcount() > 0)
        bytes.append(buffer, static_cast<size_t>(in.gcount()));
    return bytes;
}

// contentOf reads the decoded content of `file` from the start.
std::string contentOf(const pkg::SPRefType<pkg::PkgFile>& file) {
    pkg::PkgStreamPtr stream = file->open(std::ios_base::in, false);
    std::string bytes = drain(*stream);
    bool broken = stream->bad();
    stream->close();
    if (broken)
        throw pkg::PkgException(pkg::PkgErr_Decompress);
    return bytes;
}

void readEntry(const pkg::SPRefType<pkg::PkgFile>& file) {
    volatile std::int64_t sizes = file->getSize64() + file->getCompressedSize64();
    (void)sizes;
    for (bool raw : {false, true}) {
        pkg::PkgStreamPtr stream = file->open(std::ios_base::in, raw);
        drain(*stream);
        stream->clear();
        stream->seekg(0, std::ios_base::end);
        std::streamoff end = stream->tellg();
        stream->clear();
        if (end > 0) {
            stream->seekg(end / 2);
            drain(*stream);
            stream->clear();
        }
        stream->seekg(0);
        drain(*stream);
        stream->close();
    }
    volatile std::uint32_t crc = file->getCRC32();
    (void)crc;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = packagePath();
    FILE* out = std::fopen(path, "wb");
    if (!out)
        std::abort();
    if (size && std::fwrite(data, 1, size, out) != size)
        std::abort();
    std::fclose(out);

    std::map<std::string, std::string> clean; // entries that read without any failure
    bool saved = false;
    bool nameless = false; // an entry named "": saving it is a known, reported failure
    try {
        pkg::PkgPackagePtr package = pkg::PkgFactory::getInstance()->openPackage(
            pkg::PkgString(path), std::ios_base::in | std::ios_base::binary, nullptr, nullptr,
            nullptr);
        try {
            volatile pkg::PkgLib_Package_Error conformance = package->checkConformance();
            (void)conformance;
            // The records as read, every field of each, as a listing touches them.
            std::uint64_t touched = 0;
            for (const pkg::PkgRecord record : pkg::PkgRecordView(*package))
                touched += record.name.size() + record.method + record.size +
                           record.compressedSize + record.crc32 + record.dosDate +
                           record.externalAttributes + record.macTypeCreator.size() +
                           (record.macTypeCreator.empty() ? 0 : record.macTypeCreator.back());
            volatile std::uint64_t sink = touched;
            (void)sink;
            for (pkg::PkgEntryIterator it(*package, pkg::SPRefType<pkg::PkgDirectory>());
                 it.isValid(); ++it) {
                pkg::SPRefType<pkg::PkgEntry> entry = *it;
                nameless = nameless || entry->getName().empty();
                if (entry->getEntryType() != pkg::PkgEntry_File)
                    continue;
                try {
                    pkg::SPRefType<pkg::PkgFile> file = entry->toFile();
                    readEntry(file);
                    clean[entry->getName()] = contentOf(file);
                } catch (const pkg::PkgException&) {
                    // a broken entry; the others are still read
                    clean.erase(entry->getName());
                }
            }
            if (nameless)
                throw pkg::PkgException(pkg::PkgErr_BadArgument);
            package->saveAs(pkg::PkgString(sCopy), std::ios_base::in | std::ios_base::out |
                                                       std::ios_base::trunc |
                                                       std::ios_base::binary);
            saved = true;
        } catch (const pkg::PkgException&) {
        }
        package->close();
    } catch (const pkg::PkgException&) {
    }
    if (saved && !clean.empty()) {
        // (A copy without entries is a bare end record, which is not accepted as a package.)
        // The copy holds the entries' stored bytes unchanged, so what read cleanly before must
        // read the same now.
        pkg::PkgPackagePtr copy = pkg::PkgFactory::getInstance()->openPackage(
            pkg::PkgString(sCopy), std::ios_base::in | std::ios_base::binary, nullptr, nullptr,
            nullptr);
        // Walked rather than looked up: a hostile name (say, an empty one) cannot be looked up.
        std::map<std::string, std::string> copied;
        for (pkg::PkgEntryIterator it(*copy, pkg::SPRefType<pkg::PkgDirectory>()); it.isValid();
             ++it) {
            pkg::SPRefType<pkg::PkgEntry> entry = *it;
            if (entry->getEntryType() == pkg::PkgEntry_File && clean.count(entry->getName()))
                copied[entry->getName()] = contentOf(entry->toFile());
        }
        if (copied != clean)
            std::abort();
        copy->close();
    }
    std::remove(sCopy);
    return 0;
}
