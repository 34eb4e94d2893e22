// PkgToolMain.cpp: pkgtool's command line. Picks the verb; a package or file error becomes one
// line "pkgtool: WHAT: MESSAGE" on standard error and exit status 1, wrong arguments a line
// naming the problem and the usage, and exit status 2.
#include "ExtractCommand.h"
#include "PkgTool.h"
#include "TestCommand.h"

#include <cstring>
#include <exception>
#include <iostream>
#include <map>

#ifndef PKGTOOL_VERSION
#define PKGTOOL_VERSION "1.0.0"
#endif

namespace {

typedef int (*VerbFn)(pkgtool::Context&, const pkgtool::Args&);

const char kUsage[] = "usage: pkgtool list [-v] PKG\n"
                      "       pkgtool info PKG\n"
                      "       pkgtool cat PKG NAME\n"
                      "       pkgtool test PKG\n"
                      "       pkgtool extract PKG DIR\n"
                      "       pkgtool create PKG MIMETYPE NAME=FILE... (NAME/ = a directory)\n"
                      "       pkgtool add PKG NAME=FILE...\n"
                      "       pkgtool remove PKG NAME...\n"
                      "       pkgtool save-as PKG NEW\n"
                      "       pkgtool rewrite PKG\n"
                      "       pkgtool comment PKG [TEXT]\n"
                      "       pkgtool --help | --version\n";

int fail(const std::string& what, const std::string& message) {
    std::cout.flush();
    std::cerr << "pkgtool: " << what << ": " << message << "\n";
    return 1;
}

int usage(const std::string& problem) {
    std::cout.flush();
    std::cerr << "pkgtool: " << problem << "\n" << kUsage;
    return 2;
}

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
    case pkg::PkgErr_BadArgument:
        return ctx.entry.empty() ? std::string() : "directory names end in /, file names do not";
    default:
        return std::string();
    }
}

} // namespace

int main(int argc, char** argv) {
    std::ios_base::sync_with_stdio(false);
    const std::map<std::string, VerbFn> verbs = {
        {"list", pkgtool::runList},       {"info", pkgtool::runInfo},
        {"cat", pkgtool::runCat},         {"extract", pkgtool::runExtract},
        {"create", pkgtool::runCreate},   {"add", pkgtool::runAdd},
        {"remove", pkgtool::runRemove},   {"save-as", pkgtool::runSaveAs},
        {"rewrite", pkgtool::runRewrite}, {"comment", pkgtool::runComment},
        {"test", pkgtool::runTest},
    };
    if (argc < 2)
        return usage("no verb given");
    const std::string first = argv[1];
    if (first == "--help" || first == "-h") {
        std::cout << kUsage;
        return 0;
    }
    if (first == "--version") {
        std::cout << "pkgtool " << PKGTOOL_VERSION << "\n";
        return 0;
    }
    const std::map<std::string, VerbFn>::const_iterator verb = verbs.find(first);
    if (verb == verbs.end())
        return usage("unknown verb '" + first + "'");

    pkgtool::Context ctx;
    ctx.package = first;
    const pkgtool::Args args(argv + 2, argv + argc);
    try {
        const int status = verb->second(ctx, args);
        std::cout.flush();
        if (!std::cout)
            return fail(ctx.what(), "cannot write standard output");
        return status;
    } catch (const pkg::PkgException& e) {
        const int status = fail(ctx.what(), std::string(e.what()) + " (code " +
                                                std::to_string(e.getErrorCode()) + ")");
        const std::string todo = hint(e.getErrorCode(), ctx);
        if (!todo.empty())
            std::cerr << "pkgtool: " << todo << "\n";
        return status;
    } catch (const pkgtool::UsageError& e) {
        return usage(e.text);
    } catch (const pkgtool::Failure& e) {
        return fail(e.what, e.message);
    } catch (const std::exception& e) {
        return fail(ctx.what(), e.what());
    }
}
