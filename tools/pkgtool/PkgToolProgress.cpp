// PkgToolProgress.cpp: the progress line of long-running verbs.
#include "PkgTool.h"

#include <cstdio>
#include <unistd.h>

namespace pkgtool {

// Progress stores the counts it is given, then asks its ProgressLine whether to draw; the clock
// starts at construction, so work that ends before the delay prints nothing.
ProgressLine::ProgressLine(bool quiet)
    : fEnabled(!quiet && ::isatty(STDERR_FILENO) == 1), fShown(false),
      fStart(std::chrono::steady_clock::now()),
      fAfter(millisecondsSetting("PKGTOOL_PROGRESS_AFTER_MS", std::chrono::milliseconds(1000))) {}

ProgressLine::~ProgressLine() {
    // Updates leave the cursor on the line, so later output would otherwise run on from it.
    if (fShown)
        std::fputs("\n", stderr);
}

bool ProgressLine::due() {
    // Once the line is shown the delay no longer matters, and every later update redraws it.
    if (!fEnabled || (!fShown && std::chrono::steady_clock::now() - fStart < fAfter))
        return false;
    fShown = true;
    return true;
}

Progress::Progress(const std::string& what, std::size_t total, bool quiet, std::uint64_t totalBytes)
    : fLine(quiet), fWhat(what), fTotal(total), fTotalBytes(totalBytes) {
    update(0);
}

void Progress::update(std::size_t done, std::uint64_t bytesDone) {
    // Stored before the check because addBytes builds on these counts even while nothing is shown.
    fDone = done;
    fBytesDone = bytesDone;
    if (!fLine.due())
        return;
    // MB means 1e6 bytes: 2500000 of 10000000 prints as 2.5/10.0 MB.
    if (fTotalBytes == kNoBytes)
        std::fprintf(stderr, "\rpkgtool: %s: %zu/%zu entries", fWhat.c_str(), done, fTotal);
    else
        std::fprintf(stderr, "\rpkgtool: %s: %zu/%zu entries, %.1f/%.1f MB", fWhat.c_str(), done,
                     fTotal, static_cast<double>(bytesDone) / 1e6,
                     static_cast<double>(fTotalBytes) / 1e6);
    std::fflush(stderr);
}

} // namespace pkgtool
