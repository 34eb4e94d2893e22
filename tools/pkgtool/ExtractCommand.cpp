// ExtractCommand.cpp: pkgtool extract [-j N] PKG DIR [NAME...] (or -d DIR PKG [NAME...]), run by
// the package library's extraction engine, the one the plug-in and the disk-image tool use; only
// the options, the progress line and the messages are pkgtool's.
#include "ExtractCommand.h"

#include "InterruptCleanup.h"

#include <pkglib/PkgExtractor.h>

#include <boost/filesystem/operations.hpp>
#include <boost/system/error_code.hpp>
#include <cstdio>
#include <iostream>
#include <unistd.h>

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

    boost::system::error_code error;
    boost::filesystem::create_directories(dir, error);
    if (error)
        throw Failure{dir, error.message()};

    pkg::PkgExtractOptions options;
    options.fNames.assign(operands.begin() + (dirOption ? 1 : 2), operands.end());
    options.fSelectBelow = true;
    options.fThreads = threads;
    options.fRemoveAllOnFailure = true;
    options.fTemporaryNames = true;
    options.fRestoreTimes = true;
    options.fRestoreModes = true;
    ByteProgress progress(ctx.what(), call.has('q'));
    if (progress.enabled())
        options.fProgress = [&progress](const pkg::PkgExtractProgress& p) { progress.update(p); };

    StopOnInterrupt stop;
    options.fCancel = &stop.requested();
    try {
        pkg::extractPackage(*package, dir, options);
    } catch (const pkg::PkgExtractException& e) {
        package->close();
        std::cout.flush();
        if (e.getProblem() == pkg::PkgExtract_Interrupted) {
            std::cerr << "\npkgtool: " << ctx.what() << ": interrupted; what it wrote is removed\n";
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
    progress.finish();
    package->close();
    return kExitSuccess;
}

} // namespace pkgtool
