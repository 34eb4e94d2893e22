// ZipPkgEntry: the ZIP records behind one package entry.
#pragma once

#include "BasePkgEntry.h"

#include <boost/scoped_ptr.hpp>

#include <cstdint>

namespace pkg {
namespace zip {

template <class Ctx>
class ZipPackage;
template <class Ctx>
class EntryStreamHost;
template <class Ctx>
class ZpCentralDirEntry;
template <class Ctx>
class ZpLocalFileEntry;

// ZipPkgEntry adds to an entry its local record (as last read or written, owned), the local
// record being written by the current update (owned), its record in the current central
// directory and the one being built by the update (both owned by their directories), and the
// size and CRC the client announced or the current record holds.
template <class Ctx>
class ZipPkgEntry : public BasePkgEntry<Ctx> {
public:
    typedef typename BasePkgEntry<Ctx>::String String;
    typedef ZpCentralDirEntry<Ctx> CDEntry;
    typedef ZpLocalFileEntry<Ctx> LocalEntry;

    // remove marks the entry deleted. When the package was opened for input and output, its
    // record is dropped from the directory at once; otherwise the package is marked modified.
    void remove() override;
    // toFile fails with PkgErr_UnsupportedOperation unless the entry is a file.
    SPRefType<IPkgFile<Ctx>> toFile() override;
    // toDirectory fails with PkgErr_UnsupportedOperation unless the entry is a directory.
    SPRefType<IPkgDirectory<Ctx>> toDirectory() override;

    // write writes the whole entry into the output of the update in progress.
    virtual void write() = 0;
    // endUpdate adopts the records built by the committed update: the new local record
    // replaces the old one, the new central record becomes the current one, and the expected
    // size and CRC take its values; the modified flag is cleared.
    virtual void endUpdate();
    // cancelUpdate drops the records built by the abandoned update.
    virtual void cancelUpdate();

    // createZipData builds the entry's new central and local records for the update's output
    // (copying the current record when `copy` is true and there is one); it writes nothing.
    void createZipData(bool copy);

    // getZipPackage returns the owning package.
    ZipPackage<Ctx>* getZipPackage() const;
    // getStreamHost returns the owning package as the entry's streams see it.
    EntryStreamHost<Ctx>& getStreamHost() const;
    // getCDEntry returns the record in the current central directory, or null.
    CDEntry* getCDEntry() const { return fCDEntry; }
    // getNewCDEntry returns the record built by the current update, or null.
    CDEntry* getNewCDEntry() const { return fNewCDEntry; }
    // setCDEntry and setNewCDEntry point the entry at a record (not owned), or at none.
    void setCDEntry(CDEntry* record) { fCDEntry = record; }
    void setNewCDEntry(CDEntry* record) { fNewCDEntry = record; }
    // getLocalEntry and getNewLocalEntry return the owned local records, or null.
    LocalEntry* getLocalEntry() const { return fLocalEntry.get(); }
    LocalEntry* getNewLocalEntry() const { return fNewLocalEntry.get(); }
    // adoptWritten makes `record`, the update's record of this entry kept as written bytes
    // (made into an object again), the entry's new record: the entry is in the state its
    // write left it in, but for the new local record, which is read from the package once
    // the update is committed.
    void adoptWritten(CDEntry* record);
    // setNewLocalEntry replaces the owned new local record (taking ownership).
    void setNewLocalEntry(LocalEntry* record) { fNewLocalEntry.reset(record); }

protected:
    // ZipPkgEntry(name, mustExist, package, type) makes the entry for `name` and attaches the
    // first central record of that exact name, reading its local record when the package file
    // can seek. Without a record, mustExist fails with PkgErr_EntryNotFound; a null package
    // fails with PkgErr_BadArgument.
    ZipPkgEntry(const String& name, bool mustExist, ZipPackage<Ctx>* package, PkgEntryType type);
    // ZipPkgEntry(record, package, type) makes the entry of a central record.
    ZipPkgEntry(CDEntry* record, ZipPackage<Ctx>* package, PkgEntryType type);
    // ZipPkgEntry(record, name, package, type) is the same when the caller has the record's
    // name as a String already (`name` must be record->getName()); the entry takes it over.
    ZipPkgEntry(CDEntry* record, String name, ZipPackage<Ctx>* package, PkgEntryType type);
    ~ZipPkgEntry() override;

    // attachRecord takes `record` as the current central record: reads the local record (when
    // the package file can seek), the method, the size and the CRC from it.
    void attachRecord(CDEntry* record);
    // readLocalEntry reads the local record of the current central record when the package
    // file can seek and was opened for reading.
    void readLocalEntry();

    boost::scoped_ptr<LocalEntry> fLocalEntry;
    boost::scoped_ptr<LocalEntry> fNewLocalEntry;
    CDEntry* fCDEntry;    // not owned: the current central directory owns it
    CDEntry* fNewCDEntry; // not owned: the update's central directory owns it
    std::int64_t fExpectedSize;
    std::uint32_t fExpectedCRC32;
    bool fLocalPending = false; // the new local record is to be read once committed

    template <class C>
    friend class ZipPackage;
    template <class C>
    friend class ZipPkgStreamBuf;
    template <class C>
    friend class ZipPkgStreamData;
    template <class C>
    friend class ZipPkgStream;
};

} // namespace zip
} // namespace pkg
