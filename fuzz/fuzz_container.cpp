// fuzz_container: the container-descriptor parser over an arbitrary descriptor file. The parser
// reads from disk, so each input is written to one file private to this process.
#include "ContainerFileParser.h"

#include "FuzzScratch.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// sFolder and sFile are plain arrays so that they still exist when the exit handler runs.
char sFolder[512];
char sFile[600];

const char* descriptorPath() {
    if (!sFile[0]) {
        makeFuzzScratch(sFolder, sizeof sFolder, "container");
        std::snprintf(sFile, sizeof sFile, "%s/container.xml", sFolder);
        std::atexit([] {
            std::remove(sFile);
            rmdir(sFolder);
        });
    }
    return sFile;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = descriptorPath();
    FILE* file = std::fopen(path, "wb");
    if (!file)
        std::abort();
    if (size && std::fwrite(data, 1, size, file) != size)
        std::abort();
    std::fclose(file);
    ContainerFileParser parser{boost::filesystem::path(path)};
    volatile int version = parser.GetVersionNumber();
    (void)version;
    return 0;
}
