// PkgToolWrite.cpp: the writing verbs of pkgtool (create, add, remove, save-as, rewrite,
// comment). Changes to an existing package are written into a new file next to it, which then
// replaces it, so that a failure leaves the original untouched and no partial file behind.
// Every writer holds the package's lock from before it reads the package until the new file
// is in place, so that two writers on one package take turns and neither loses a change.
#include "InterruptCleanup.h"
#include "ParallelDeflate.h"
#include "PkgTool.h"
#include "PkgToolLock.h"
#include "PkgToolSources.h"
#include "TinyXMLParser.h"

#include <pkglib/EntryRange.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sys/stat.h>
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
    std::ifstream in(source.file, std::ios::binary);
    if (!in)
        throw Failure{source.file, std::strerror(errno)};
    pkg::SPRefType<pkg::PkgFile> file = package->getFile(source.name, false);
    stampModified(file, source);
    // Announced, a size of 4 GiB or more gets its ZIP64 fields from the start.
    file->setExpectedSize(static_cast<std::int64_t>(source.size));
    pkg::PkgStreamPtr out = file->open(std::ios_base::out, false);
    out->exceptions(std::ios_base::badbit);
    std::vector<char> buffer(kCopyBlock);
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0)
        out->write(buffer.data(), in.gcount());
    if (in.bad())
        throw Failure{source.file, "read error"};
    out->close();
}

// writeDeflated writes content deflated by the pool into `source`'s entry as it is: the raw
// write of an entry whose size and CRC-32 are announced gives the bytes the library's own
// deflating would.
void writeDeflated(const pkg::PkgPackagePtr& package, const Source& source, Deflated& content) {
    if (!content.failure.empty())
        throw Failure{content.failedPath, content.failure};
    pkg::SPRefType<pkg::PkgFile> file = package->getFile(source.name, false);
    stampModified(file, source);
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
            if (package->entryExists(source.name) != pkg::PkgEntry_Directory)
                package->getDirectory(source.name, false)->create();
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

// kindOf names what a file that is not a regular file is, for the refusal to replace it.
const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    return "something other than a file";
}

// replaceableTarget returns the file a writer replaces for the operand `target`: the operand
// itself, or, when it is a link, the file the link names (resolved once, so that the lock and
// the rename act on one file and the link stays a link, as Info-ZIP's zip does). Anything
// there that is not a regular file (a device, a FIFO, a socket, a folder) is refused before
// anything is written: renaming over it would destroy it.
std::string replaceableTarget(const std::string& target) {
    struct stat st;
    if (::lstat(target.c_str(), &st) != 0)
        return target; // a new file, or a path whose failure the writer reports as before
    std::string resolved = target;
    if (S_ISLNK(st.st_mode)) {
        char* real = ::realpath(target.c_str(), nullptr);
        if (real == nullptr)
            throw Failure{target, std::string("cannot follow the link: ") + std::strerror(errno)};
        resolved = real;
        std::free(real);
        if (::lstat(resolved.c_str(), &st) != 0)
            throw Failure{target, std::strerror(errno)};
    }
    if (!S_ISREG(st.st_mode))
        throw Failure{target, std::string("is ") + kindOf(st.st_mode) +
                                  ", not a package file; it is left as it is"};
    return resolved;
}

// Replacement is a temporary file next to a package that takes the package's place once it
// is complete; it is removed again unless commit() was reached.
class Replacement {
public:
    explicit Replacement(const std::string& target) : fTarget(target) {
        std::string templ = target + ".pkgtool-XXXXXX";
        const int fd = mkstemp(templ.data());
        if (fd < 0)
            throw Failure{target,
                          std::string("cannot make a temporary file: ") + std::strerror(errno)};
        ::close(fd);
        fPath = templ;
        removeOnInterrupt(fPath);
    }
    ~Replacement() {
        if (!fPath.empty())
            std::remove(fPath.c_str());
        keepOnInterrupt();
    }
    const std::string& path() const { return fPath; }
    // commit moves the finished file over the target, with the target's permissions (or the
    // usual ones for a new file) rather than the private ones of a temporary file.
    void commit() {
        struct stat st;
        mode_t mode;
        if (::stat(fTarget.c_str(), &st) == 0) {
            mode = st.st_mode & 07777;
        } else {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            mode = 0666 & ~mask;
        }
        ::chmod(fPath.c_str(), mode);
        if (std::rename(fPath.c_str(), fTarget.c_str()) != 0)
            throw Failure{fTarget, std::strerror(errno)};
        keepOnInterrupt();
        fPath.clear();
    }

private:
    std::string fTarget;
    std::string fPath;
};

// saveReplacing writes `package` into a new file that then replaces the file `path`.
void saveReplacing(Context& ctx, const pkg::PkgPackagePtr& package, const std::string& path) {
    ctx.at(path);
    Replacement replacement(path);
    package->saveAs(replacement.path(), kWriteNew);
    package->close();
    replacement.commit();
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
    const std::vector<Source> sources = expandSources(args.begin() + 2, args.end());
    ctx.at(args[0]);
    const std::string target = replaceableTarget(args[0]);
    const PackageLock lock(target); // a package that is there already is replaced in turn
    Replacement replacement(target);
    pkg::PkgPackagePtr package = pkg::PkgFactory::getInstance()->createConformingPackage(
        replacement.path(), args[1], true, nullptr, nullptr, &sParser);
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
    const std::vector<Source> sources = expandSources(args.begin() + 1, args.end());
    ctx.at(args[0]);
    const std::string target = replaceableTarget(args[0]);
    const PackageLock lock(target);
    pkg::PkgPackagePtr package = openForReading(ctx, target, &sParser);
    addEntries(ctx, package, sources, nullptr);
    saveReplacing(ctx, package, target);
    return kExitSuccess;
}

int runRemove(Context& ctx, const Invocation& call) {
    const Args& args = call.operands;
    removeStagingOnInterrupt(); // entries wait in staging files until the package is written
    ctx.at(args[0]);
    const std::string target = replaceableTarget(args[0]);
    const PackageLock lock(target);
    pkg::PkgPackagePtr package = openForReading(ctx, target, &sParser);
    for (Args::const_iterator it = args.begin() + 1; it != args.end(); ++it) {
        ctx.entry = *it;
        const pkg::PkgEntryType type = package->entryExists(*it);
        if (type == pkg::PkgEntry_Directory)
            package->getDirectory(*it, true)->remove();
        else
            package->getFile(*it, true)->remove(); // a missing name fails with its code
    }
    saveReplacing(ctx, package, target);
    return kExitSuccess;
}

int runSaveAs(Context& ctx, const Invocation& call) {
    const Args& args = call.operands;
    const PackageLock lock(args[0]);
    pkg::PkgPackagePtr package = openForReading(ctx, args[0], &sParser);
    const pkg::EntryRange all = pkg::entries(*package);
    const std::size_t entries = static_cast<std::size_t>(std::distance(all.begin(), all.end()));
    ctx.at(args[1]);
    Replacement replacement(replaceableTarget(args[1]));
    {
        // The library writes the whole package in one step; the line shows its start and end.
        Progress progress(args[1], entries);
        package->saveAs(replacement.path(), kWriteNew);
        progress.update(entries);
    }
    package->close();
    replacement.commit();
    return kExitSuccess;
}

int runRewrite(Context& ctx, const Invocation& call) {
    const Args& args = call.operands;
    ctx.at(args[0]);
    const PackageLock lock(args[0]);
    pkg::PkgPackagePtr package = pkg::PkgFactory::getInstance()->openPackage(
        args[0], std::ios_base::in | std::ios_base::out | std::ios_base::binary, nullptr, nullptr,
        &sParser);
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
    const std::string target = replaceableTarget(args[0]);
    const PackageLock lock(target);
    pkg::PkgPackagePtr package = openForReading(ctx, target, &sParser);
    package->setProperty(pkg::kPropComment, args.size() == 2 ? args[1] : std::string());
    saveReplacing(ctx, package, target);
    return kExitSuccess;
}

} // namespace pkgtool
