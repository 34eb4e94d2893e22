// PkgToolWrite.cpp: the writing verbs of pkgtool (create, add, remove, save-as, rewrite,
// comment). Changes to an existing package are written into a new file next to it, which then
// replaces it, so that a failure leaves the original untouched and no partial file behind.
#include "PkgTool.h"
#include "TinyXMLParser.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace pkgtool {

namespace {

const std::ios_base::openmode kRead = std::ios_base::in | std::ios_base::binary;
const std::ios_base::openmode kWriteNew =
    std::ios_base::out | std::ios_base::trunc | std::ios_base::binary;

// One parser for the whole run: the packages keep a pointer to it.
TinyXMLParser sParser;

// Addition is one NAME=FILE operand.
struct Addition {
    std::string name;
    std::string file;
};

Addition parseAddition(const std::string& operand) {
    const std::size_t eq = operand.find('=');
    if (eq == std::string::npos || eq == 0)
        throw UsageError{"entries are given as NAME=FILE (NAME ending in / for a directory): " +
                         operand};
    return Addition{operand.substr(0, eq), operand.substr(eq + 1)};
}

// copyInto writes the bytes of the local file `path` into the entry `name`.
void copyInto(Context& ctx, const pkg::PkgPackagePtr& package, const Addition& addition) {
    std::ifstream in(addition.file, std::ios::binary);
    if (!in)
        throw Failure{addition.file, std::strerror(errno)};
    ctx.entry = addition.name;
    pkg::PkgStreamPtr out = package->getFile(addition.name, false)->open(std::ios_base::out, false);
    out->exceptions(std::ios_base::badbit);
    char buffer[16384];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
        out->write(buffer, in.gcount());
    if (in.bad())
        throw Failure{addition.file, "read error"};
    out->close();
}

// addEntries applies NAME=FILE operands: files get the file's bytes, directories are created.
void addEntries(Context& ctx, const pkg::PkgPackagePtr& package, Args::const_iterator first,
                Args::const_iterator last, Progress* progress = nullptr) {
    std::size_t done = 0;
    for (Args::const_iterator it = first; it != last; ++it) {
        const Addition addition = parseAddition(*it);
        if (addition.name.back() == '/') {
            ctx.entry = addition.name;
            // An existing directory stays as it is; a missing or removed one is made.
            if (package->entryExists(addition.name) != pkg::PkgEntry_Directory)
                package->getDirectory(addition.name, false)->create();
        } else {
            copyInto(ctx, package, addition);
        }
        if (progress != nullptr)
            progress->update(++done);
    }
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
    }
    ~Replacement() {
        if (!fPath.empty())
            std::remove(fPath.c_str());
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
        fPath.clear();
    }

private:
    std::string fTarget;
    std::string fPath;
};

pkg::PkgPackagePtr openWithParser(Context& ctx, const std::string& path) {
    ctx.at(path);
    return pkg::PkgFactory::getInstance()->openPackage(path, kRead, nullptr, nullptr, &sParser);
}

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
    requireMediaType(args[1]);
    for (Args::const_iterator it = args.begin() + 2; it != args.end(); ++it)
        parseAddition(*it); // refuse bad operands before the package file is touched
    ctx.at(args[0]);
    Replacement replacement(args[0]);
    pkg::PkgPackagePtr package = pkg::PkgFactory::getInstance()->createConformingPackage(
        replacement.path(), args[1], true, nullptr, nullptr, &sParser);
    {
        Progress progress(args[0], args.size() - 2);
        addEntries(ctx, package, args.begin() + 2, args.end(), &progress);
    }
    ctx.at(args[0]);
    package->endUpdate();
    package->close();
    replacement.commit();
    return 0;
}

int runAdd(Context& ctx, const Invocation& call) {
    const Args& args = call.operands;
    for (Args::const_iterator it = args.begin() + 1; it != args.end(); ++it)
        parseAddition(*it);
    pkg::PkgPackagePtr package = openWithParser(ctx, args[0]);
    addEntries(ctx, package, args.begin() + 1, args.end());
    saveReplacing(ctx, package, args[0]);
    return 0;
}

int runRemove(Context& ctx, const Invocation& call) {
    const Args& args = call.operands;
    pkg::PkgPackagePtr package = openWithParser(ctx, args[0]);
    for (Args::const_iterator it = args.begin() + 1; it != args.end(); ++it) {
        ctx.entry = *it;
        const pkg::PkgEntryType type = package->entryExists(*it);
        if (type == pkg::PkgEntry_Directory)
            package->getDirectory(*it, true)->remove();
        else
            package->getFile(*it, true)->remove(); // a missing name fails with its code
    }
    saveReplacing(ctx, package, args[0]);
    return 0;
}

int runSaveAs(Context& ctx, const Invocation& call) {
    const Args& args = call.operands;
    pkg::PkgPackagePtr package = openWithParser(ctx, args[0]);
    std::size_t entries = 0;
    for (pkg::PkgEntryIterator it(*package, pkg::SPRefType<pkg::PkgDirectory>()); it.isValid();
         ++it)
        ++entries;
    ctx.at(args[1]);
    Replacement replacement(args[1]);
    {
        // The library writes the whole package in one step; the line shows its start and end.
        Progress progress(args[1], entries);
        package->saveAs(replacement.path(), kWriteNew);
        progress.update(entries);
    }
    package->close();
    replacement.commit();
    return 0;
}

int runRewrite(Context& ctx, const Invocation& call) {
    const Args& args = call.operands;
    ctx.at(args[0]);
    pkg::PkgPackagePtr package = pkg::PkgFactory::getInstance()->openPackage(
        args[0], std::ios_base::in | std::ios_base::out | std::ios_base::binary, nullptr, nullptr,
        &sParser);
    package->doUNSAFEUpdateInPlace();
    package->close();
    return 0;
}

int runComment(Context& ctx, const Invocation& call) {
    const Args& args = call.operands;
    pkg::PkgPackagePtr package = openWithParser(ctx, args[0]);
    package->setProperty(pkg::kPropComment, args.size() == 2 ? args[1] : std::string());
    saveReplacing(ctx, package, args[0]);
    return 0;
}

} // namespace pkgtool
