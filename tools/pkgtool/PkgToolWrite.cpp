// PkgToolWrite.cpp: the writing verbs of pkgtool (create, add, remove, save-as, rewrite,
// comment). A change that only adds entries, removes the last ones or sets the comment is
// written into the package file itself where that may be (Target::mayChangeInPlace), as zip -g
// does: the library journals the end it overwrites, so that a failure or a kill at any moment
// leaves the package as it was or complete. Any other change is written into a new file next
// to it, which then replaces it, so that a failure leaves the original untouched and no
// partial file behind.
// Every writer holds the package's lock from before it reads the package until the new file
// is in place, so that two writers on one package take turns and neither loses a change.
#include "InterruptCleanup.h"
#include "ParallelDeflate.h"
#include "PkgTool.h"
#include "PkgToolLock.h"
#include "PkgToolSources.h"
#include "PkgToolTarget.h"
#include "TinyXMLParser.h"

#include <pkglib/EntryRange.h>
#include <pkglib/PkgRecordView.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <memory>
#include <unistd.h>
#include <vector>

namespace pkgtool {

namespace {

const std::ios_base::openmode kWriteNew =
    std::ios_base::out | std::ios_base::trunc | std::ios_base::binary;

// One parser for the whole run: the packages keep a pointer to it.
TinyXMLParser sParser;

// kCopyBlock is how much of a file goes into an entry at a time.
const std::size_t kCopyBlock = 1 << 20;

// copyInto deflates the bytes of `source`'s file into its entry through the library.
void copyInto(const pkg::PkgPackagePtr& package, const Source& source) {
    std::string refused;
    const orvex::sys::UniqueFd in(openSource(source, refused));
    if (in.get() < 0)
        throw Failure{source.file, refused};
    pkg::SPRefType<pkg::PkgFile> file = package->getFile(source.name, false);
    stampModified(*file, source);
    // Announced, a size of 4 GiB or more gets its ZIP64 fields from the start.
    file->setExpectedSize(static_cast<std::int64_t>(source.size));
    pkg::PkgStreamPtr out = file->open(std::ios_base::out, false);
    out->exceptions(std::ios_base::badbit);
    std::vector<char> buffer(kCopyBlock);
    for (;;) {
        const ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw Failure{source.file, std::strerror(errno)};
        if (got == 0)
            break;
        out->write(buffer.data(), got);
    }
    out->close();
}

// writeDeflated writes content deflated by the pool into `source`'s entry as it is: the raw
// write of an entry whose size and CRC-32 are announced gives the bytes the library's own
// deflating would.
void writeDeflated(const pkg::PkgPackagePtr& package, const Source& source, Deflated& content) {
    if (!content.failure.empty())
        throw Failure{content.failedPath, content.failure};
    pkg::SPRefType<pkg::PkgFile> file = package->getFile(source.name, false);
    stampModified(*file, source);
    file->setExpectedSize(static_cast<std::int64_t>(content.size));
    file->setExpectedCRC32(content.crc);
    pkg::PkgStreamPtr out = file->open(std::ios_base::out, true);
    out->exceptions(std::ios_base::badbit);
    out->write(content.data.data(), static_cast<std::streamsize>(content.data.size()));
    if (content.spill) {
        std::rewind(content.spill.get());
        std::vector<char> buffer(kCopyBlock);
        for (std::uint64_t left = content.spilled; left > 0;) {
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
            if (std::fread(buffer.data(), 1, want, content.spill.get()) != want)
                throw Failure{source.file, "cannot read back its temporary file"};
            out->write(buffer.data(), static_cast<std::streamsize>(want));
            left -= want;
        }
    }
    out->close();
}

// addEntries writes the sources in order: files get their file's bytes (deflated by `pool`
// when there is one), directories are created.
void addEntries(Context& ctx, const pkg::PkgPackagePtr& package, const std::vector<Source>& sources,
                DeflatePool* pool, Progress* progress = nullptr) {
    std::size_t done = 0;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const Source& source = sources[i];
        ctx.entry = source.name;
        if (source.directory) {
            // An existing directory stays as it is; a missing or removed one is made.
            if (package->entryExists(source.name) != pkg::PkgEntry_Directory) {
                const pkg::PkgDirectoryPtr directory = package->getDirectory(source.name, false);
                stampModified(*directory, source);
                directory->create();
            }
        } else if (pool != nullptr) {
            Deflated content = pool->take(i);
            writeDeflated(package, source, content);
            pool->release(content);
        } else {
            copyInto(package, source);
        }
        if (progress != nullptr)
            progress->update(++done);
    }
}

// saveReplacing writes `package` into a new file that then replaces the target.
void saveReplacing(Context& ctx, const pkg::PkgPackagePtr& package, const Target& target) {
    ctx.at(target.operand());
    Replacement replacement(target);
    package->saveAs(replacement.fileName(), kWriteNew);
    package->close();
    replacement.commit();
}

// openLocked opens the package that `target` names, which the caller has locked, for reading
// through one descriptor: the file read is the one locked, whatever the name holds later.
pkg::PkgPackagePtr openLocked(Context& ctx, Target& target) {
    const orvex::sys::UniqueFd fd = target.open(O_RDONLY);
    return openPackageFile(ctx, target.operand(), fd.get(),
                           std::ios_base::in | std::ios_base::binary, &sParser);
}

// Changing is a package a writer changes, opened through one descriptor for reading and
// writing when it may be changed in place (the open then also undoes an update that a killed
// writer left unfinished), and for reading only otherwise.
struct Changing {
    pkg::PkgPackagePtr package;
    bool inPlace = false;
};

Changing openForChange(Context& ctx, Target& target) {
    Changing changing;
    if (target.mayChangeInPlace()) {
        orvex::sys::UniqueFd fd;
        try {
            fd = target.open(O_RDWR);
        } catch (const Failure&) {
            // Not writable after all: the change is copied.
        }
        // The file opened must be the one judged: the open looked at it again.
        if (fd.get() >= 0 && target.mayChangeInPlace()) {
            // The library keeps its journal beside the file's own path, not a link's.
            changing.package = openPackageFile(
                ctx, target.path(), fd.get(),
                std::ios_base::in | std::ios_base::out | std::ios_base::binary, &sParser);
            changing.inPlace = true;
            return changing;
        }
    }
    changing.package = openLocked(ctx, target);
    return changing;
}

// finishChange writes the change: into the package file itself when `inPlace`, else into a new
// file that replaces it.
void finishChange(Context& ctx, const Changing& changing, bool inPlace, const Target& target) {
    if (!inPlace || !changing.inPlace) {
        saveReplacing(ctx, changing.package, target);
        return;
    }
    ctx.at(target.operand());
    {
        // A kill halfway is undone by the journal; an interrupt waits for the end all the same,
        // so that the change is either made or not.
        DeferInterrupts defer;
        changing.package->doUNSAFEUpdateInPlace();
    }
    changing.package->close();
}

// onlyAdds is true when every file source names an entry the package does not hold: the
// change then appends and replaces nothing.
bool onlyAdds(const pkg::PkgPackagePtr& package, const std::vector<Source>& sources) {
    for (const Source& source : sources)
        if (!source.directory && package->entryExists(source.name) != pkg::PkgEntry_None)
            return false;
    return true;
}

// recordName is the entry name of a record: its bytes before the first NUL.
std::string recordName(const pkg::PkgRecord& record) {
    return std::string(record.name.substr(0, record.name.find('\0')));
}

// removesOnlyTheLast is true when every entry that removing `names` takes away (a directory with
// everything in it) has its data after that of every entry kept: cutting the package at the
// first of them loses nothing that stays.
bool removesOnlyTheLast(const pkg::PkgPackagePtr& package, const std::vector<std::string>& names) {
    std::uint64_t lastKept = 0, firstRemoved = UINT64_MAX;
    bool kept = false;
    for (const pkg::PkgRecord& record : pkg::PkgRecordView(*package)) {
        const std::string name = recordName(record);
        bool removed = false;
        for (const std::string& path : names) {
            std::string prefix = path;
            while (!prefix.empty() && prefix.front() == '/')
                prefix.erase(0, 1);
            while (!prefix.empty() && prefix.back() == '/')
                prefix.pop_back();
            removed = removed || name == prefix || name == prefix + "/" ||
                      name.compare(0, prefix.size() + 1, prefix + "/") == 0;
        }
        if (removed) {
            firstRemoved = std::min(firstRemoved, record.localHeaderOffset);
        } else {
            kept = true;
            lastKept = std::max(lastKept, record.localHeaderOffset);
        }
    }
    return !kept || lastKept < firstRemoved;
}

// existingTarget resolves the operand of a writer that changes a package which must be there
// already; a missing one is reported before any lock is taken.
Target existingTarget(const std::string& operand) {
    Target target(operand);
    if (!target.exists())
        throw Failure{operand, std::strerror(ENOENT)};
    return target;
}

// expandOptions returns what the options of create and add ask of the expansion.
ExpandOptions expandOptions(const Invocation& call) {
    ExpandOptions options;
    options.followLinks = call.has('L');
    return options;
}

// isMediaTypeName is true for the characters a type or subtype name may hold.
bool isMediaTypeName(const std::string& name) {
    if (name.empty() || name.size() > 127 || !std::isalnum(static_cast<unsigned char>(name[0])))
        return false;
    for (const char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && std::strchr("!#$&-^_.+", c) == nullptr)
            return false;
    return true;
}

// requireMediaType refuses a MIMETYPE operand that is not TYPE/SUBTYPE, such as a forgotten
// one that leaves the first NAME=FILE in its place.
void requireMediaType(const std::string& text) {
    const std::size_t slash = text.find('/');
    if (slash == std::string::npos || !isMediaTypeName(text.substr(0, slash)) ||
        !isMediaTypeName(text.substr(slash + 1)))
        throw UsageError{"the MIMETYPE must be TYPE/SUBTYPE, such as application/zip: " + text};
}

} // namespace

int runCreate(Context& ctx, const Invocation& call) {
    const Args& args = call.operands;
    removeStagingOnInterrupt(); // entries wait in staging files until the package is written
    requireMediaType(args[1]);
    const unsigned jobs = threadsOption(call);
    // Every operand is looked at before the package file is touched.
    const std::vector<Source> sources =
        expandSources(args.begin() + 2, args.end(), expandOptions(call));
    ctx.at(args[0]);
    Target target(args[0]);
    const PackageLock lock(target); // a package that is there already is replaced in turn
    target.refresh();
    Replacement replacement(target);
    pkg::PkgPackagePtr package = pkg::PkgFactory::getInstance()->openPackage(
        replacement.fileName(), kWriteNew, nullptr, &sParser);
    package->beginUpdate();
    package->setMIMEType(args[1]);
    {
        std::size_t files = 0;
        for (const Source& source : sources)
            files += source.directory ? 0 : 1;
        // With one thread the library deflates as it writes; with more, threads deflate the
        // files ahead of the writer, which stores their output unchanged in the same order.
        std::unique_ptr<DeflatePool> pool;
        if (jobs > 1 && files > 1)
            pool.reset(new DeflatePool(sources,
                                       static_cast<unsigned>(std::min<std::size_t>(jobs, files))));
        Progress progress(args[0], sources.size());
        addEntries(ctx, package, sources, pool.get(), &progress);
    }
    ctx.at(args[0]);
    package->endUpdate();
    package->close();
    replacement.commit();
    return kExitSuccess;
}

int runAdd(Context& ctx, const Invocation& call) {
    const Args& args = call.operands;
    removeStagingOnInterrupt(); // entries wait in staging files until the package is written
    const std::vector<Source> sources =
        expandSources(args.begin() + 1, args.end(), expandOptions(call));
    ctx.at(args[0]);
    Target target = existingTarget(args[0]);
    const PackageLock lock(target);
    const Changing changing = openForChange(ctx, target);
    const bool inPlace = onlyAdds(changing.package, sources);
    addEntries(ctx, changing.package, sources, nullptr);
    finishChange(ctx, changing, inPlace, target);
    return kExitSuccess;
}

int runRemove(Context& ctx, const Invocation& call) {
    const Args& args = call.operands;
    removeStagingOnInterrupt(); // entries wait in staging files until the package is written
    ctx.at(args[0]);
    Target target = existingTarget(args[0]);
    const PackageLock lock(target);
    const Changing changing = openForChange(ctx, target);
    const pkg::PkgPackagePtr& package = changing.package;
    const bool inPlace =
        removesOnlyTheLast(package, std::vector<std::string>(args.begin() + 1, args.end()));
    for (Args::const_iterator it = args.begin() + 1; it != args.end(); ++it) {
        ctx.entry = *it;
        const pkg::PkgEntryType type = package->entryExists(*it);
        if (type == pkg::PkgEntry_Directory)
            package->getDirectory(*it, true)->remove();
        else
            package->getFile(*it, true)->remove(); // a missing name fails with its code
    }
    finishChange(ctx, changing, inPlace, target);
    return kExitSuccess;
}

int runSaveAs(Context& ctx, const Invocation& call) {
    const Args& args = call.operands;
    ctx.at(args[0]);
    Target source = existingTarget(args[0]);
    // The source is only read: a user who cannot write its folder reads it unlocked, as list
    // does; one who can waits for writers that might rewrite it in place.
    const PackageLock lock(source, PackageLock::kIfPossible);
    pkg::PkgPackagePtr package = openLocked(ctx, source);
    const pkg::EntryRange all = pkg::entries(*package);
    const std::size_t entries = static_cast<std::size_t>(std::distance(all.begin(), all.end()));
    ctx.at(args[1]);
    Target target(args[1]);
    Replacement replacement(target);
    {
        // The library writes the whole package in one step; the line shows its start and end.
        Progress progress(args[1], entries);
        package->saveAs(replacement.fileName(), kWriteNew);
        progress.update(entries);
    }
    package->close();
    target.refresh();
    replacement.commit();
    return kExitSuccess;
}

int runRewrite(Context& ctx, const Invocation& call) {
    const Args& args = call.operands;
    ctx.at(args[0]);
    Target target = existingTarget(args[0]);
    const PackageLock lock(target);
    const orvex::sys::UniqueFd fd = target.open(O_RDWR);
    pkg::PkgPackagePtr package =
        openPackageFile(ctx, args[0], fd.get(),
                        std::ios_base::in | std::ios_base::out | std::ios_base::binary, &sParser);
    {
        // Stopped halfway, the file would have no directory; a signal waits for the end.
        DeferInterrupts defer;
        package->doUNSAFEUpdateInPlace();
    }
    package->close();
    return kExitSuccess;
}

int runComment(Context& ctx, const Invocation& call) {
    const Args& args = call.operands;
    removeStagingOnInterrupt(); // entries wait in staging files until the package is written
    ctx.at(args[0]);
    Target target = existingTarget(args[0]);
    const PackageLock lock(target);
    const Changing changing = openForChange(ctx, target);
    changing.package->setProperty(pkg::kPropComment, args.size() == 2 ? args[1] : std::string());
    finishChange(ctx, changing, true, target);
    return kExitSuccess;
}

} // namespace pkgtool
