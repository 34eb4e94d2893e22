// ExtractCommand.cpp: pkgtool extract [-j N] PKG DIR [NAME...], run by the package library's
// extraction engine, the one the plug-in and the disk-image tool use; only the options, the
// progress line and the messages are pkgtool's.
#include "ExtractCommand.h"

#include <pkglib/PkgExtractor.h>

#include <atomic>
#include <boost/filesystem/operations.hpp>
#include <boost/system/error_code.hpp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>
#include <unistd.h>

namespace pkgtool {

namespace {

std::atomic<bool> sInterrupted{false};
volatile std::sig_atomic_t sSignal = 0;

void onSignal(int signal) {
    sSignal = signal;
    sInterrupted.store(true);
}

// SignalGuard turns SIGINT and SIGTERM into a request to stop while it lives, so that the
// engine can remove what it made before the process ends by the signal.
class SignalGuard {
public:
    SignalGuard() {
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &fInt);
        sigaction(SIGTERM, &action, &fTerm);
    }
    ~SignalGuard() {
        sigaction(SIGINT, &fInt, nullptr);
        sigaction(SIGTERM, &fTerm, nullptr);
    }

private:
    struct sigaction fInt {};
    struct sigaction fTerm {};
};

// ByteProgress shows "pkgtool: PKG: N/M entries, X/Y MB" on a terminal, like the other verbs'
// progress line, counting bytes so that a large entry moves too.
class ByteProgress {
public:
    explicit ByteProgress(const std::string& what) : fWhat(what) {}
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

// parseThreads reads the N of -j N.
unsigned parseThreads(const std::string& text) {
    char* end = nullptr;
    const unsigned long n = std::strtoul(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || n < 1 || n > 1024)
        throw UsageError{"-j takes a number of threads from 1 to 1024, not '" + text + "'"};
    return static_cast<unsigned>(n);
}

} // namespace

int runExtract(Context& ctx, const Invocation& call) {
    const unsigned threads = call.has('j') ? parseThreads(call.value('j'))
                                           : std::max(1u, std::thread::hardware_concurrency());
    const Args& operands = call.operands;
    const std::string& path = operands[0];
    const std::string& dir = operands[1];
    ctx.at(path);
    pkg::PkgPackagePtr package = openForReading(ctx, path);

    boost::system::error_code error;
    boost::filesystem::create_directories(dir, error);
    if (error)
        throw Failure{dir, error.message()};

    pkg::PkgExtractOptions options;
    options.fNames.assign(operands.begin() + 2, operands.end());
    options.fSelectBelow = true;
    options.fThreads = threads;
    options.fRemoveAllOnFailure = true;
    options.fTemporaryNames = true;
    options.fRestoreTimes = true;
    options.fRestoreModes = true;
    options.fCancel = &sInterrupted;
    ByteProgress progress(ctx.what());
    if (progress.enabled())
        options.fProgress = [&progress](const pkg::PkgExtractProgress& p) { progress.update(p); };

    SignalGuard guard;
    try {
        pkg::extractPackage(*package, dir, options);
    } catch (const pkg::PkgExtractException& e) {
        package->close();
        std::cout.flush();
        if (e.getProblem() == pkg::PkgExtract_Interrupted) {
            const int signal = sSignal;
            std::cerr << "\npkgtool: " << ctx.what() << ": interrupted; what it wrote is removed\n";
            // End by the signal, as the shell expects of an interrupted command.
            struct sigaction fallback {};
            fallback.sa_handler = SIG_DFL;
            sigemptyset(&fallback.sa_mask);
            sigaction(signal, &fallback, nullptr);
            std::raise(signal);
            return 1;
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
