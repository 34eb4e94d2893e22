// PackageUpdate: one update of a ZIP package, from its start to its commit or abandonment.
#pragma once

#include "PackageJournal.h"

#include <pkglib/IPkgEntry.h>
#include <pkglib/IPkgFileSystem.h>
#include <pkglib/SPRefType.h>

#include <boost/scoped_ptr.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <exception>
#include <ios>
#include <memory>
#include <utility>
#include <vector>

namespace pkg {

template <class Ctx>
class PkgPropertyMgr;

namespace zip {

template <class Ctx>
class ZpCentralDir;
template <class Ctx>
class ZpCentralDirEntry;
template <class Ctx>
class ZipPkgEntry;
template <class Ctx>
class ZipPkgFile;

// PackageUpdate is everything an update in progress holds: its output (the package file itself
// or a new file), the directory it builds, the entries that wait for its end, the unchanged
// records it carried over, the file writing into the output and what is needed to undo what
// was written. The package holds one while an update is in progress and none otherwise, so
// nothing of an update outlives it. It commits by writing its directory at the output's end;
// it abandons by taking back what it wrote, and remembers the failure that made it do so.
template <class Ctx>
class PackageUpdate {
public:
    typedef boost::shared_ptr<IPkgFSFile<Ctx>> FilePtr;
    typedef boost::shared_ptr<IPkgFSFileName<Ctx>> FileNamePtr;
    typedef ZpCentralDir<Ctx> CentralDir;
    typedef ZpCentralDirEntry<Ctx> CDEntry;
    typedef std::vector<SPRefType<IPkgEntry<Ctx>>> EntryList;
    typedef std::vector<std::pair<ZipPkgEntry<Ctx>*, CDEntry*>> CarriedRecords;

    // intoPackageFile starts an update that appends to the package file `file` (which may be
    // empty); what it appends is cut off again if it never commits.
    static std::unique_ptr<PackageUpdate> intoPackageFile(IPkgFileSystem<Ctx>* fs,
                                                          const FilePtr& file);
    // intoNewFile starts an update that writes the file `name`, opened with `mode` (which
    // fails as the file system does). Only a file the update creates is deleted when it does
    // not commit; one that was there gets its length back.
    static std::unique_ptr<PackageUpdate>
    intoNewFile(IPkgFileSystem<Ctx>* fs, const FileNamePtr& name, std::ios_base::openmode mode);
    // ~PackageUpdate releases the output and the directory; it undoes nothing (see abandon).
    ~PackageUpdate();

    PackageUpdate(const PackageUpdate&) = delete;
    PackageUpdate& operator=(const PackageUpdate&) = delete;

    // output returns the file the update writes (empty once a failure took it away).
    const FilePtr& output() const { return fOutput; }
    // isToNewFile is true when the update writes a new file rather than the package file.
    bool isToNewFile() const { return fToNewFile; }
    // directory returns the directory the update builds.
    CentralDir* directory() const { return fDirectory.get(); }
    // waitingEntries gives the entries changed during the update that are written at its end.
    EntryList& waitingEntries() { return fWaiting; }
    // carriedRecords gives the records carried over from the current directory (unchanged
    // entries whose data stays where it is), with their entries, which the index keeps alive
    // until the update ends.
    CarriedRecords& carriedRecords() { return fCarried; }
    // writer returns the file whose write stream writes into the output, or null; setWriter
    // sets it (not owned; the index holds it).
    ZipPkgFile<Ctx>* writer() const { return fWriter; }
    void setWriter(ZipPkgFile<Ctx>* file) { fWriter = file; }
    // canWriteDirectly is true while an entry can be written straight into the output: it is
    // still there and no other file is writing into it.
    bool canWriteDirectly() const { return fOutput && fWriter == nullptr; }
    // originalLength returns the output's length when the update started (-1 when unknown).
    std::int64_t originalLength() const { return fOutputLength; }
    // isWritten and setWritten: something was written into the output.
    bool isWritten() const { return fWritten; }
    void setWritten(bool value) { fWritten = value; }

    // keepJournal writes the journal of an update of the package file before anything of the
    // file changes: what lies from `from` to its end (the bytes cutDirectoryOff cuts off, or
    // none when the update only appends) and its length, so that the next open restores it
    // if the process dies before the commit. It does nothing for a new file, an output that
    // cannot seek or has no name, an empty package file or when the journal is written
    // already.
    void keepJournal(std::int64_t from);
    // cutDirectoryOff truncates the output at `at`, where the package file's directory starts
    // (or the first of its last entries that the update removes), keeping the bytes cut off in
    // the journal, from which abandon puts them back (in memory only where there can be no
    // journal). It does nothing when the output cannot seek or `at` is not before the end it
    // had when the update started.
    void cutDirectoryOff(std::int64_t at);

    // commit writes the directory and end records at the output's end and flushes it; with a
    // journal, it syncs the output and then removes the journal. The package then takes the
    // output and the directory (takeOutput, takeDirectory).
    void commit(PkgPropertyMgr<Ctx>& props);
    // takeOutput hands the output over, leaving none.
    FilePtr takeOutput();
    // takeDirectory puts the update's directory into `target`; the directory `target` held
    // goes.
    void takeDirectory(boost::scoped_ptr<CentralDir>& target);

    // abandon undoes what the update wrote, so that no file is left without a directory: a new
    // file it created is deleted (and loses its output), any other output gets back the
    // length (and, after cutDirectoryOff, the directory) it had before, and loses its journal
    // once that is synced (a journal stays when it could not be put back, for the next open).
    // It never throws, and doing it again does nothing more.
    void abandon() noexcept;
    // fail abandons the update for the failure `failure`, which a later commit reports again.
    void fail(std::exception_ptr failure) noexcept;
    // failure returns the failure that abandoned the update, or null.
    const std::exception_ptr& failure() const { return fFailure; }

private:
    PackageUpdate(IPkgFileSystem<Ctx>* fs, bool toNewFile);
    void forgetOutputState();

    IPkgFileSystem<Ctx>* fFileSystem; // not owned
    const bool fToNewFile;
    FilePtr fOutput;
    boost::scoped_ptr<CentralDir> fDirectory;
    EntryList fWaiting;
    CarriedRecords fCarried;
    ZipPkgFile<Ctx>* fWriter = nullptr;
    bool fWritten = false;
    // What abandon needs: the output's name and whether the update created it, its length
    // before the update (-1 when unknown), and where cutDirectoryOff cut it (the bytes cut off
    // are in the journal, or in fCutTail when there is none).
    FileNamePtr fOutputName;
    bool fCreatedFile = false;
    std::int64_t fOutputLength = -1;
    std::int64_t fCutAt = -1;
    std::vector<std::uint8_t> fCutTail;
    // The journal of an update of the package file, once written.
    HeldJournal<Ctx> fJournal;
    std::exception_ptr fFailure;
};

} // namespace zip
} // namespace pkg
