// tactyl-installer: runs the phases of an install mode through the hook library and prints the
// hook's log, one line per callback, then a summary; records installed products in the product
// database.
#include "AddProduct.h"
#include "RunSummary.h"
#include "ToolMessages.h"
#include "platform/installer/Installer.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

using orvex::installer::HookLibrary;
using orvex::installer::InstallMode;

namespace {

const char kMediumFile[] = "Setup.xml";
const char kImageName[] = "Plugins.qdmg";

int usage() {
    printUsage(false);
    return kUsageStatus;
}

// mediaPathFor turns the --media argument into the installer's "mediaPath": a file of the
// medium is passed as it is, a folder as its "Setup.xml". False when the folder it names holds
// no disk image.
bool mediaPathFor(const std::string& medium, std::string& mediaPath) {
    struct stat st;
    if (stat(medium.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        mediaPath = medium + "/" + kMediumFile;
    } else {
        mediaPath = medium;
    }
    const std::string::size_type slash = mediaPath.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : mediaPath.substr(0, slash);
    return stat((folder + "/" + kImageName).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void printLine(const char* line) {
    std::fputs(line, stdout);
    const size_t length = std::strlen(line);
    if (length == 0 || line[length - 1] != '\n')
        std::fputc('\n', stdout);
    std::fflush(stdout);
}

int runMode(const std::string& verb, InstallMode mode, const std::string& medium,
            const std::string& hookPath) {
    std::string media;
    // Removal does not read the medium, so only installing needs one.
    if (!mediaPathFor(medium, media) && mode != InstallMode::kUninstall)
        return fail(medium, "no installation medium (Plugins.qdmg not found); pass --media FOLDER");
    HookLibrary hook;
    std::string error;
    if (!hook.load(hookPath, error))
        return failToLoadHook(hookPath, error);
    RunSummary summary;
    const orvex::installer::LogSink sink = [&summary](const char* line) {
        printLine(line);
        summary.take(line);
    };
    std::vector<int32_t> results;
    int32_t result = hook.runMode(mode, {{"mediaPath", media}}, &sink, &results);
    if (result != 0)
        return fail(verb, "the hook returned " + std::to_string(result));
    printLine(summary.line(verb, mode == InstallMode::kUninstall).c_str());
    return summary.failed() ? kFailureStatus : 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> positional;
    std::string media, hookPath = orvex::installer::defaultHookPath();
    bool haveMedia = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            printUsage(true);
            return 0;
        }
        if ((arg == "--media" || arg == "--hook") && i + 1 < argc) {
            (arg == "--media" ? media : hookPath) = argv[++i];
            haveMedia = haveMedia || arg == "--media";
        } else if (arg.compare(0, 2, "--") == 0) {
            return usage();
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.empty())
        return usage();
    const std::string& verb = positional[0];
    static const struct {
        const char* verb;
        InstallMode mode;
    } gModes[] = {{"install", InstallMode::kInstall},
                  {"reinstall", InstallMode::kReinstall},
                  {"uninstall", InstallMode::kUninstall}};
    for (const auto& entry : gModes) {
        if (verb == entry.verb) {
            if (positional.size() != 1 || !haveMedia)
                return usage();
            return runMode(verb, entry.mode, media, hookPath);
        }
    }
    if (verb == "add-product" && positional.size() == 3 && !haveMedia)
        return addProduct(positional[1], positional[2], hookPath);
    return usage();
}
