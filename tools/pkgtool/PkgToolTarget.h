// PkgToolTarget.h: the package file a writer replaces or rewrites, reached through the open
// folder that holds it, and the new file that takes its place.
#pragma once

#include "PkgTool.h"

#include "support/TrustedPath.h"

#include <string>
#include <sys/stat.h>

namespace pkgtool {

// specialKind names the kind of a folder, device, FIFO or socket ("a folder", "a device", "a
// FIFO", "a socket") and gives null for a regular file or anything else.
const char* specialKind(mode_t mode);

// Target is the file that the operand `operand` names for a writer: the folder holding it,
// opened once (orvex::sys::openFolder: a link on the way is followed only where nobody but
// the super-user and the caller can write), and its name in that folder. A target that is a
// link is followed on the same terms, so that the link stays a link and the file it names is
// replaced, as Info-ZIP's zip does; a link in a folder that others can write is refused and
// left as it is, and so is anything there that is not a regular file (a device, a FIFO, a
// socket, a folder). Everything later is done relative to the folder, never by the path again.
class Target {
public:
    // Target resolves `operand`; it throws Failure naming the operand when it is refused.
    explicit Target(const std::string& operand);

    // operand returns the operand as given, for messages.
    const std::string& operand() const { return fOperand; }
    // path returns the path of the file reached (links resolved), for the library's messages.
    const std::string& path() const { return fPath; }
    // folder returns the descriptor of the folder that holds the file.
    int folder() const { return fFolder.get(); }
    // name returns the file's name in folder().
    const std::string& name() const { return fName; }
    // exists is true when the file was there when last looked at.
    bool exists() const { return fExists; }
    // status returns what was last seen of the file (meaningful while exists()).
    const struct stat& status() const { return fStatus; }

    // mayChangeInPlace is true when the file, as last seen, may be changed where it lies
    // instead of being replaced by a new file: a regular file with one link (another name would
    // see the change half made), owned by the caller, in a folder that nobody else can write
    // (where the library's journal beside it cannot be planted or swapped).
    bool mayChangeInPlace() const;
    // refresh looks at the file again (after the lock was won, say) and refuses, as the
    // constructor does, anything that is not a regular file or no file at all.
    void refresh();
    // open opens the file with `flags` (O_RDONLY or O_RDWR), never through a link and without
    // blocking, checks that it is a regular file and keeps what it saw; throws Failure when it
    // cannot. The caller owns the descriptor.
    orvex::sys::UniqueFd open(int flags);

private:
    std::string fOperand;
    std::string fPath;
    orvex::sys::UniqueFd fFolder;
    std::string fName;
    bool fExists = false;
    struct stat fStatus {};
};

// Replacement is a new file made next to a Target that takes the target's place once it is
// complete; it is removed again unless commit() was reached, and when a signal ends pkgtool.
// The package library writes it through its descriptor (fileName()), never by its name.
class Replacement {
public:
    // Replacement creates the new file, exclusively and private (0600), in the target's folder.
    explicit Replacement(const Target& target);
    // ~Replacement removes the new file unless it was committed, if its name still holds it.
    ~Replacement();
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    // path returns the new file's path, for messages.
    const std::string& path() const { return fPath; }
    // fileName returns the library's name object for the open file.
    pkg::IPackage<pkg::PkgAppContext>::FileNamePtr fileName() const;
    // commit gives the new file the target's permissions (set-user-ID and set-group-ID only when
    // the caller owns the target; the usual ones of a new file when there was none) through its
    // descriptor, and renames it over the target, provided its name still holds it; otherwise
    // it throws Failure and changes nothing.
    void commit();

private:
    const Target& fTarget;
    std::string fName;
    std::string fPath;
    orvex::sys::UniqueFd fFile;
    bool fCommitted = false;
};

// openPackageFile opens the package on the open file `fd` (shown as `path`) with `mode`, through
// the library's name object for that descriptor, and makes it the one `ctx` names.
pkg::PkgPackagePtr openPackageFile(Context& ctx, const std::string& path, int fd,
                                   std::ios_base::openmode mode, pkg::IXMLParser* parser);

} // namespace pkgtool
