// fuzz_artwork: the stand-in host's readers of artwork and colour themes over an arbitrary
// file: expat behind the XML guard, the start tags read again from the text, the markup of
// every object written anew. Each input is read as both kinds of file, and the objects it
// makes are written out again the way the listing and the export take them. Nothing an input
// declares is expanded, so it makes no more than it holds: an object or a swatch per start tag
// of at least four bytes ("<a/>"), and no more bytes of markup than six per byte it has (a
// quote or a line break written again as a reference); libFuzzer's timeout catches a hang.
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
    if (document.art().size() > size / 4 || document.swatches().size() > size / 4)
        std::abort();
    std::size_t total = 0, linked = 0;
    for (const auto& object : document.art()) {
        total += object->kind.size() + object->content.size();
        for (const auto& attribute : object->attributes)
            total += attribute.first.size() + attribute.second.size();
        linked += object->linkedFile.size();
    }
    for (const draftel::Swatch& swatch : document.swatches())
        total += swatch.name.size() + swatch.color.size();
    if (total > 6 * size)
        std::abort();
    volatile std::size_t sink = total + linked;
    (void)sink;
    return 0;
}
