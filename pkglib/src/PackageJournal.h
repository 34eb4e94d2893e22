// PackageJournal.h: the journal an update of the package file itself keeps beside it, so that
// a process killed while it overwrites the package's end leaves what the next open restores.
#pragma once

#include <pkglib/IPkgFileSystem.h>
#include <pkglib/PackageException.h>

#include <cstdint>
#include <vector>

namespace pkg {
namespace zip {

// kJournalSuffix is what the journal's name adds to the package's name.
extern const char kJournalSuffix[];

// UnfinishedUpdate is thrown by an open for reading only of a package whose journal says that
// an update of it was interrupted: its end is not what it was, and only a writer may put it
// back. The code is PkgErr_ReadECD (the directory that readers find is not the package's).
class UnfinishedUpdate : public PackageIOException<std::string> {
public:
    UnfinishedUpdate();
    const char* what() const noexcept override;
};

// UpdateUnderWay is thrown by an open of a package whose journal is held by a writer that is
// still updating it: neither a reader nor another writer may use the package until it is done.
// The code is PkgErr_ReadECD, as for UnfinishedUpdate.
class UpdateUnderWay : public PackageIOException<std::string> {
public:
    UpdateUnderWay();
    const char* what() const noexcept override;
};

// HeldJournal is a journal in use: its name and the open file whose lock tells every other
// open that the update it belongs to is under way or being undone.
template <class Ctx>
struct HeldJournal {
    boost::shared_ptr<IPkgFSFileName<Ctx>> name;
    boost::shared_ptr<IPkgFSFile<Ctx>> file;
    explicit operator bool() const { return name != nullptr; }
};

// JournalOutcome is what recoverPackage found and did.
enum class JournalOutcome {
    None,     // no journal: the package is as its last writer left it
    Dropped,  // a journal that was never completed, or belongs to no update of this file
              // (the package was not touched under it): removed when `writable`
    Restored, // the package got its earlier end back and the journal was removed
};

// writeJournal creates the journal of the package named `package` (exclusively, never through
// a link), writing into it the package's length `length`, the offset `from` where the update
// starts to overwrite, the bytes that lie from there to the end in `file` (the package; read a
// block at a time) and a check of the bytes just before `from`, then a checksum of it all; it
// syncs the journal and its folder before it returns the journal, open and locked from its
// creation on. Until it returns, nothing of the package may change. A failure throws and
// leaves no journal.
template <class Ctx>
HeldJournal<Ctx> writeJournal(IPkgFileSystem<Ctx>& fs,
                              const boost::shared_ptr<IPkgFSFileName<Ctx>>& package,
                              IPkgFSFileCommon& file, std::int64_t length, std::int64_t from);

// putBackFromJournal writes the `size` bytes that `journal` saved into `file` at `from`, where
// they were, a block at a time; a failure to read or write throws.
template <class Ctx>
void putBackFromJournal(HeldJournal<Ctx>& journal, IPkgFSFileCommon& file, std::int64_t from,
                        std::int64_t size);

// dropJournal removes the journal `journal` once the package is complete again (committed and
// synced, or restored), syncs its folder so that the removal outlives a crash, and only then
// closes the journal's file, which lets go of its lock; `journal` is empty afterwards.
template <class Ctx>
void dropJournal(IPkgFileSystem<Ctx>& fs, HeldJournal<Ctx>& journal);

// recoverPackage looks for the journal of the package named `package`, open as `file`. A
// complete journal that belongs to it means an update was interrupted: when `writable`, the
// package gets back exactly the bytes it had (cut to the saved offset, the saved bytes written
// back, synced and read back to check), then the journal goes; otherwise it throws
// UnfinishedUpdate and changes nothing. An incomplete or foreign journal is removed when
// `writable` and ignored otherwise. A journal held by a writer that is still at work throws
// UpdateUnderWay and changes nothing. A file under the journal's name that is not private to
// the package's owner (a link, another owner's, one that others may write, one with other
// names) is no journal: it is neither read nor removed. Failures of the file system throw with
// the journal left.
template <class Ctx>
JournalOutcome recoverPackage(IPkgFileSystem<Ctx>& fs,
                              const boost::shared_ptr<IPkgFSFileName<Ctx>>& package,
                              IPkgFSFileCommon& file, bool writable);

} // namespace zip
} // namespace pkg
