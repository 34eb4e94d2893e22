// TestCommand.cpp: pkgtool test PKG, as unzip -t: every entry is read whole and checked
// against the CRC-32 of its record; each entry that fails gets one line, and a summary ends
// the run.
#include "TestCommand.h"

#include "EntryCheck.h"
#include "NameSelection.h"

#include <pkglib/EntryRange.h>
#include <pkglib/PkgContextException.h>
#include <pkglib/UndecodableReason.h>

#include <iostream>
#include <memory>

namespace pkgtool {

int runTest(Context& ctx, const Invocation& call) {
    pkg::PkgPackagePtr package = openForReading(ctx, call.operands[0]);
    NameSelection selection(call, 1);
    const bool all = selection.choosesAll();
    if (!all) {
        selection.matchAll(pkg::PkgRecordView(*package));
        if (selection.reportUnmatched(ctx))
            return kExitNoMatch;
    }
    std::size_t files = 0, damaged = 0, unchecked = 0;
    // The line counts bytes, from the sizes the directory records, so that a large entry moves it.
    std::size_t totalFiles = 0;
    std::uint64_t totalBytes = 0, bytes = 0;
    for (const pkg::PkgRecord record : pkg::PkgRecordView(*package)) {
        if (!record.name.empty() && record.name.back() != '/') {
            ++totalFiles;
            totalBytes += record.size;
        }
    }
    std::unique_ptr<Progress> progress;
    if (!call.has('q'))
        progress.reset(new Progress(ctx.package, totalFiles, false, totalBytes));
    // Lines go out as entries are tested; they name the package and the entry, as errors do.
    auto report = [&](const std::string& name, const std::string& what) {
        reportError(ctx.package + ": " + name, what);
    };
    for (const pkg::PkgEntryPtr& entry : pkg::entries(*package)) {
        if (entry->getEntryType() != pkg::PkgEntry_File)
            continue;
        if (!all && !selection.selects(entry->getName()))
            continue;
        ++files;
        pkg::SPRefType<pkg::PkgFile> file = entry->toFile();
        const std::string reason = pkg::undecodableReason(*file);
        if (!reason.empty()) {
            // Neither damaged nor checked: the library moves such data only as it is stored.
            ++unchecked;
            report(entry->getName(), reason + ", cannot be checked");
            continue;
        }
        try {
            if (progress)
                readChecked(file, [&](const char*, std::size_t n) { progress->addBytes(n); });
            else
                readChecked(file);
        } catch (const pkg::PkgException& e) {
            ++damaged;
            report(entry->getName(), withCode(pkg::errorTextWithoutContext(e), e.getErrorCode()));
        }
        bytes += static_cast<std::uint64_t>(file->getSize64());
        if (progress)
            progress->update(files, bytes);
    }
    progress.reset(); // its line ends before the summary
    package->close();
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
