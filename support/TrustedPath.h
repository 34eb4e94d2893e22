// TrustedPath: opening folders by descriptor for the work that the installer hook does as the
// super-user in places that other users can write (host folders, the shared cache, /tmp).
// A path is resolved once, one component at a time, and everything after that is done with
// *at calls relative to the descriptors it gave, so nobody can redirect the work by swapping a
// folder for a symbolic link between a check and the act.
#pragma once

#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/types.h>

namespace orvex::sys {

// UniqueFd owns one file descriptor and closes it; -1 means none.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fFd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fFd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    // get returns the descriptor (-1 when there is none).
    int get() const { return fFd; }
    // release hands the descriptor over to the caller.
    int release();
    // reset closes the descriptor held and takes `fd` instead.
    void reset(int fd = -1);

private:
    int fFd = -1;
};

// kFolderOpenFlags opens a folder for its contents, never through a symbolic link in its place.
constexpr int kFolderOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// readLinkAt sets `target` to the text of the symbolic link `name` in the open folder `folder`,
// however long it is; false with errno set when it cannot be read.
bool readLinkAt(int folder, const std::string& name, std::string& target);

// openChildFolder opens the folder `name` (one component) in the open folder `folder` with
// kFolderOpenFlags, never through a symbolic link. Returns the descriptor, or -1 with errno:
// ENOENT when nothing has that name, ELOOP when a symbolic link does, ENOTDIR when something
// else that is no folder does, or what openat(2) said.
int openChildFolder(int folder, const std::string& name);

// LinkRule tells a walk what to do with a symbolic link where a folder is expected.
enum class LinkRule {
    kNever,           // refuse it (ELOOP)
    kInTrustedFolders // follow it when the folder holding it is trustedFolder, else refuse it
};

// FolderMaker makes the missing folder `name` in the open folder `parent` (`path` is the walked
// path up to and including it); false with errno set when it cannot. It may throw.
typedef std::function<bool(int parent, const std::string& name, const std::string& path)>
    FolderMaker;

// openFolderBelow opens the folder `path` relative to the open folder `base` (AT_FDCWD for the
// working folder; an absolute path starts at "/" instead), one component at a time with
// openChildFolder; empty and "." components are skipped, so an empty path opens `base` itself.
// A link on the way is treated as `links` says (a followed link's text is walked from the
// folder holding it, at most 40 links in all). A missing component is made by `make`, when
// given, and opened once more. Returns the descriptor, or -1 with errno set as openChildFolder
// sets it and `walked` holding the path up to the component that failed.
int openFolderBelow(int base, const std::string& path, LinkRule links, const FolderMaker& make,
                    std::string& walked);

// openFolder opens the folder `path` (read-only, O_DIRECTORY, close-on-exec) component by
// component, each one with O_NOFOLLOW relative to the folder before it; a relative path starts
// at the working folder. A symbolic link on the way is followed only when the folder that holds
// it can be written by nobody but the super-user and the caller (owned by one of them, no write
// permission for group or others): only there can no one else have planted it. With
// `createMode` >= 0 a missing folder is created with that mode (before the umask) and opened
// in the same careful way. Returns the descriptor, or -1 with errno set (ELOOP for a link that
// is not followed) and `failedPrefix`, when given, set to the path up to the component that
// failed.
int openFolder(const std::string& path, int createMode = -1, std::string* failedPrefix = nullptr);

// trustedFolder tells whether the open folder `fd` can be written by nobody but the super-user
// and the effective user (the rule openFolder follows links by).
bool trustedFolder(int fd);

// FileStep names the moments at which the file layer acts on an item by descriptor after it
// has looked at it; a race that swaps the item would fall exactly there.
enum class FileStep {
    kOpenFolder,    // a folder was examined and is about to be opened for its contents
    kCreatedFolder, // a folder was just created and is about to be opened
    kOpenFile,      // a file was examined and is about to be opened
};

// FileStepProbe is told the step and the full path of the item concerned.
typedef std::function<void(FileStep step, const std::string& path)> FileStepProbe;

// setFileStepProbe installs a fault-injection probe that the file layer calls at every
// FileStep, so that tests can change the file system at the very moment a race would (an empty
// probe removes it). Only tests install one.
void setFileStepProbe(FileStepProbe probe);

// fileStep calls the installed probe, if any.
void fileStep(FileStep step, const std::string& path);

} // namespace orvex::sys
