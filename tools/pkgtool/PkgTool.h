// PkgTool.h: the pieces the pkgtool verbs share.
#pragma once

#include <pkglib/Package.h>

#include <string>
#include <vector>

namespace pkgtool {

// Args are the operands of one verb (the words after the verb itself).
typedef std::vector<std::string> Args;

// UsageError reports a verb called with the wrong operands; main prints its text and exits 1.
struct UsageError {
    std::string text;
};

// Failure is a non-package error with its subject, printed as "pkgtool: WHAT: MESSAGE".
struct Failure {
    std::string what;
    std::string message;
};

// Context tracks what a verb is working on, so that an error names it.
struct Context {
    // subject is the package or entry the current step works on (the WHAT of an error).
    std::string subject;
};

// openForReading opens the package `path` for reading, with no policies and no parser.
pkg::PkgPackagePtr openForReading(Context& ctx, const std::string& path);

// runList prints one line per entry in central-directory order:
// METHOD<TAB>SIZE<TAB>COMPRESSED<TAB>CRC32<TAB>NAME.
int runList(Context& ctx, const Args& args);
// runInfo prints the mimetype, conformance, entries and comment lines of a package.
int runInfo(Context& ctx, const Args& args);
// runCat copies one entry's bytes to standard output.
int runCat(Context& ctx, const Args& args);

} // namespace pkgtool
