// fuzz_container: the container-descriptor parser over an arbitrary descriptor file. The parser
// reads from disk, so each input is written to one file private to this process.
#include "ContainerFileParser.h"

#include "FuzzScratch.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = writeFuzzInput("container", "container.xml", data, size);
    ContainerFileParser parser{boost::filesystem::path(path)};
    volatile int version = parser.GetVersionNumber();
    (void)version;
    return 0;
}
