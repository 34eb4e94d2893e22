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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = writeFuzzInput("artwork", "artwork.kvx", data, size);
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
