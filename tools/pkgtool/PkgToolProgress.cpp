// PkgToolProgress.cpp: the progress line of long-running verbs.
#include "PkgTool.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace pkgtool {

namespace {

std::chrono::milliseconds progressDelay() {
    const char* setting = std::getenv("PKGTOOL_PROGRESS_AFTER_MS");
    if (setting != nullptr && *setting != '\0') {
        char* end = nullptr;
        const long ms = std::strtol(setting, &end, 10);
        if (end != nullptr && *end == '\0' && ms >= 0)
            return std::chrono::milliseconds(ms);
    }
    return std::chrono::milliseconds(1000);
}

} // namespace

Progress::Progress(const std::string& what, std::size_t total)
    : fWhat(what), fTotal(total), fEnabled(::isatty(STDERR_FILENO) == 1), fShown(false),
      fStart(std::chrono::steady_clock::now()), fAfter(progressDelay()) {
    update(0);
}

Progress::~Progress() {
    if (fShown)
        std::fputs("\n", stderr);
}

void Progress::update(std::size_t done) {
    if (!fEnabled)
        return;
    if (!fShown && std::chrono::steady_clock::now() - fStart < fAfter)
        return;
    fShown = true;
    std::fprintf(stderr, "\rpkgtool: %s: %zu/%zu entries", fWhat.c_str(), done, fTotal);
    std::fflush(stderr);
}

} // namespace pkgtool
