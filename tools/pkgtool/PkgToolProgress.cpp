// PkgToolProgress.cpp: the progress line of long-running verbs.
#include "PkgTool.h"

#include <cstdio>
#include <unistd.h>

namespace pkgtool {

ProgressLine::ProgressLine()
    : fEnabled(::isatty(STDERR_FILENO) == 1), fShown(false),
      fStart(std::chrono::steady_clock::now()),
      fAfter(millisecondsSetting("PKGTOOL_PROGRESS_AFTER_MS", std::chrono::milliseconds(1000))) {}

ProgressLine::~ProgressLine() {
    // update() writes no line end, so a line that was shown still needs one here.
    if (fShown)
        std::fputs("\n", stderr);
}

bool ProgressLine::due() {
    // The delay holds back only the first showing: on a terminal, once fShown is set, every later
    // call is due at once.
    if (!fEnabled || (!fShown && std::chrono::steady_clock::now() - fStart < fAfter))
        return false;
    fShown = true;
    return true;
}

Progress::Progress(const std::string& what, std::size_t total) : fWhat(what), fTotal(total) {
    // With a delay of 0 ms, a terminal shows the line at 0 entries already.
    update(0);
}

void Progress::update(std::size_t done) {
    if (!fLine.due())
        return;
    std::fprintf(stderr, "\rpkgtool: %s: %zu/%zu entries", fWhat.c_str(), done, fTotal);
    std::fflush(stderr);
}

} // namespace pkgtool
