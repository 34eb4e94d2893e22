// tactyl-installer: runs the phases of an install mode through the hook library and prints the
// hook's log, one line per callback, then a summary; records installed products in the product
// database.
#include "AddProduct.h"
#include "RunSummary.h"
#include "ToolMessages.h"
#include "installer/Installer.h"
#include "system/Settings.h"

#include <cstdio>
#include <cstring>
#include <getopt.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#ifndef ORVEX_VERSION
#define ORVEX_VERSION "1.0.0"
#endif

using orvex::installer::HookLibrary;
using orvex::installer::InstallMode;

namespace {

const char kMediumFile[] = "Setup.xml";
const char kImageName[] = "Plugins.qdmg";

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

// kModes are the install modes the tool runs, by verb.
const struct {
    const char* verb;
    InstallMode mode;
} kModes[] = {{"install", InstallMode::kInstall},
              {"reinstall", InstallMode::kReinstall},
              {"uninstall", InstallMode::kUninstall}};

// CommandLine is what the arguments asked for.
struct CommandLine {
    std::vector<std::string> operands;
    std::string media;
    std::string hookPath = orvex::installer::defaultHookPath();
    bool haveMedia = false;
    bool system = false;
};

// checkOperands returns what is wrong with the operands of the verb, or "" when nothing is.
std::string checkOperands(const CommandLine& line) {
    const std::string& verb = line.operands[0];
    for (const auto& entry : kModes) {
        if (verb != entry.verb)
            continue;
        if (line.operands.size() > 1)
            return "too many operands for " + verb + ": " + line.operands[1];
        if (!line.haveMedia)
            return verb + " needs --media MEDIUM";
        return "";
    }
    if (verb == "add-product") {
        if (line.haveMedia)
            return "add-product takes no --media";
        if (line.operands.size() < 3)
            return "add-product needs PAYLOADID and INSTALLDIR";
        if (line.operands.size() > 3)
            return "too many operands for add-product: " + line.operands[3];
        if (!isProductId(line.operands[1]))
            return "add-product: '" + line.operands[1] +
                   "' is not a product ID (a GUID in braces, in upper-case hexadecimal digits, "
                   "such as {E05B2F76-1C4A-4D92-A3E8-7B6C5D4E3F54})";
        return "";
    }
    return "unknown verb '" + verb + "'";
}

// checkTarget returns what is wrong with the system the tool would act on: the real one only
// when --system asks for it, and never both a sandbox and the real system.
std::string checkTarget(const CommandLine& line) {
    const std::string root = orvex::sys::orvexRoot();
    if (root.empty() && !line.system)
        return "ORVEX_ROOT names no sandbox, so this would act on the real system (its product "
               "database, its hosts, the console user's settings); pass --system to do that";
    if (!root.empty() && line.system)
        return "--system acts on the real system, but ORVEX_ROOT names the sandbox " + root +
               "; unset ORVEX_ROOT or leave out --system";
    return "";
}

} // namespace

int main(int argc, char** argv) {
    static const option kOptions[] = {
        {"media", required_argument, nullptr, 'm'}, {"hook", required_argument, nullptr, 'k'},
        {"system", no_argument, nullptr, 's'},      {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},     {nullptr, 0, nullptr, 0}};
    CommandLine line;
    opterr = 0;
    for (int option; (option = getopt_long(argc, argv, ":h", kOptions, nullptr)) != -1;) {
        switch (option) {
        case 'h':
            printUsage(true);
            return 0;
        case 'V':
            std::printf("tactyl-installer %s\n", ORVEX_VERSION);
            return 0;
        case 'm':
            line.media = optarg;
            line.haveMedia = true;
            break;
        case 'k':
            line.hookPath = optarg;
            break;
        case 's':
            line.system = true;
            break;
        case ':':
            return usageError(std::string("option ") + argv[optind - 1] + " needs an argument");
        default:
            return usageError("unknown option " + (optopt ? std::string("-") + char(optopt)
                                                          : std::string(argv[optind - 1])));
        }
    }
    for (int i = optind; i < argc; ++i)
        line.operands.push_back(argv[i]);
    if (line.operands.empty())
        return usageError("no verb given");
    if (std::string problem = checkOperands(line); !problem.empty())
        return usageError(problem);
    if (std::string problem = checkTarget(line); !problem.empty())
        return usageError(problem);

    const std::string& verb = line.operands[0];
    for (const auto& entry : kModes)
        if (verb == entry.verb)
            return runMode(verb, entry.mode, line.media, line.hookPath);
    return addProduct(line.operands[1], line.operands[2], line.hookPath);
}
