#include "ToolMessages.h"

#include <cstdio>

namespace {
const char kTool[] = "tactyl-installer";
} // namespace

void printUsage(bool toStdout) {
    std::fprintf(toStdout ? stdout : stderr,
                 "usage: %s install|reinstall|uninstall --media MEDIUM [--hook LIBRARY] "
                 "[--system]\n"
                 "       %s add-product PAYLOADID INSTALLDIR [--hook LIBRARY] [--system]\n"
                 "       %s --help | --version\n"
                 "MEDIUM is the folder of an installation medium (holding Plugins.qdmg) or a file "
                 "in it;\nit is passed to the hook as the installer property \"mediaPath\".\n"
                 "PAYLOADID is a product ID: a GUID in braces, in upper-case hexadecimal digits,\n"
                 "such as {E05B2F76-1C4A-4D92-A3E8-7B6C5D4E3F54}.\n"
                 "The hook's log is printed one line per callback, then one summary line; the "
                 "exit\nstatus is 1 when the hook reported a failed step.\n"
                 "Fixed system paths are taken under ORVEX_ROOT, a sandbox folder. Without it the "
                 "tool\nrefuses to run unless --system is given, which acts on the real system "
                 "(its product\ndatabase, its hosts, the console user's settings).\n",
                 kTool, kTool, kTool);
}

int usageError(const std::string& problem) {
    std::fprintf(stderr, "%s: %s\n", kTool, problem.c_str());
    printUsage(false);
    return kUsageStatus;
}

// Returning the status lets a caller report and leave in one statement, as failToLoadHook does.
int fail(const std::string& what, const std::string& message) {
    std::fprintf(stderr, "%s: %s: %s\n", kTool, what.c_str(), message.c_str());
    return kFailureStatus;
}

// The library's path takes the WHAT place, so the user sees which path was tried.
int failToLoadHook(const std::string& hookPath, const std::string& error) {
    return fail(hookPath, "cannot load the hook library: " + error +
                              "; build TactylPlugin or pass --hook LIBRARY");
}
