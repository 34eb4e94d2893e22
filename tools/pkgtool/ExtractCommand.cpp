// ExtractCommand.cpp: pkgtool extract [-j N] [-n|-o] [-k] [-x PATTERN] PKG DIR [NAME...] (or
// -d DIR PKG [NAME...]), run by the package library's extraction engine, the one the plug-in and
// the disk-image tool use; only the options, the selection, the progress line and the messages
// are pkgtool's.
#include "ExtractCommand.h"

#include "InterruptCleanup.h"
#include "NameSelection.h"

#include <pkglib/PkgExtractor.h>

#include <boost/filesystem/operations.hpp>
#include <boost/system/error_code.hpp>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pkgtool {

namespace {

// ByteProgress shows "pkgtool: PKG: N/M entries, X/Y MB" on a terminal, like the other verbs'
// progress line, counting bytes so that a large entry moves too.
class ByteProgress {
public:
    ByteProgress(const std::string& what, bool quiet) : fLine(quiet), fWhat(what) {}
    bool enabled() const { return fLine.enabled(); }
    void update(const pkg::PkgExtractProgress& p) {
        fLast = p;
        if (!fLine.due())
            return;
        std::fprintf(stderr, "\rpkgtool: %s: %llu/%llu entries, %.1f/%.1f MB", fWhat.c_str(),
                     static_cast<unsigned long long>(p.fEntriesDone),
                     static_cast<unsigned long long>(p.fEntriesTotal), p.fBytesDone / 1e6,
                     p.fBytesTotal / 1e6);
        std::fflush(stderr);
    }
    void finish() {
        pkg::PkgExtractProgress p = fLast;
        p.fEntriesDone = p.fEntriesTotal;
        p.fBytesDone = p.fBytesTotal;
        if (enabled())
            update(p);
    }

private:
    ProgressLine fLine;
    std::string fWhat;
    pkg::PkgExtractProgress fLast;
};

// MadeDestination makes the destination folder and the missing folders above it, and removes
// those it made again unless the run keeps them: a failed run leaves no empty folder behind.
class MadeDestination {
public:
    explicit MadeDestination(const std::string& dir) {
        // The missing folders, deepest first, up to the first that is there.
        boost::filesystem::path path(dir);
        boost::system::error_code error;
        while (!path.empty() &&
               !boost::filesystem::exists(boost::filesystem::symlink_status(path, error))) {
            fMade.push_back(path.string());
            path = path.parent_path();
        }
        boost::filesystem::create_directories(dir, error);
        if (error) {
            removeMade();
            throw Failure{dir, error.message()};
        }
    }
    ~MadeDestination() { removeMade(); }
    MadeDestination(const MadeDestination&) = delete;
    MadeDestination& operator=(const MadeDestination&) = delete;

    // keep leaves the folders made in place.
    void keep() { fMade.clear(); }
    // removeMade removes the folders made that are empty, deepest first; one that holds
    // anything stays.
    void removeMade() {
        for (const std::string& folder : fMade)
            ::rmdir(folder.c_str());
        fMade.clear();
    }

private:
    std::vector<std::string> fMade;
};

// reportNotices writes one line for each entry skipped, changed or damaged, and a line that
// counts them; it returns the number of damaged entries.
std::size_t reportNotices(const Context& ctx, const pkg::PkgExtractSummary& summary) {
    std::size_t skipped = 0, changed = 0, damaged = 0;
    for (const pkg::PkgExtractNotice& notice : summary.fNotices) {
        std::string text = notice.fText;
        switch (notice.fKind) {
        case pkg::PkgNotice_Skipped:
            ++skipped;
            text = "skipped: " + text;
            break;
        case pkg::PkgNotice_Changed:
            ++changed;
            text = "changed: " + text;
            break;
        case pkg::PkgNotice_Damaged:
            ++damaged;
            text = "not extracted: " + pkg::errorText(text.c_str());
            if (notice.fCode != pkg::PkgErr_Unknown)
                text = withCode(text, notice.fCode);
            break;
        }
        reportError(ctx.package + ": " + notice.fEntry, text);
    }
    if (summary.fNotices.empty())
        return 0;
    std::string counts = std::to_string(summary.fFiles) +
                         (summary.fFiles == 1 ? " file" : " files") + " extracted, " +
                         std::to_string(skipped) + " skipped, " + std::to_string(changed) +
                         " changed";
    if (damaged != 0)
        counts += ", " + std::to_string(damaged) + " damaged";
    reportError(ctx.package, counts);
    return damaged;
}

} // namespace

int runExtract(Context& ctx, const Invocation& call) {
    const unsigned threads = threadsOption(call);
    const Args& operands = call.operands;
    // -d DIR, as unzip takes it, or DIR as the operand after PKG; every later one is a NAME.
    const bool dirOption = call.has('d');
    if (!dirOption && operands.size() < 2)
        throw UsageError{"missing operands for extract (PKG DIR, or -d DIR PKG)"};
    const std::string& path = operands[0];
    const std::string dir = dirOption ? call.value('d') : operands[1];
    if (dir.empty())
        throw UsageError{"extract needs a DIR that is not empty"};
    ctx.at(path);
    pkg::PkgPackagePtr package = openForReading(ctx, path);

    if (call.has('n') && call.has('o'))
        throw UsageError{"-n (never overwrite) and -o (overwrite) exclude each other"};
    NameSelection selection(call, dirOption ? 1 : 2);
    if (!selection.choosesAll()) {
        // Every NAME must match before anything is made: a typing error extracts nothing.
        selection.matchAll(pkg::PkgRecordView(*package));
        if (selection.reportUnmatched(ctx))
            return kExitNoMatch;
    }
    MadeDestination destination(dir);

    pkg::PkgExtractOptions options;
    if (!selection.choosesAll())
        options.fSelect = [&selection](std::string_view name) { return selection.selects(name); };
    options.fNeverOverwrite = call.has('n');
    options.fKeepGoing = call.has('k');
    options.fThreads = threads;
    options.fRemoveAllOnFailure = true;
    options.fTemporaryNames = true;
    options.fRestoreTimes = true;
    options.fRestoreModes = true;
    // The progress line ends before the warnings come.
    std::optional<ByteProgress> progress(std::in_place, ctx.what(), call.has('q'));
    if (progress->enabled())
        options.fProgress = [&progress](const pkg::PkgExtractProgress& p) { progress->update(p); };

    StopOnInterrupt stop;
    options.fCancel = &stop.requested();
    pkg::PkgExtractSummary summary;
    try {
        summary = pkg::extractPackage(*package, dir, options);
    } catch (const pkg::PkgExtractException& e) {
        package->close();
        std::cout.flush();
        if (e.getProblem() == pkg::PkgExtract_Interrupted) {
            std::cerr << "\npkgtool: " << ctx.what() << ": interrupted; what it wrote is removed\n";
            destination.removeMade();
            stop.endBySignal();
            return kExitError;
        }
        ctx.entry = e.getEntry();
        if (e.getProblem() == pkg::PkgExtract_Package || e.getProblem() == pkg::PkgExtract_System) {
            if (!e.isDamagedData())
                throw; // main says it with its code and, where there is one, what to do
        }
        const std::string text = pkg::errorText(e);
        reportError(ctx.what(), e.getProblem() == pkg::PkgExtract_Package
                                    ? withCode(text, e.getErrorCode())
                                    : text);
        return e.isDamagedData() ? kExitDamaged : kExitError;
    }
    destination.keep();
    progress->finish();
    progress.reset();
    package->close();
    return reportNotices(ctx, summary) != 0 ? kExitDamaged : kExitSuccess;
}

} // namespace pkgtool
