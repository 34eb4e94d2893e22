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
#include "NameSelection.h"
#include "ParallelDeflate.h"
#include "PkgTool.h"
#include "PkgToolCommandLine.h"
#include "PkgToolLock.h"
#include "PkgToolSources.h"
#include "PkgToolStdio.h"
#include "PkgToolTarget.h"
#include "TinyXMLParser.h"

#include <pkglib/BlockDeflate.h>
#include <pkglib/EntryRange.h>
#include <pkglib/PkgRecordView.h>
#include <pkglib/UpdateInPlace.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <iterator>
#include <memory>
#include <string_view>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <unordered_set>
#include <utility>
#include <vector>

namespace pkgtool {

namespace {

const std::ios_base::openmode kWriteNew =
    std::ios_base::out | std::ios_base::trunc | std::ios_base::binary;

// One parser for the whole run: the packages keep a pointer to it.
TinyXMLParser sParser;

// kCopyBlock is how much of a file goes into an entry at a time.
const std::size_t kCopyBlock = 1 << 20;

// copyBuffer is the calling thread's buffer for copying files into entries, made once: a fresh
// one for each of many small files would cost more than the files.
char* copyBuffer() {
    thread_local std::unique_ptr<char[]> buffer(new char[kCopyBlock]);
    return buffer.get();
}

// copyInto gives `source`'s entry the bytes of its file through the library, which stages
// them until the package is written.
void copyInto(const pkg::PkgPackagePtr& package, const Source& source, Progress* progress) {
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
    char* buffer = copyBuffer();
    for (;;) {
        const ssize_t got = ::read(in.get(), buffer, kCopyBlock);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw Failure{source.file, std::strerror(errno)};
        if (got == 0)
            break;
        out->write(buffer, got);
        if (progress != nullptr)
            progress->addBytes(static_cast<std::uint64_t>(got));
    }
    out->close();
}

// writeDeflated writes `source`'s file, deflated in blocks, into its entry as it is: the raw
// write of an entry whose size and CRC-32 are announced.
void writeDeflated(const pkg::PkgPackagePtr& package, const Source& source, Deflated& content) {
    if (!content.failure.empty())
        throw Failure{content.failedPath, content.failure};
    pkg::BlockDeflate& deflated = *content.content;
    pkg::SPRefType<pkg::PkgFile> file = package->getFile(source.name, false);
    stampModified(*file, source);
    file->setExpectedSize(static_cast<std::int64_t>(deflated.size()));
    file->setExpectedCRC32(deflated.crc());
    pkg::PkgStreamPtr out = file->open(std::ios_base::out, true);
    out->exceptions(std::ios_base::badbit);
    if (!deflated.writeTo([&](const char* bytes, std::size_t n) {
            out->write(bytes, static_cast<std::streamsize>(n));
        }))
        throw Failure{source.file, deflated.failure()};
    out->close();
}

// kForgetStep is how many written sources a writer lets go of at a time.
const std::size_t kForgetStep = 4096;

// kAddBudget is how much of a file that add deflates waits in memory: adding to a package of
// many entries then keeps near the memory its directory takes, whatever the file.
const std::uint64_t kAddBudget = 8u << 20;

// kAddThreads is the most threads that deflate the blocks of one file that add writes: a large
// file takes a fraction of the time, and each thread holds a few MiB at most.
const unsigned kAddThreads = 8;

// addThreads returns how many threads deflate one added file: kAddThreads, or fewer cores.
unsigned addThreads() {
    return std::max(1u, std::min(kAddThreads, std::thread::hardware_concurrency()));
}

// deflateOnThreads deflates `source`'s file holding at most `budget` compressed bytes in
// memory, on up to `threads` threads (never more than it has blocks); the bytes are those of
// one thread.
Deflated deflateOnThreads(const Source& source, std::uint64_t budget, unsigned threads) {
    const std::uint64_t blocks = source.size / pkg::BlockDeflate::kBlockSize + 1;
    if (threads <= 1 || blocks <= 1)
        return deflateSource(source, budget);
    Deflated out;
    if (!startDeflate(source, out, budget))
        return out;
    std::vector<std::thread> helpers;
    for (std::uint64_t k = 1; k < std::min<std::uint64_t>(threads, blocks); ++k) {
        try {
            helpers.emplace_back([&out] { out.content->work(); });
        } catch (const std::system_error&) {
            break; // the threads there are do the blocks
        }
    }
    out.content->work();
    for (std::thread& helper : helpers)
        helper.join();
    if (!out.content->wait()) {
        const std::string why = out.content->failure();
        out.failure = why.empty() ? "stopped" : why;
        out.failedPath = source.file;
    }
    return out;
}

// addEntries writes the sources in order: directories are created; files are deflated here
// (by `pool` when there is one) and written as they are when `deflate` is set, which needs a
// package written directly, or else handed to the library, which deflates them in the same
// blocks when it writes the package. A file deflated here without a pool holds at most
// `budget` compressed bytes in memory and is deflated on up to `threads` threads. With
// `written` (`sources` itself), the sources written are let go as the writer goes, through the
// pool when there is one, whose threads look ahead in them. With `stop`, it returns false
// once that is set, before the next entry or after the last; else true.
bool addEntries(Context& ctx, const pkg::PkgPackagePtr& package, const SourceList& sources,
                bool deflate, DeflatePool* pool, Progress* progress = nullptr,
                std::uint64_t budget = kDeflateBudget, unsigned threads = 1,
                SourceList* written = nullptr, const std::atomic<bool>* stop = nullptr) {
    std::size_t done = 0;
    std::uint64_t bytes = 0;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (stop != nullptr && stop->load())
            return false;
        if (written != nullptr && i % kForgetStep == 0) {
            if (pool != nullptr)
                pool->forgetBefore(i);
            else
                written->forgetBefore(i);
        }
        const Source& source = sources[i];
        ctx.entry = source.name;
        if (source.directory) {
            // An existing directory stays as it is; a missing or removed one is made.
            if (package->entryExists(source.name) != pkg::PkgEntry_Directory) {
                const pkg::PkgDirectoryPtr directory = package->getDirectory(source.name, false);
                stampModified(*directory, source);
                directory->create();
            }
        } else if (!deflate) {
            copyInto(package, source, progress);
        } else if (pool != nullptr) {
            Deflated content = pool->take(i);
            writeDeflated(package, source, content);
        } else {
            Deflated content = deflateOnThreads(source, budget, threads);
            writeDeflated(package, source, content);
        }
        bytes += source.directory ? 0 : source.size;
        if (progress != nullptr)
            progress->update(++done, bytes);
    }
    return stop == nullptr || !stop->load();
}

// kWriteMicros is about what the writer spends on one entry besides its bytes; deflating
// costs about kDeflateMicros per file and a microsecond per kBytesPerMicro bytes.
const std::uint64_t kWriteMicros = 10;
const std::uint64_t kDeflateMicros = 10;
const std::uint64_t kBytesPerMicro = 40;

// deflateThreads returns how many threads deflate `sources` when `jobs` were asked for
// (`chosen`) or are the cores there are. Threads hand every file to one writer, which then
// only stores it: even for many small files two threads beat one that does both, while far
// more than deflating keeps busy beside the writer would only wait. The default takes twice
// that many, so that a thread held up by a large file or by the machine's other work leaves
// the writer nothing to wait for, and never more than there are blocks to deflate.
unsigned deflateThreads(const SourceList& sources, unsigned jobs, bool chosen) {
    std::uint64_t bytes = 0, files = 0, blocks = 0;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (sources.isDirectory(i))
            continue;
        ++files;
        bytes += sources.fileSize(i);
        blocks += sources.fileSize(i) / pkg::BlockDeflate::kBlockSize + 1;
    }
    const std::uint64_t most = std::min<std::uint64_t>(jobs, blocks);
    if (most <= 1)
        return 1;
    if (chosen)
        return static_cast<unsigned>(most);
    const std::uint64_t deflating = files * kDeflateMicros + bytes / kBytesPerMicro;
    const std::uint64_t writing = files * kWriteMicros;
    const std::uint64_t busy = 2 * ((deflating + writing - 1) / writing);
    return static_cast<unsigned>(std::min(most, busy));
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
            // The library keeps its journal beside the file's own path, not a link's; the
            // operand names it as well when no link was followed.
            const bool followed =
                target.path() != target.operand() && target.path() != "./" + target.operand();
            changing.package = openPackageFile(
                ctx, followed ? target.path() : target.operand(), fd.get(),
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

// addInPlace appends `sources` to the package of `changing`, open for changing in place,
// behind the journal that keeps its old directory: each file is deflated here in the writer's
// blocks and written straight after the entries kept, never staged.
void addInPlace(Context& ctx, const Changing& changing, const SourceList& sources,
                const Target& target) {
    const pkg::PkgPackagePtr& package = changing.package;
    // A kill halfway is undone by the journal. An interrupt is taken between entries: the
    // package gets its old directory back before the signal ends the process, as a writer
    // that stages leaves it; one that comes while the directory is written waits for the end,
    // so that the change is either made or not.
    StopOnInterrupt stop;
    bool complete = false;
    try {
        pkg::beginUpdateInPlace(*package);
        complete = addEntries(ctx, package, sources, true, nullptr, nullptr, kAddBudget,
                              addThreads(), nullptr, &stop.requested());
        if (complete) {
            ctx.at(target.operand());
            package->endUpdate();
        }
    } catch (...) {
        try {
            package->closeWithoutSave();
        } catch (...) {
        }
        throw;
    }
    if (!complete) {
        package->closeWithoutSave();
        stop.passOn();
        return;
    }
    package->close();
    stop.passOn();
}

// onlyAdds is true when every file source names an entry the package does not hold: the
// change then appends and replaces nothing.
bool onlyAdds(const pkg::PkgPackagePtr& package, const SourceList& sources) {
    for (std::size_t i = 0; i < sources.size(); ++i)
        if (!sources.isDirectory(i) && package->entryExists(sources[i].name) != pkg::PkgEntry_None)
            return false;
    return true;
}

// removesOnlyTheLast is true when every entry named in `names` (exact entry names) has its
// data after that of every entry kept: cutting the package at the first of them loses nothing
// that stays.
bool removesOnlyTheLast(const pkg::PkgPackagePtr& package, const std::vector<std::string>& names) {
    const std::unordered_set<std::string_view> removed(names.begin(), names.end());
    std::uint64_t lastKept = 0, firstRemoved = UINT64_MAX;
    bool kept = false;
    for (const pkg::PkgRecord record : pkg::PkgRecordView(*package)) {
        if (removed.count(record.entryName()) != 0) {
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

namespace {

// kNoMediaType is the MIMETYPE operand that asks for a plain ZIP, as --zip does.
const char kNoMediaType[] = "-";

// NewPackage is what create writes, and add when its package is missing: the media type (empty
// for a plain ZIP without a mimetype entry) and the sources, in order.
struct NewPackage {
    std::string mediaType;
    SourceList sources;
    unsigned jobs = 1;
    bool jobsChosen = false; // jobs were asked for, not the cores there are
    bool quiet = false;
};

// fillPackage writes `content` into the new, empty `package` (shown as `shown`), deflating on
// the threads asked for; its sources are let go as they are written.
void fillPackage(Context& ctx, const pkg::PkgPackagePtr& package, const std::string& shown,
                 NewPackage& content) {
    package->beginUpdate();
    if (!content.mediaType.empty())
        package->setMIMEType(content.mediaType);
    {
        std::uint64_t bytes = 0;
        for (std::size_t i = 0; i < content.sources.size(); ++i)
            bytes += content.sources.isDirectory(i) ? 0 : content.sources.fileSize(i);
        // With one thread the writer deflates each file itself; with more, threads deflate the
        // files ahead of the writer, which stores their output unchanged in the same order.
        // Both deflate in the same blocks, so the bytes do not depend on the threads.
        const unsigned threads = deflateThreads(content.sources, content.jobs, content.jobsChosen);
        std::unique_ptr<DeflatePool> pool;
        if (threads > 1)
            pool.reset(new DeflatePool(content.sources, threads));
        Progress progress(shown, content.sources.size(), content.quiet, bytes);
        addEntries(ctx, package, content.sources, true, pool.get(), &progress, kDeflateBudget, 1,
                   &content.sources);
    }
    ctx.at(shown);
    package->endUpdate();
    package->close();
}

// replaceWith makes the package that the locked `target` names anew from `content`, in a new
// file that takes its place once it is complete.
void replaceWith(Context& ctx, const Target& target, NewPackage& content) {
    Replacement replacement(target);
    fillPackage(ctx,
                pkg::PkgFactory::getInstance()->openPackage(replacement.fileName(), kWriteNew,
                                                            nullptr, &sParser),
                target.operand(), content);
    replacement.commit();
}

// writeNewPackage makes the package `operand` anew from `content`, under its lock: a package
// that is there already is replaced in turn.
void writeNewPackage(Context& ctx, const std::string& operand, NewPackage& content) {
    ctx.at(operand);
    Target target(operand);
    const PackageLock lock(target);
    target.refresh();
    replaceWith(ctx, target, content);
}

// writeToStandardOutput makes the package in a nameless temporary file, where the library can
// seek back to its local headers, and copies the finished file to standard output; a failure
// leaves no file anywhere, though standard output may have had part of it.
void writeToStandardOutput(Context& ctx, NewPackage& content) {
    ctx.at(kStandardOutputName);
    refuseTerminalOutput();
    const orvex::sys::UniqueFd file = privateTemporaryFile();
    pkg::PkgFactory* factory = pkg::PkgFactory::getInstance();
    fillPackage(ctx,
                factory->openPackage(factory->getDefaultFileSystem()->getFSFileNameOfOpenFile(
                                         file.get(), kStandardOutputName),
                                     kWriteNew, nullptr, &sParser),
                kStandardOutputName, content);
    copyToStandardOutput(file.get());
}

} // namespace

int runCreate(Context& ctx, const Invocation& call) {
    const Args& args = call.operands;
    removeStagingOnInterrupt(); // entries wait in staging files until the package is written
    NewPackage content;
    Args::const_iterator firstSource = args.begin() + 1;
    if (!call.has(kCreateZip)) {
        if (args.size() < 2)
            throw UsageError{"missing operands for create (PKG MIMETYPE, or --zip PKG)"};
        if (args[1] != kNoMediaType) {
            requireMediaType(args[1]);
            content.mediaType = args[1];
        }
        ++firstSource;
    }
    content.jobs = threadsOption(call);
    content.jobsChosen = call.has('j');
    content.quiet = call.has('q');
    // Every operand is looked at before the package file is touched.
    content.sources = expandSources(firstSource, args.end(), expandOptions(call));
    if (args[0] == kStandardStream)
        writeToStandardOutput(ctx, content);
    else
        writeNewPackage(ctx, args[0], content);
    return kExitSuccess;
}

int runAdd(Context& ctx, const Invocation& call) {
    const Args& args = call.operands;
    removeStagingOnInterrupt(); // entries wait in staging files until the package is written
    refuseStandardStream(args[0], "add");
    SourceList sources = expandSources(args.begin() + 1, args.end(), expandOptions(call));
    ctx.at(args[0]);
    Target target(args[0]);
    const PackageLock lock(target);
    target.refresh();
    if (!target.exists()) {
        // As zip does, a missing archive is made: a plain ZIP, there being no media type to give.
        NewPackage content;
        content.sources = std::move(sources);
        replaceWith(ctx, target, content);
        return kExitSuccess;
    }
    const Changing changing = openForChange(ctx, target);
    const pkg::PkgPackagePtr& package = changing.package;
    bool allNew = true;
    for (std::size_t i = 0; i < sources.size() && allNew; ++i)
        allNew = package->entryExists(sources[i].name) == pkg::PkgEntry_None;
    if (changing.inPlace && onlyAdds(package, sources)) {
        addInPlace(ctx, changing, sources, target);
        return kExitSuccess;
    }
    if (!allNew) {
        // A name the package has already takes its entry's place in the order, which only a
        // save after the change can give it.
        addEntries(ctx, package, sources, false, nullptr);
        finishChange(ctx, changing, false, target);
        return kExitSuccess;
    }
    // New names are written straight into the new file, after the entries it keeps: each file
    // is deflated here in the writer's blocks and stored as it is, never staged.
    Replacement replacement(target);
    package->beginUpdate(replacement.fileName(), kWriteNew);
    addEntries(ctx, package, sources, true, nullptr, nullptr, kAddBudget, addThreads());
    ctx.at(target.operand());
    package->endUpdate();
    package->close();
    replacement.commit();
    return kExitSuccess;
}

int runRemove(Context& ctx, const Invocation& call) {
    const Args& args = call.operands;
    refuseStandardStream(args[0], "remove");
    removeStagingOnInterrupt(); // entries wait in staging files until the package is written
    ctx.at(args[0]);
    Target target = existingTarget(args[0]);
    const PackageLock lock(target);
    const Changing changing = openForChange(ctx, target);
    const pkg::PkgPackagePtr& package = changing.package;
    // Every name must match before anything is removed; "dir/" takes everything below it.
    NameSelection selection(call, 1);
    std::vector<std::string> names;
    {
        std::unordered_set<std::string_view> seen;
        const pkg::PkgRecordView records(*package);
        for (const pkg::PkgRecord record : records) {
            std::string_view name = record.entryName();
            if (selection.selects(name) && seen.insert(name).second)
                names.emplace_back(name);
        }
        if (selection.reportUnmatched(ctx))
            return kExitNoMatch;
    }
    const bool inPlace = removesOnlyTheLast(package, names);
    for (const std::string& name : names) {
        ctx.entry = name;
        if (package->entryExists(name) == pkg::PkgEntry_Directory)
            package->getDirectory(name, true)->remove();
        else
            package->getFile(name, true)->remove();
    }
    ctx.entry.clear();
    finishChange(ctx, changing, inPlace, target);
    return kExitSuccess;
}

int runSaveAs(Context& ctx, const Invocation& call) {
    const Args& args = call.operands;
    refuseStandardStream(args[0], "save-as");
    refuseStandardStream(args[1], "save-as");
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
        Progress progress(args[1], entries, call.has('q'));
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
    refuseStandardStream(args[0], "rewrite");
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
    if (args.size() == 1) {
        // No TEXT: the comment is shown, as zipnote does, and the package is only read.
        pkg::PkgPackagePtr package = openForReading(ctx, args[0]);
        const std::string comment = package->getProperty(pkg::kPropComment);
        package->close();
        if (!comment.empty())
            std::cout << comment << "\n";
        return kExitSuccess;
    }
    refuseStandardStream(args[0], "comment PKG TEXT");
    removeStagingOnInterrupt(); // entries wait in staging files until the package is written
    ctx.at(args[0]);
    Target target = existingTarget(args[0]);
    const PackageLock lock(target);
    const Changing changing = openForChange(ctx, target);
    changing.package->setProperty(pkg::kPropComment, args[1]);
    finishChange(ctx, changing, true, target);
    return kExitSuccess;
}

} // namespace pkgtool
