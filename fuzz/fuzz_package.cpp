// fuzz_package: opens an arbitrary file as a package and reads every file entry through its
// streams: decoded and raw, from the start, after seeks to the end and to the middle, and with
// the expected CRC checked. Every failure must arrive as a package exception; anything else
// (a crash, a sanitizer report, a leak, another exception type) is a finding.
#include <pkglib/Package.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// kReadLimit bounds what one stream read may deliver, so that a small input that inflates
// to gigabytes costs time only up to this many bytes.
const std::streamsize kReadLimit = 1 << 22;

// sFolder is this process's private folder; the package file and the library's staging files
// (through XDG_CACHE_HOME) live in it. Plain arrays outlive the exit handler that removes them.
char sFolder[64] = "/tmp/orvex-fuzz-package.XXXXXX";
char sFile[96];

const char* packagePath() {
    if (!sFile[0]) {
        if (!mkdtemp(sFolder))
            std::abort();
        setenv("XDG_CACHE_HOME", sFolder, 1);
        std::snprintf(sFile, sizeof sFile, "%s/input.zip", sFolder);
        std::atexit([] {
            std::string command = std::string("rm -rf '") + sFolder + "'";
            if (std::system(command.c_str()) != 0)
                std::fputs("fuzz_package: could not remove the scratch folder\n", stderr);
        });
    }
    return sFile;
}

void drain(std::istream& in) {
    char buffer[8192];
    std::streamsize total = 0;
    while (total < kReadLimit && in.read(buffer, sizeof buffer).gcount() > 0)
        total += in.gcount();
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

    try {
        pkg::PkgPackagePtr package = pkg::PkgFactory::getInstance()->openPackage(
            pkg::PkgString(path), std::ios_base::in | std::ios_base::binary, nullptr, nullptr,
            nullptr);
        try {
            volatile pkg::PkgLib_Package_Error conformance = package->checkConformance();
            (void)conformance;
            for (pkg::PkgEntryIterator it(*package, pkg::SPRefType<pkg::PkgDirectory>());
                 it.isValid(); ++it) {
                pkg::SPRefType<pkg::PkgEntry> entry = *it;
                if (entry->getEntryType() != pkg::PkgEntry_File)
                    continue;
                try {
                    readEntry(entry->toFile());
                } catch (const pkg::PkgException&) {
                    // a broken entry; the others are still read
                }
            }
        } catch (const pkg::PkgException&) {
        }
        package->close();
    } catch (const pkg::PkgException&) {
    }
    return 0;
}
