// PkgToolTarget.cpp: resolving a writer's target once, and the new file that replaces it.
#include "PkgToolTarget.h"

#include "InterruptCleanup.h"

#include <pkglib/Package.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <unistd.h>

namespace pkgtool {

// Resolves a writer's target down to an open folder descriptor, a name in it and the last stat
// result, then swaps a finished file in under that name. The Target constructor follows links one
// at a time until it reaches a regular file or a free name; refresh and open renew the stat result
// later without walking the path again. A Replacement keeps a reference to its Target, which must
// therefore outlive it, and writes beside it. commit takes the permissions from what the Target
// last saw, so a refresh or open just before it decides them; without a commit the destructor
// removes the new file.
const char* specialKind(mode_t mode) {
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    return nullptr;
}

namespace {

// kindOf names what a file that is not a regular file is, for the refusal to replace it.
const char* kindOf(mode_t mode) {
    const char* kind = specialKind(mode);
    // specialKind gives null for a kind it has no word for, and the caller joins the result into a
    // string, so null must not get through.
    return kind != nullptr ? kind : "something other than a file";
}

using orvex::sys::UniqueFd;

// kMaxLinks bounds the links followed for one target, as the kernel bounds a resolution.
const int kMaxLinks = 40;

[[noreturn]] void refuseKind(const std::string& operand, mode_t mode) {
    throw Failure{operand,
                  std::string("is ") + kindOf(mode) + ", not a package file; it is left as it is"};
}

// splitPath splits `path` into its folder ("." when it has none) and its last component.
void splitPath(const std::string& path, std::string& folder, std::string& name) {
    // "a/b.zip" gives "a" and "b.zip", "/b.zip" gives "/" and "b.zip", and "b.zip" gives "." and
    // "b.zip". A path ending in a slash, such as "a/", gives an empty name, which the Target
    // constructor refuses.
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        folder = ".";
        name = path;
    } else {
        folder = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
}

// The root already ends in its slash, so it is joined without a second one. A bare "b.zip", split
// into "." and "b.zip", comes back as "./b.zip".
std::string joined(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// An inode number is unique only within one file system, so the device has to match too.
bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// randomSuffix returns six letters and digits nobody can foresee.
std::string randomSuffix() {
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::random_device device;
    std::string text(6, 'X');
    // sizeof counts the terminating NUL, so 63 - 1 leaves the 62 characters and the index runs
    // from 0 to 61.
    for (char& c : text)
        c = kChars[device() % (sizeof kChars - 1)];
    return text;
}

} // namespace

Target::Target(const std::string& operand) : fOperand(operand) {
    std::string path = operand;
    // Each pass opens the folder of the current path and looks at the name in it; a link supplies
    // the next path, anything else ends the loop. The fields are overwritten on each pass, so at
    // the end they describe the last file reached and not the operand.
    for (int links = 0;; ++links) {
        std::string folder;
        splitPath(path, folder, fName);
        // These names leave no component that a new file could be renamed over. Nothing has been
        // looked up yet, so S_IFDIR is passed just to make the message say "a folder".
        if (fName.empty() || fName == "." || fName == "..")
            refuseKind(operand, S_IFDIR);
        std::string failedAt;
        fFolder.reset(orvex::sys::openFolder(folder, -1, &failedAt));
        if (fFolder.get() < 0) {
            if (errno == ELOOP)
                throw Failure{operand, "cannot follow the link " + failedAt +
                                           ": others can write the folder that holds it"};
            throw Failure{operand, std::strerror(errno)};
        }
        // Set before the file is looked up, so that a target that does not exist yet has a path as
        // well.
        fPath = joined(folder, fName);
        if (::fstatat(fFolder.get(), fName.c_str(), &fStatus, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                throw Failure{operand, std::strerror(errno)};
            // A missing file is fine when the operand itself names it, since the writer may create
            // it. Once a link has been followed, it means the link dangles, and that is refused.
            if (links > 0)
                throw Failure{operand, "cannot follow the link: it names no file"};
            fExists = false;
            return;
        }
        if (!S_ISLNK(fStatus.st_mode))
            break;
        // Only where nobody else can write could the link not have been planted by somebody
        // else: anywhere else, following it would let that user pick the file replaced.
        std::string target;
        if (!orvex::sys::trustedFolder(fFolder.get()))
            throw Failure{operand, "is a link in a folder that others can write; it is not "
                                   "followed and left as it is"};
        // Links 0 to 39 are followed and the next one is refused. The limit is tested first, so
        // readLinkAt is not called then and errno says nothing of use; ELOOP is given in its
        // place.
        if (links >= kMaxLinks || !orvex::sys::readLinkAt(fFolder.get(), fName, target))
            throw Failure{operand, std::string("cannot follow the link: ") +
                                       std::strerror(links >= kMaxLinks ? ELOOP : errno)};
        // A relative link counts from the folder that holds it, not from the working directory:
        // "a/p.zip" linking to "q.zip" leads to "a/q.zip".
        path = !target.empty() && target[0] == '/' ? target : joined(folder, target);
    }
    fExists = true;
    if (!S_ISREG(fStatus.st_mode))
        refuseKind(operand, fStatus.st_mode);
}

// The file checks use the stored status, so call refresh or open first when the answer must be
// current.
bool Target::mayChangeInPlace() const {
    return fExists && S_ISREG(fStatus.st_mode) && fStatus.st_nlink == 1 &&
           fStatus.st_uid == ::geteuid() && orvex::sys::trustedFolder(fFolder.get());
}

void Target::refresh() {
    if (::fstatat(fFolder.get(), fName.c_str(), &fStatus, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            throw Failure{fOperand, std::strerror(errno)};
        // A file that has vanished is no failure here: commit then treats the target as new and
        // takes its permissions from the umask.
        fExists = false;
        return;
    }
    fExists = true;
    // Unlike the constructor, this does not follow a link. It is tested before the regular-file
    // check, which would call it "something other than a file".
    if (S_ISLNK(fStatus.st_mode))
        throw Failure{fOperand, "became a link; it is not followed and left as it is"};
    if (!S_ISREG(fStatus.st_mode))
        refuseKind(fOperand, fStatus.st_mode);
}

UniqueFd Target::open(int flags) {
    // O_NOFOLLOW turns a link into ELOOP, and O_NONBLOCK keeps the open of a FIFO from waiting for
    // its other end. No mode is passed, so `flags` must not hold O_CREAT.
    UniqueFd fd(::openat(fFolder.get(), fName.c_str(),
                         flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ELOOP)
            throw Failure{fOperand, "became a link; it is not followed and left as it is"};
        throw Failure{fOperand, std::strerror(errno)};
    }
    // Asking the descriptor describes the file that was really opened, even if the name has since
    // passed to another.
    if (::fstat(fd.get(), &fStatus) != 0)
        throw Failure{fOperand, std::strerror(errno)};
    if (!S_ISREG(fStatus.st_mode))
        refuseKind(fOperand, fStatus.st_mode);
    fExists = true;
    return fd;
}

// The file is made in the target's own folder because a rename cannot cross file systems.
Replacement::Replacement(const Target& target) : fTarget(target) {
    for (int attempt = 0;; ++attempt) {
        fName = target.name() + ".pkgtool-" + randomSuffix();
        fFile.reset(::openat(target.folder(), fName.c_str(),
                             O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fFile.get() >= 0)
            break;
        // A name already taken is retried with a new suffix, up to 101 names in all; any other
        // error ends the attempt at once.
        if (errno != EEXIST || attempt >= 100)
            throw Failure{target.operand(),
                          std::string("cannot make a temporary file: ") + std::strerror(errno)};
    }
    const std::size_t slash = target.path().rfind('/');
    fPath =
        (slash == std::string::npos ? std::string() : target.path().substr(0, slash + 1)) + fName;
    // Registered only after the exclusive open succeeded, so the name handed over is that of a
    // file made here.
    removeOnInterrupt(target.folder(), fName);
}

Replacement::~Replacement() {
    if (fCommitted)
        return;
    struct stat made, named;
    // The name is removed only while it still leads to the open file; if another file has taken
    // it, that one stays.
    if (::fstat(fFile.get(), &made) == 0 &&
        ::fstatat(fTarget.folder(), fName.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        sameFile(made, named))
        ::unlinkat(fTarget.folder(), fName.c_str(), 0);
    keepOnInterrupt();
}

pkg::IPackage<pkg::PkgAppContext>::FileNamePtr Replacement::fileName() const {
    return pkg::PkgFactory::getInstance()->getDefaultFileSystem()->getFSFileNameOfOpenFile(
        fFile.get(), fPath);
}

void Replacement::commit() {
    mode_t mode;
    if (fTarget.exists()) {
        // Drops the file type and keeps the permission, set-ID and sticky bits: 0100644 becomes
        // 0644.
        mode = fTarget.status().st_mode & 07777;
        // Root replacing another user's set-user-ID file must not make it root's.
        if (fTarget.status().st_uid != ::geteuid())
            mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
    } else {
        // umask returns the old mask only by setting a new one, so the second call puts it back. A
        // mask of 022 then gives 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    // Done before the rename, so the package never appears under its name with the private 0600. A
    // throw from here on leaves fCommitted false, and the destructor cleans up.
    if (::fchmod(fFile.get(), mode) != 0)
        throw Failure{fTarget.operand(), std::strerror(errno)};
    struct stat made, named;
    if (::fstat(fFile.get(), &made) != 0 ||
        ::fstatat(fTarget.folder(), fName.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !sameFile(made, named))
        throw Failure{fTarget.operand(), "the new file " + fPath +
                                             " was moved or replaced by someone else before it "
                                             "took the package's place; nothing was changed"};
    // The rename replaces the target in one step: others see either the old package or the
    // complete new one, and a process that has the old one open keeps reading it.
    if (::renameat(fTarget.folder(), fName.c_str(), fTarget.folder(), fTarget.name().c_str()) != 0)
        throw Failure{fTarget.operand(), std::strerror(errno)};
    // From here the destructor must leave things alone, since the file now bears the target's
    // name. The interrupt cleanup is dropped only after the rename, so it covers the new file up
    // to that point.
    fCommitted = true;
    keepOnInterrupt();
}

pkg::PkgPackagePtr openPackageFile(Context& ctx, const std::string& path, int fd,
                                   std::ios_base::openmode mode, pkg::IXMLParser* parser) {
    // Set before the library is called, so that `ctx` already names this package if opening it
    // fails.
    ctx.at(path);
    pkg::PkgFactory* factory = pkg::PkgFactory::getInstance();
    return factory->openPackage(factory->getDefaultFileSystem()->getFSFileNameOfOpenFile(fd, path),
                                mode, nullptr, parser);
}

} // namespace pkgtool
