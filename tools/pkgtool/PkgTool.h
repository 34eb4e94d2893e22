// PkgTool.h: the pieces the pkgtool verbs share.
#pragma once

#include <pkglib/Package.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace pkgtool {

// Exit statuses of pkgtool, as Info-ZIP's unzip uses them where they overlap.
enum ExitStatus {
    kExitSuccess = 0,
    kExitError = 1,   // an error that is not one of the two below
    kExitDamaged = 2, // damaged data: a CRC mismatch or an entry that cannot be decoded
    kExitUsage = 10,  // an unknown option, wrong operands or an operand that is not usable
    kExitNoMatch = 11 // a NAME operand that matches no entry (nothing was done)
};

// Args are the operands of one verb (the words after the verb and its options).
typedef std::vector<std::string> Args;

// Invocation is one verb's command line after parsing: the options given, in their order
// (a value-less option with an empty value), and the operands.
struct Invocation {
    std::vector<std::pair<char, std::string>> options;
    Args operands;

    // has is true when the option `letter` was given.
    bool has(char letter) const {
        for (const auto& option : options)
            if (option.first == letter)
                return true;
        return false;
    }
    // value returns the value of the last `letter` option given, or `fallback`.
    std::string value(char letter, const std::string& fallback = std::string()) const {
        for (auto it = options.rbegin(); it != options.rend(); ++it)
            if (it->first == letter)
                return it->second;
        return fallback;
    }
};

// threadsOption returns the number of threads -j N asks for (1 to 1024), by default one per
// core this process may run on; another N throws UsageError.
unsigned threadsOption(const Invocation& call);

// UsageError reports a verb called with unusable options or operands; main prints the problem
// and the verb's usage and exits with kExitUsage.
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
    // package is the package file the verb works on; entry the entry inside it, or empty.
    std::string package;
    std::string entry;

    // what names the package and, when there is one, the entry: the WHAT of an error line.
    std::string what() const { return entry.empty() ? package : package + ": " + entry; }
    // at makes `path` the package worked on, with no entry yet.
    void at(const std::string& path) {
        package = path;
        entry.clear();
    }
};

// millisecondsSetting returns the environment variable `name` as a number of milliseconds (0 or
// more, digits only), or `fallback` when it is unset, empty or not such a number.
std::chrono::milliseconds millisecondsSetting(const char* name, std::chrono::milliseconds fallback);

// reportError writes "pkgtool: WHAT: MESSAGE" on standard error, once standard output has
// been written out, so that the line follows what the verb printed before it.
void reportError(const std::string& what, const std::string& message);

// withCode returns `text` followed by " (code N)": how a package error names its code.
std::string withCode(const std::string& text, int code);

// ProgressLine is a line on standard error that is rewritten in place, but only when standard
// error is a terminal and the work has run longer than PKGTOOL_PROGRESS_AFTER_MS milliseconds
// (default 1000; 0 shows it at once), and never when `quiet` (the verbs' -q).
class ProgressLine {
public:
    explicit ProgressLine(bool quiet = false);
    // ~ProgressLine ends a shown line.
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // enabled is true when standard error is a terminal.
    bool enabled() const { return fEnabled; }
    // due is true when the line is to be written now; from then on it counts as shown.
    bool due();

private:
    bool fEnabled;
    bool fShown;
    std::chrono::steady_clock::time_point fStart;
    std::chrono::milliseconds fAfter;
};

// Progress shows "pkgtool: WHAT: N/M entries" on a ProgressLine, followed by ", X/Y MB" when it
// counts bytes too, so that a large entry moves the line.
class Progress {
public:
    // kNoBytes is the byte total of a Progress that counts entries only.
    static const std::uint64_t kNoBytes = ~std::uint64_t(0);

    Progress(const std::string& what, std::size_t total, bool quiet = false,
             std::uint64_t totalBytes = kNoBytes);
    // update reports that `done` of the entries are finished and `bytesDone` bytes handled.
    void update(std::size_t done, std::uint64_t bytesDone = 0);
    // addBytes reports `n` more bytes handled within the current entry.
    void addBytes(std::uint64_t n) { update(fDone, fBytesDone + n); }

private:
    ProgressLine fLine;
    std::string fWhat;
    std::size_t fTotal;
    std::uint64_t fTotalBytes;
    std::size_t fDone = 0;
    std::uint64_t fBytesDone = 0;
};

// openForReading opens the package `path` for reading, with no policies, and makes it the one
// `ctx` names; `parser`, when given, reads its properties document for the writers.
pkg::PkgPackagePtr openForReading(Context& ctx, const std::string& path,
                                  pkg::IXMLParser* parser = nullptr);

// runList prints one line per entry in central-directory order:
// METHOD<TAB>SIZE<TAB>COMPRESSED<TAB>CRC32<TAB>NAME; with -v a table like unzip -v's.
int runList(Context& ctx, const Invocation& call);
// runInfo prints the mimetype, conformance, entries and comment lines of a package.
int runInfo(Context& ctx, const Invocation& call);
// runCat copies one entry's bytes to standard output.
int runCat(Context& ctx, const Invocation& call);

// runCreate makes a new conforming package with its "mimetype" entry first and the given
// NAME=FILE entries (a NAME ending in "/" makes a directory).
int runCreate(Context& ctx, const Invocation& call);
// runAdd adds or replaces NAME=FILE entries of an existing package.
int runAdd(Context& ctx, const Invocation& call);
// runRemove removes the named entries of a package.
int runRemove(Context& ctx, const Invocation& call);
// runSaveAs writes the package under a new name; the original is left as it is.
int runSaveAs(Context& ctx, const Invocation& call);
// runRewrite rewrites the package file in place.
int runRewrite(Context& ctx, const Invocation& call);
// runComment sets the archive comment to TEXT, or removes it without TEXT.
int runComment(Context& ctx, const Invocation& call);

} // namespace pkgtool
