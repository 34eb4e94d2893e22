// ExtractCommand.cpp: pkgtool extract PKG DIR. The entries are written by the plug-in's own
// ZipPackage wrapper (library vumo_extraction), so this verb shows on the command line what
// opening a document does to the disk; only the messages are pkgtool's.
#include "ExtractCommand.h"

#if __has_include(<ZipPackage.h>)
#include <ZipPackage.h>

#include <boost/filesystem/operations.hpp>
#include <boost/system/error_code.hpp>
#include <iostream>
#include <unistd.h>

namespace pkgtool {

namespace {

// countEntries counts what the extraction's flat iteration visits, for the progress line.
std::size_t countEntries(Context& ctx, const std::string& path) {
    pkg::PkgPackagePtr package = openForReading(ctx, path);
    std::size_t total = 0;
    for (pkg::PkgEntryIterator it(*package, pkg::SPRefType<pkg::PkgDirectory>()); it.isValid();
         ++it)
        ++total;
    package->close();
    return total;
}

// extractWithProgress runs the extraction with a progress line. The line is shown only on a
// terminal, so the entries are counted (a second reading of the directory) only then.
bool extractWithProgress(Context& ctx, const std::string& path, ZipPackage& package,
                         const boost::filesystem::path& dir) {
    if (::isatty(STDERR_FILENO) != 1)
        return package.ExtractToDirectory(dir);
    Progress progress(ctx.what(), countEntries(ctx, path));
    return package.ExtractToDirectory(dir,
                                      [&progress](std::size_t done) { progress.update(done); });
}

} // namespace

int runExtract(Context& ctx, const Invocation& call) {
    const Args& args = call.operands;
    const std::string& path = args[0];
    const boost::filesystem::path dir(args[1]);
    ctx.at(path);

    ZipPackage package(path);
    if (!package.IsValid()) {
        // The wrapper absorbs the reason; opening once more through the library brings it to
        // light (and throws it), so that the message says why.
        openForReading(ctx, path)->close();
        throw Failure{ctx.what(), "cannot open the package"};
    }
    boost::system::error_code error;
    boost::filesystem::create_directories(dir, error);
    if (error)
        throw Failure{dir.string(), error.message()};
    if (extractWithProgress(ctx, path, package, dir))
        return 0;
    std::cout.flush();
    if (!package.IsValid()) {
        std::cerr << "pkgtool: " << ctx.what() << ": an entry does not match its CRC-32\n";
        return kExitCRCMismatch;
    }
    throw Failure{ctx.what(), "extraction into " + dir.string() + " failed"};
}

} // namespace pkgtool

#else
// Without the plug-in's extraction library (not linked into this pkgtool) the verb says so.
namespace pkgtool {

int runExtract(Context& ctx, const Invocation& call) {
    const Args& args = call.operands;
    ctx.at(args[0]);
    throw Failure{ctx.what(), "this pkgtool was built without the plug-in's extraction"};
}

} // namespace pkgtool
#endif
