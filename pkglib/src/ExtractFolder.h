// ExtractFolder: the folder an extraction writes into, reached only through descriptors.
#pragma once

#include "DOSTime.h"
#include "FolderTree.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pkg {
namespace zip {

// HiddenName is a name this process makes beside a file, for a file being written or an item
// kept aside: `fName` spells it (empty: no name), `fNumber` is its running number, which gives
// the whole name back (hiddenName).
struct HiddenName {
    std::uint32_t fNumber = 0;
    std::string fName;

    bool empty() const { return fName.empty(); }
    void clear() { fName.clear(); }
};

// hiddenName sets `name` to the hidden name of running number `number` in this process.
void hiddenName(std::uint32_t number, std::string& name);

// KeptAside is an item that a written file replaced, 8 bytes however long its path: `fEntry` is
// the plan's index of the file's entry (which gives its path), `fAside` the running number of
// the hidden name beside it under which the old item waits for the end of the run, to be put
// back when the run fails and removed when it succeeds.
struct KeptAside {
    std::uint32_t fEntry;
    std::uint32_t fAside;
};

// EntryPath returns the path below the folder of the plan's entry it is given; the string
// stays valid until the next call.
typedef std::function<const std::string&(std::uint32_t entry)> EntryPath;

// ExtractFolder holds the destination folder open. Everything below it is reached one segment
// at a time from that descriptor, never by a path the kernel resolves again: a folder is opened
// without following a link (a link or a file where a folder must be fails with
// PkgExtract_Unsafe), and a file is created exclusively and without following a link. So no
// link that is in the destination, or that someone puts there while the extraction runs, ever
// leads a write outside it.
class ExtractFolder {
public:
    // ExtractFolder opens the existing folder `path` (PkgExtract_System when it cannot).
    explicit ExtractFolder(const std::string& path);
    ~ExtractFolder();

    ExtractFolder(const ExtractFolder&) = delete;
    ExtractFolder& operator=(const ExtractFolder&) = delete;

    // descriptor returns the folder's descriptor.
    int descriptor() const { return fFd; }

    // openBelow returns a new descriptor of the folder `path` (segments joined by "/", empty for
    // the folder itself) without following links, or -1 when a segment does not exist.
    int openBelow(const std::string& path) const;

    // removeMade undoes a failed run: it gives the folders of `folders` marked made u+rwx,
    // shallowest first, so that nothing in them is out of reach, puts every item of `replaced`
    // back from where it was kept aside, and removes the files of the entries `files` (made by
    // this extraction; their paths asked of `pathOf` one at a time, so that the run need not
    // keep them) and then the made folders, deepest first; what cannot be removed stays.
    void removeMade(const std::vector<std::uint32_t>& files, const std::vector<KeptAside>& replaced,
                    const FolderTree& folders, const EntryPath& pathOf) const;

    // dropAsides removes the items kept aside for files that have now replaced them for good;
    // `pathOf` gives the files' paths.
    void dropAsides(const std::vector<KeptAside>& replaced, const EntryPath& pathOf) const;

    // setFolderAttributes gives the folder `path` the modification time `when` (unless it is
    // -1) and the permission bits `mode` (unless 0), and returns the permission bits it had. It
    // does nothing for the folder itself (an empty path): that is the caller's. It fails with
    // PkgExtract_System.
    std::uint32_t setFolderAttributes(const std::string& path, std::time_t when,
                                      std::uint32_t mode) const;

    // checkChangeable fails with PkgExtract_System, as setFolderAttributes would, when the
    // folder `path` is not the caller's (nor the caller the superuser), so that its time and mode
    // cannot be set.
    void checkChangeable(const std::string& path) const;

    // restoreModes gives the folders of `changed` (path and former permission bits, in the order
    // they were changed) their former bits again, in the reverse order, so that each folder is
    // reachable again when its turn comes.
    void restoreModes(const std::vector<std::pair<std::string, std::uint32_t>>& changed) const;

private:
    // changeMode gives the folder `path` (not a link) the permission bits `mode`; with
    // `onlyAdding` set it adds them to those it has. What cannot be reached stays as it is.
    void changeMode(const std::string& path, std::uint32_t mode, bool onlyAdding) const;

    // removeOne removes the item `path` below the folder (unlinkat with `flags`) through its
    // parent, reached without following links; what cannot be reached stays.
    void removeOne(const std::string& path, int flags) const;
    // reach is openBelow, with -1 also for a path that is no longer a folder of this one.
    int reach(const std::string& path) const;

    std::string fPath;
    int fFd;
};

// FolderCursor is one thread's way into an ExtractFolder: it keeps up to `capacity` folders
// open (the entries of a folder need not follow each other), reaches a new one from the deepest
// open folder on its way, and makes missing folders, marking those it made in the plan's tree.
class FolderCursor {
public:
    // FolderCursor walks below `root` (not owned), keeping at most `capacity` folders open. It
    // makes only folders of `made` (not owned, complete; shared by the run's cursors), and marks
    // there those it made.
    FolderCursor(const ExtractFolder& root, std::size_t capacity, FolderTree& made);
    ~FolderCursor();

    FolderCursor(const FolderCursor&) = delete;
    FolderCursor& operator=(const FolderCursor&) = delete;

    // folder returns a descriptor (owned by the cursor, valid until the next call) of the folder
    // `path` (its first `length` bytes; 0 is the root), making it and every missing folder on
    // the way with the default mode.
    int folder(const std::string& path, std::size_t length);

    // createFile creates the file `leaf` in the folder `dirFd` for writing, with permission bits
    // `mode` (the umask applies), and returns its descriptor. With `temporary` set it creates a
    // fresh hidden name beside `leaf` and stores it in `temporary`; otherwise it creates `leaf`
    // exclusively, first moving a file or link of that name (never writing through one) to a
    // fresh hidden name beside it, stored in `aside` (left empty when nothing was there).
    int createFile(int dirFd, const char* leaf, std::uint32_t mode, HiddenName* temporary,
                   HiddenName& aside);

    // placeFile renames the finished file `temporary` of the folder `dirFd` to `leaf`. What
    // stood there is kept under the name `temporary` (swapped in one step where the file system
    // can) and that name is stored in `aside`, which stays empty when nothing was there. A
    // folder of that name is never replaced. It fails with PkgExtract_System.
    void placeFile(int dirFd, const HiddenName& temporary, const char* leaf, HiddenName& aside);

    // placeNewFile renames the finished file `temporary` of the folder `dirFd` to `leaf` only
    // when nothing has that name, in one step (a hard link and the temporary name's removal
    // where the file system cannot rename so); it returns false, leaving `temporary` as it is,
    // when something has. It fails with PkgExtract_System.
    bool placeNewFile(int dirFd, const std::string& temporary, const char* leaf);

    // madeFiles are the plan's indices of the entries whose files this cursor made (4 bytes a
    // file, not its path), replaced the files it wrote over items that were there (8 bytes
    // each, not their names); noteFile and noteReplaced add one. The folders it made are marked
    // in the plan's tree.
    const std::vector<std::uint32_t>& madeFiles() const { return fMadeFiles; }
    const std::vector<KeptAside>& replaced() const { return fReplaced; }
    void noteFile(std::size_t entry) { fMadeFiles.push_back(static_cast<std::uint32_t>(entry)); }
    void noteReplaced(std::size_t entry, const HiddenName& aside) {
        fReplaced.push_back(KeptAside{static_cast<std::uint32_t>(entry), aside.fNumber});
    }

    // fileTime returns the calendar time of a DOS date and time in the local time zone.
    std::time_t fileTime(std::uint16_t dosDate, std::uint16_t dosTime) {
        return fTimes.timeOf(dosDate, dosTime);
    }

private:
    // forget closes every folder the cursor holds open.
    void forget();
    // moveAside renames `leaf` of `dirFd` to a fresh hidden name, stored in `aside` (left empty
    // when `leaf` is gone meanwhile).
    void moveAside(int dirFd, const char* leaf, HiddenName& aside);

    const ExtractFolder& fRoot;
    std::size_t fCapacity;
    std::unordered_map<std::string, int> fOpen; // path below the root -> open folder
    std::string fLastPath;                      // the folder asked for last, or a path no
    int fLastFd;                                // folder can have, and its descriptor
    FolderTree& fMade;
    std::vector<std::uint32_t> fMadeFiles;
    std::vector<KeptAside> fReplaced;
    DOSTimeDecoder fTimes;
};

} // namespace zip
} // namespace pkg
