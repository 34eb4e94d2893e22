// TestCommand.cpp: pkgtool test PKG, as unzip -t: every entry is read whole and checked
// against the CRC-32 of its record, on the extraction engine's threads without writing
// anything; each entry that fails gets one line, and a summary ends the run.
#include "TestCommand.h"

#include "NameSelection.h"

#include <pkglib/PkgContextException.h>
#include <pkglib/PkgExtractor.h>

#include <iostream>
#include <memory>

namespace pkgtool {

int runTest(Context& ctx, const Invocation& call) {
    const unsigned threads = threadsOption(call);
    pkg::PkgPackagePtr package = openForReading(ctx, call.operands[0]);
    NameSelection selection(call, 1);
    pkg::PkgExtractOptions options;
    if (!selection.choosesAll()) {
        selection.matchAll(pkg::PkgRecordView(*package));
        if (selection.reportUnmatched(ctx))
            return kExitNoMatch;
        options.fSelect = [&selection](std::string_view name) { return selection.selects(name); };
    }
    options.fVerifyOnly = true;
    options.fThreads = threads;
    // The line counts entries and bytes as the engine reports them, so that a large entry moves
    // it; it ends before any other line.
    std::unique_ptr<Progress> progress;
    const bool quiet = call.has('q');
    options.fProgress = [&](const pkg::PkgExtractProgress& p) {
        if (!progress)
            progress.reset(new Progress(ctx.package, p.fEntriesTotal, quiet, p.fBytesTotal));
        progress->update(p.fEntriesDone, p.fBytesDone);
    };
    pkg::PkgExtractSummary summary;
    try {
        summary = pkg::extractPackage(*package, std::string(), options);
    } catch (const pkg::PkgExtractException& e) {
        // Only what keeps the package as a whole from being read ends the test early.
        progress.reset();
        package->close();
        ctx.entry = e.getEntry();
        throw;
    }
    progress.reset();
    package->close();
    std::size_t damaged = 0, unchecked = 0;
    // One line per entry found wrong, in the order of the central directory, naming the
    // package and the entry as errors do.
    for (const pkg::PkgExtractException& fault : summary.fFaults) {
        std::string what;
        if (fault.getProblem() == pkg::PkgExtract_Package &&
            fault.getErrorCode() == pkg::PkgErr_UnsupportedOperation) {
            // Neither damaged nor checked: the library moves such data only as it is stored.
            ++unchecked;
            what = std::string(fault.what()) + ", cannot be checked";
        } else {
            ++damaged;
            // Content that does not match its record is the library's decompression error, as
            // the entry streams report it.
            const int code = fault.getProblem() == pkg::PkgExtract_CRCMismatch
                                 ? static_cast<int>(pkg::PkgErr_Decompress)
                                 : fault.getErrorCode();
            what = withCode(pkg::errorText(fault), code);
        }
        reportError(ctx.package + ": " + fault.getEntry(), what);
    }
    const std::uint64_t files = summary.fFiles;
    std::cout << ctx.package << ": " << files << (files == 1 ? " file" : " files") << " tested, "
              << damaged << " damaged";
    if (unchecked != 0)
        std::cout << ", " << unchecked << " not checked";
    std::cout << "\n";
    if (damaged != 0)
        return kExitDamaged;
    return unchecked != 0 ? kExitError : kExitSuccess;
}

} // namespace pkgtool
