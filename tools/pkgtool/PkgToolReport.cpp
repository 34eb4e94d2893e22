// PkgToolReport.cpp: the pieces of pkgtool's messages and settings that every verb shares.
#include "PkgTool.h"

#include <cstdlib>
#include <iostream>

namespace pkgtool {

std::chrono::milliseconds millisecondsSetting(const char* name,
                                              std::chrono::milliseconds fallback) {
    const char* setting = std::getenv(name);
    if (setting != nullptr && *setting != '\0') {
        char* end = nullptr;
        const long ms = std::strtol(setting, &end, 10);
        // The whole text must be a number of at least 0: "250" gives 250 ms and "0" gives 0, while
        // "250ms" and "-5" give the fallback.
        if (end != nullptr && *end == '\0' && ms >= 0)
            return std::chrono::milliseconds(ms);
    }
    return fallback;
}

void reportError(const std::string& what, const std::string& message) {
    // What was printed so far goes out first, so that the message follows it where both streams
    // share a terminal.
    std::cout.flush();
    std::cerr << "pkgtool: " << what << ": " << message << "\n";
}

std::string withCode(const std::string& text, int code) {
    return text + " (code " + std::to_string(code) + ")";
}

} // namespace pkgtool
