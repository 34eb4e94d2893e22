// vumo-host: runs the Vumo plug-in inside the stand-in host application, the way Draftel does
// when the user checks or opens a document.
#include "DocumentReport.h"
#include "SvgExport.h"

#include "draftel/Host.h"

#include <boost/filesystem.hpp>
#include <exception>
#include <getopt.h>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

#ifndef ORVEX_VERSION
// This is a fallback for builds that do not define the version on the compiler's command line.
#define ORVEX_VERSION "1.0.0"
#endif

namespace fs = boost::filesystem;

namespace {

const char kTool[] = "vumo-host";
const char kUsage[] =
    "usage: vumo-host check DOC [--plugin BUNDLE]\n"
    "       vumo-host open DOC [--export OUT.svg] [--plugin BUNDLE]\n"
    "       vumo-host --help | --version\n"
    "check prints the plug-in's answer (0, FMT? or CANT); open starts the plug-in,\n"
    "checks and opens DOC, prints every message, alert and the imported document,\n"
    "and writes it as SVG with --export. BUNDLE defaults to the OrvexVumosLoader.aip\n"
    "beside this tool. Options go anywhere before --.\n";

// Once Parse has succeeded, command is "check" or "open", document is the one operand after it,
// and bundle falls back to DefaultBundle. An empty exportTo means that nothing is exported.
struct Options {
    std::string command;
    std::string document;
    std::string exportTo;
    std::string bundle;
};

// Returning the exit status lets callers end with "return Fail(...)". The message goes to stderr,
// away from the report on stdout.
int Fail(const std::string& what, const std::string& message) {
    std::cerr << kTool << ": " << what << ": " << message << "\n";
    return 1;
}

int UsageError(const std::string& problem) {
    std::cerr << kTool << ": " << problem << "\n" << kUsage;
    return 10; // as Info-ZIP's tools
}

// DefaultBundle is the plug-in bundle beside the tool: <bin>/../plugins/ in a build folder,
// <bin>/../lib/orvex/plugins/ where it is installed; the first that exists, else the first.
std::string DefaultBundle(const char* argv0) {
    // readlink writes no terminating null, so the count it returns cuts the buffer to the path's
    // length. When the link cannot be read, argv[0] stands in.
    std::string self(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", &self[0], self.size() - 1);
    self = n > 0 ? self.substr(0, static_cast<std::size_t>(n)) : std::string(argv0);
    // The first parent_path drops the tool's name and the second its folder: /opt/x/bin/vumo-host
    // gives /opt/x.
    const fs::path prefix = fs::path(self).parent_path().parent_path();
    const fs::path built = prefix / "plugins" / "OrvexVumosLoader.aip";
    const fs::path installed = prefix / "lib" / "orvex" / "plugins" / "OrvexVumosLoader.aip";
    // With neither bundle present the build path is returned, so that is the path the error in
    // main names.
    return (fs::exists(built) || !fs::exists(installed) ? built : installed).string();
}

// Parse fills options; it returns "" or the problem with the command line. Options go anywhere
// before "--", as GNU tools take them: "open DOC --export OUT" and "open --export OUT DOC" are
// one command.
std::string Parse(int argc, char** argv, Options& options) {
    static const option kOptions[] = {{"plugin", required_argument, nullptr, 'p'},
                                      {"export", required_argument, nullptr, 'e'},
                                      {nullptr, 0, nullptr, 0}};
    // Kept apart from exportTo because --export "" leaves that string empty, which would otherwise
    // pass for no export at all.
    bool exportGiven = false;
    // getopt's own messages are silenced, since Parse returns the problem as text for UsageError
    // to print.
    opterr = 0;
    optind = 1;
    // The option string declares no short options. Its leading colon makes a missing value come
    // back as ':' instead of '?', which gives it a message of its own.
    for (int letter; (letter = getopt_long(argc, argv, ":", kOptions, nullptr)) != -1;) {
        switch (letter) {
        case 'p':
            options.bundle = optarg;
            break;
        case 'e':
            options.exportTo = optarg;
            exportGiven = true;
            break;
        case ':':
            return std::string("option ") + argv[optind - 1] + " needs a value";
        default:
            return "unexpected argument '" +
                   (optopt != 0 ? std::string("-") + static_cast<char>(optopt)
                                : std::string(argv[optind - 1])) +
                   "'";
        }
    }
    // getopt_long has moved the operands behind the options by now, so "open --export a.svg d"
    // leaves {"open", "d"} here.
    const std::vector<std::string> operands(argv + optind, argv + argc);
    if (operands.empty())
        return "no command";
    options.command = operands[0];
    if (options.command != "check" && options.command != "open")
        return "unknown command '" + options.command + "'";
    if (operands.size() < 2)
        return options.command + " needs a document";
    if (operands.size() > 2)
        return "unexpected argument '" + operands[2] + "'";
    options.document = operands[1];
    if (exportGiven && options.command != "open")
        return "unexpected argument '--export': check exports nothing";
    if (exportGiven && options.exportTo.empty())
        return "--export needs a file name";
    if (options.bundle.empty())
        options.bundle = DefaultBundle(argv[0]);
    return "";
}

// HasPluginCode tells whether the bundle holds a shared object where the host looks for one.
bool HasPluginCode(const std::string& bundle) {
    // With an error code instead of exceptions, a missing or unreadable folder ends the loop and
    // counts as a bundle without code.
    boost::system::error_code error;
    const fs::path code = fs::path(bundle) / "Contents" / "Linux";
    for (fs::directory_iterator it(code, error), end; !error && it != end; it.increment(error))
        if (it->path().extension() == ".so")
            return true;
    return false;
}

// Step prints one message sent to the plug-in with its result (open only).
ASErr Step(bool print, const char* caller, const char* selector, ASErr result) {
    // The message has already been sent when Step is entered, because its result is an argument.
    // Alerts raised during the call therefore print before this line.
    if (print)
        std::cout << caller << " / " << selector << ": " << CodeText(result) << "\n";
    return result;
}

// PluginFormat returns the format the plug-in registered, or null.
DTFileFormatHandle PluginFormat(draftel::Host& host, draftel::HostPlugin& plugin) {
    // Formats are matched by the address of their owner, and the first match wins if the plug-in
    // registered several.
    for (draftel::FileFormat* format : host.formats().formats())
        if (format->owner == &plugin)
            return format->handle();
    return nullptr;
}

int Run(const Options& options) {
    const bool open = options.command == "open";
    draftel::Host host;
    // For check, alerts go to stderr so that Run itself puts nothing but the answer on stdout.
    host.onAlert = [open](const std::string& text) {
        (open ? std::cout : std::cerr) << "alert: " << text << "\n";
    };
    // A pointer carries the loaded plug-in out of the try block, which is there so that a load
    // failure is reported against the bundle; main's handler would name the document.
    draftel::LoadedPlugin* loaded = nullptr;
    try {
        loaded = &host.load(options.bundle);
    } catch (const draftel::HostError& error) {
        return Fail(options.bundle, error.what());
    }
    draftel::LoadedPlugin& plugin = *loaded;

    if (Step(open, kHXInterfaceCaller, kHXInterfaceStartupSelector, host.startup(plugin)) != kNoErr)
        return Fail(options.bundle, "the plug-in did not start");
    // The lookup has to follow startup, as the plug-in must have registered its format by then.
    DTFileFormatHandle format = PluginFormat(host, plugin);
    if (!format) {
        Step(open, kHXInterfaceCaller, kHXInterfaceShutdownSelector, host.shutdown(plugin));
        return Fail(options.bundle, "the plug-in registered no file format");
    }

    const ASErr check = Step(
        open, kDTFileFormatCaller, kDTCheckSelector,
        host.sendFileFormat(plugin, kDTCheckSelector, format, options.document, kFileFormatRead));
    // The answer is the output, not the exit status: check returns 0 even when the plug-in refuses
    // the document.
    if (!open) {
        host.shutdown(plugin);
        std::cout << CodeText(check) << "\n";
        return 0;
    }

    // Like the host, open only what the check accepted.
    ASErr opened = check;
    // If the check refused the document, opened keeps that code and the failure below reports it.
    // Otherwise the new document must exist before the go message, and it takes only the file
    // name: "dir/a.x" becomes "a.x".
    if (check == kNoErr) {
        host.newDocument(fs::path(options.document).filename().string());
        opened = Step(
            true, kDTFileFormatCaller, kDTGoSelector,
            host.sendFileFormat(plugin, kDTGoSelector, format, options.document, kFileFormatRead));
    }
    // Shutdown is sent whether or not the document opened, and its result is printed without
    // affecting the exit status.
    Step(true, kHXInterfaceCaller, kHXInterfaceShutdownSelector, host.shutdown(plugin));
    if (opened != kNoErr)
        return Fail(options.document, "not opened (" + CodeText(opened) + ")");

    // Reaching this point means that newDocument ran and the go message succeeded. The document
    // belongs to the host, so it is read here after the plug-in's shutdown.
    const draftel::Document& document = *host.currentDocument();
    PrintDocument(std::cout, document);
    if (!options.exportTo.empty()) {
        // A failed export still exits with 1, although the document has been printed by then.
        std::string error;
        if (!ExportSvg(document, options.exportTo, error))
            return Fail(options.exportTo, error);
        std::cout << "exported: " << options.exportTo << "\n";
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Help and version count only as the sole argument. Parse does not know them, so "open --help"
    // is a usage error.
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::cout << kUsage;
        return 0;
    }
    if (argc == 2 && std::string(argv[1]) == "--version") {
        std::cout << kTool << " " << ORVEX_VERSION << "\n";
        return 0;
    }
    Options options;
    const std::string problem = Parse(argc, argv, options);
    if (!problem.empty())
        return UsageError(problem);
    // The bundle is examined before the document, so when both are missing the message is about
    // the bundle.
    if (!HasPluginCode(options.bundle))
        return Fail(options.bundle, "no plug-in bundle (expected Contents/Linux/"
                                    "OrvexVumosLoader.so); pass --plugin BUNDLE");
    if (!fs::exists(options.document))
        return Fail(options.document, "no such file");
    // Exceptions that Run does not handle itself become an error message and status 1 instead of
    // ending the process abnormally.
    try {
        return Run(options);
    } catch (const std::exception& error) {
        return Fail(options.document, error.what());
    }
}
