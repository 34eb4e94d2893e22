// FuzzScratch.h: the private scratch folder of a fuzz target's process.
#pragma once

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
