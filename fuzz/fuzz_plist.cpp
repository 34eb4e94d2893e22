// fuzz_plist: the disk-image tool's property-list reader over an arbitrary file, and a walk of
// whatever tree it returns. The reader reads from disk, so each input goes to one file private
// to this process.
#include "PropertyList.h"

#include "FuzzScratch.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// walk visits every value and asks the lookups the hook uses; it returns the number of values.
size_t walk(const PlistValue& value, int depth) {
    if (depth > 200)
        std::abort(); // the reader promises at most 64 levels
    size_t count = 1;
    for (const PlistValue& item : value.items)
        count += walk(item, depth + 1);
    for (const auto& entry : value.entries)
        count += walk(entry.second, depth + 1);
    volatile const void* lookups[] = {value.find("system-entities"), value.arrayValue("images"),
                                      value.stringValue("mount-point")};
    (void)lookups;
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = writeFuzzInput("plist", "info.plist", data, size);
    PlistValue root;
    if (readPropertyListDictionary(path, root)) {
        if (root.kind != PlistValue::kDict)
            std::abort(); // the top-level value must be a dictionary
        walk(root, 0);
    }
    return 0;
}
