// PkgToolMain.cpp: pkgtool's command line. Picks the verb and parses its options and operands;
// a package or file error becomes one line "pkgtool: WHAT: MESSAGE" on standard error and exit
// status 1, wrong arguments a line naming the problem and the verb's usage, and exit status 10.
#include "PkgTool.h"
#include "PkgToolCommandLine.h"

#include <pkglib/PkgContextException.h>

#include <exception>
#include <iostream>
#include <sys/stat.h>

#ifndef PKGTOOL_VERSION
#define PKGTOOL_VERSION "1.0.0"
#endif

namespace {

int fail(const std::string& what, const std::string& message) {
    pkgtool::reportError(what, message);
    return pkgtool::kExitError;
}

// usage reports `problem` with the usage of `verb`, or of every verb when it is null.
int usage(const std::string& problem, const pkgtool::VerbSpec* verb) {
    std::cout.flush();
    std::cerr << "pkgtool: " << problem << "\n"
              << (verb != nullptr ? "usage: " + pkgtool::usageLine(*verb) + "\n"
                                  : pkgtool::usageText());
    return pkgtool::kExitUsage;
}

// kEndRecordSize is the size of the smallest ZIP file, an empty archive's end record.
const off_t kEndRecordSize = 22;

// hint says what to do about a package error, or nothing.
std::string hint(pkg::PkgLib_Package_Error code, const pkgtool::Context& ctx) {
    switch (code) {
    case pkg::PkgErr_EntryNotFound:
        return "'pkgtool list " + ctx.package + "' shows the entries";
    case pkg::PkgErr_NotValidPackage:
    case pkg::PkgErr_FindECD:
        return ctx.package + " is not a ZIP package";
    case pkg::PkgErr_SplitZip:
        return "split archives are not supported; join the parts first (zip -s 0)";
    case pkg::PkgErr_Unknown: {
        // The library reports a file too short for an end record with the system's error for
        // the seek in front of its start ("Invalid argument"), which alone says little.
        struct stat status;
        if (::stat(ctx.package.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
            status.st_size < kEndRecordSize)
            return ctx.package + " is not a ZIP package (too short for an end record)";
        return std::string();
    }
    case pkg::PkgErr_BadArgument:
        return ctx.entry.empty() ? std::string() : "directory names end in /, file names do not";
    default:
        return std::string();
    }
}

int run(const pkgtool::VerbSpec& verb, const pkgtool::Invocation& call) {
    pkgtool::Context ctx;
    ctx.package = verb.name;
    try {
        const int status = verb.run(ctx, call);
        std::cout.flush();
        if (!std::cout)
            return fail(ctx.what(), "cannot write standard output");
        return status;
    } catch (const pkg::PkgException& e) {
        const int status =
            fail(ctx.what(), pkgtool::withCode(pkg::errorTextWithoutContext(e), e.getErrorCode()));
        const std::string todo = hint(e.getErrorCode(), ctx);
        if (!todo.empty())
            std::cerr << "pkgtool: " << todo << "\n";
        return status;
    } catch (const pkgtool::UsageError& e) {
        return usage(e.text, &verb);
    } catch (const pkgtool::Failure& e) {
        return fail(e.what, e.message);
    } catch (const std::exception& e) {
        return fail(ctx.what(), e.what());
    }
}

} // namespace

int main(int argc, char** argv) {
    std::ios_base::sync_with_stdio(false);
    if (argc < 2)
        return usage("no verb given", nullptr);
    const std::string first = argv[1];
    if (first == "--help" || first == "-h") {
        std::cout << pkgtool::usageText();
        return pkgtool::kExitSuccess;
    }
    if (first == "--version") {
        std::cout << "pkgtool " << PKGTOOL_VERSION << "\n";
        return pkgtool::kExitSuccess;
    }
    const pkgtool::VerbSpec* verb = pkgtool::findVerb(first);
    if (verb == nullptr)
        return usage(first[0] == '-' ? "unknown option " + first : "unknown verb '" + first + "'",
                     nullptr);
    pkgtool::ParsedLine parsed;
    try {
        parsed = pkgtool::parseInvocation(*verb, argc - 1, argv + 1);
    } catch (const pkgtool::UsageError& e) {
        return usage(e.text, verb);
    }
    if (parsed.help) {
        std::cout << pkgtool::verbHelp(*verb);
        return pkgtool::kExitSuccess;
    }
    return run(*verb, parsed.call);
}
