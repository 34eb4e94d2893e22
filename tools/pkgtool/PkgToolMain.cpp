// PkgToolMain.cpp: pkgtool's command line: picks the verb and turns every failure into one
// line on standard error and exit status 1.
#include "PkgTool.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <map>

namespace {

typedef int (*VerbFn)(pkgtool::Context&, const pkgtool::Args&);

const char kUsage[] =
    "pkgtool list PKG | info PKG | cat PKG NAME | create PKG MIMETYPE NAME=FILE... | "
    "add PKG NAME=FILE... | remove PKG NAME... | save-as PKG NEW | rewrite PKG | "
    "comment PKG [TEXT]";

int fail(const std::string& what, const std::string& message) {
    std::cout.flush();
    std::cerr << "pkgtool: " << what << ": " << message << "\n";
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    std::ios_base::sync_with_stdio(false);
    const std::map<std::string, VerbFn> verbs = {
        {"list", pkgtool::runList},       {"info", pkgtool::runInfo},
        {"cat", pkgtool::runCat},         {"create", pkgtool::runCreate},
        {"add", pkgtool::runAdd},         {"remove", pkgtool::runRemove},
        {"save-as", pkgtool::runSaveAs},  {"rewrite", pkgtool::runRewrite},
        {"comment", pkgtool::runComment},
    };
    if (argc < 2)
        return fail("usage", kUsage);
    const std::map<std::string, VerbFn>::const_iterator verb = verbs.find(argv[1]);
    if (verb == verbs.end())
        return fail(argv[1], std::string("unknown verb; usage: ") + kUsage);

    pkgtool::Context ctx;
    ctx.subject = argv[1];
    const pkgtool::Args args(argv + 2, argv + argc);
    try {
        const int status = verb->second(ctx, args);
        std::cout.flush();
        if (!std::cout)
            return fail(ctx.subject, "cannot write standard output");
        return status;
    } catch (const pkg::PkgException& e) {
        return fail(ctx.subject,
                    std::string(e.what()) + " (code " + std::to_string(e.getErrorCode()) + ")");
    } catch (const pkgtool::UsageError& e) {
        return fail("usage", e.text);
    } catch (const pkgtool::Failure& e) {
        return fail(e.what, e.message);
    } catch (const std::exception& e) {
        return fail(ctx.subject, e.what());
    }
}
