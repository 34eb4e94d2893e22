// PkgToolVerbs.cpp: the table of pkgtool's verbs. A new verb or option is one entry here (and
// the function that runs it); parsing, usage and help follow from the table.
#include "ExtractCommand.h"
#include "PkgToolCommandLine.h"

namespace pkgtool {

const std::vector<VerbSpec>& verbTable() {
    static const std::vector<VerbSpec> verbs = {
        {"list", runList, {{'v', "verbose", nullptr, "the table of unzip -v"}}, 1, 1, "PKG"},
        {"info", runInfo, {}, 1, 1, "PKG"},
        {"cat", runCat, {}, 2, 2, "PKG NAME"},
        {"extract", runExtract, {}, 2, 2, "PKG DIR"},
        {"create",
         runCreate,
         {{'j', "jobs", "N", "deflate on N threads (default: one per core)"}},
         2,
         kAnyCount,
         "PKG MIMETYPE PATH|NAME=FILE... (folders packed whole; NAME/ = a directory)"},
        {"add", runAdd, {}, 2, kAnyCount, "PKG PATH|NAME=FILE..."},
        {"remove", runRemove, {}, 2, kAnyCount, "PKG NAME..."},
        {"save-as", runSaveAs, {}, 2, 2, "PKG NEW"},
        {"rewrite", runRewrite, {}, 1, 1, "PKG"},
        {"comment", runComment, {}, 1, 2, "PKG [TEXT]"},
    };
    return verbs;
}

} // namespace pkgtool
