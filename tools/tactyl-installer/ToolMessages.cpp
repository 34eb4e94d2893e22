/*
 * Formats the tool's usage text and its one-line failures and writes them with stdio, so a caller
 * can end with the status that the failure functions return.
 */
#include "ToolMessages.h"

#include <cstdio>

namespace {
const char kTool[] = "tactyl-installer";
} // namespace

// The usage text has three %s places, so kTool is passed three times; adding a usage line with the
// tool's name needs another argument.
void printUsage(bool toStdout) {
    std::fprintf(toStdout ? stdout : stderr,
                 "usage: %s install|reinstall|uninstall --media MEDIUM [--hook LIBRARY]\n"
                 "       %s add-product PAYLOADID INSTALLDIR [--hook LIBRARY]\n"
                 "       %s --help\n"
                 "MEDIUM is the folder of an installation medium (holding Plugins.qdmg) or a file "
                 "in it;\nit is passed to the hook as the installer property \"mediaPath\".\n"
                 "The hook's log is printed one line per callback, then one summary line; the "
                 "exit\nstatus is 1 when the hook reported a failed step.\n"
                 "Fixed system paths are taken under ORVEX_ROOT; without it the tool acts on "
                 "the\nreal system (its product database, its hosts, the console user's "
                 "settings).\n",
                 kTool, kTool, kTool);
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
