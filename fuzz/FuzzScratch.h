// FuzzScratch.h: the private scratch folder of a fuzz target's process, and the one input file
// of the targets whose reader reads from disk.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

// makeFuzzScratch fills `folder` (of `size` bytes) with a new private folder
// "$TMPDIR/orvex-fuzz-<target>.XXXXXX" ("/tmp" without TMPDIR) and aborts when it cannot be
// made. scripts/fuzz.sh points TMPDIR into the build folder, so that a crashed run, whose exit
// handlers do not run, leaves its folder there rather than in /tmp.
inline void makeFuzzScratch(char* folder, size_t size, const char* target) {
    const char* base = std::getenv("TMPDIR");
    std::snprintf(folder, size, "%s/orvex-fuzz-%s.XXXXXX", base && *base ? base : "/tmp", target);
    if (!mkdtemp(folder))
        std::abort();
}

// writeFuzzInput stores the input in the file `leaf` of a scratch folder for `target` made on
// first use, and returns the file's path; the file and its folder are removed at exit. It
// aborts when the input cannot be written. It is static: the targets compiled together into the
// replay test each keep a file of their own.
static inline const char* writeFuzzInput(const char* target, const char* leaf, const uint8_t* data,
                                         size_t size) {
    // Plain arrays, so that they still exist when the exit handler runs.
    static char folder[512];
    static char file[600];
    if (!file[0]) {
        makeFuzzScratch(folder, sizeof folder, target);
        std::snprintf(file, sizeof file, "%s/%s", folder, leaf);
        std::atexit([] {
            std::remove(file);
            rmdir(folder);
        });
    }
    FILE* out = std::fopen(file, "wb");
    if (!out)
        std::abort();
    if (size && std::fwrite(data, 1, size, out) != size)
        std::abort();
    std::fclose(out);
    return file;
}
