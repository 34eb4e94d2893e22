// fuzz_artwork: the stand-in host's readers of artwork and colour themes over an arbitrary
// file: expat behind the XML guard, the start tags read again from the text, the markup of
// every object written anew. Each input is read as both kinds of file, and the objects it
// makes are written out again the way the listing and the export take them.
#include "FuzzScratch.h"

#include "draftel/CtmImporter.h"
#include "draftel/Document.h"
#include "draftel/Host.h"
#include "draftel/KvxImporter.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// sFolder and sFile are plain arrays so that they still exist when the exit handler runs.
char sFolder[512];
char sFile[600];

const char* inputPath() {
    if (!sFile[0]) {
        makeFuzzScratch(sFolder, sizeof sFolder, "artwork");
        std::snprintf(sFile, sizeof sFile, "%s/artwork.kvx", sFolder);
        std::atexit([] {
            std::remove(sFile);
            rmdir(sFolder);
        });
    }
    return sFile;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = inputPath();
    FILE* file = std::fopen(path, "wb");
    if (!file)
        std::abort();
    if (size && std::fwrite(data, 1, size, file) != size)
        std::abort();
    std::fclose(file);
    static draftel::Host* host = new draftel::Host();
    draftel::Document document("fuzz");
    (void)draftel::KvxImporter().read(*host, document, path, 9);
    (void)draftel::CtmImporter().read(*host, document, path, 16);
    std::size_t total = 0;
    for (const auto& object : document.art())
        total += object->kind.size() + object->content.size() + object->linkedFile.size();
    for (const draftel::Swatch& swatch : document.swatches())
        total += swatch.name.size() + swatch.color.size();
    volatile std::size_t sink = total;
    (void)sink;
    return 0;
}
