// ZipPackage: a package stored as a ZIP archive.
#pragma once

#include "BasePackage.h"
#include "EntryStreamHost.h"
#include "PackageUpdate.h"
#include "PkgPropertyMgr.h"
#include "RecordNameIndex.h"

#include <pkglib/SPRefType.h>

#include <boost/scoped_ptr.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pkg {
namespace zip {

class ZpRecordStore;
struct ZpRecordFields;
template <class Ctx>
class ZpCentralDir;
template <class Ctx>
class ZpCentralDirEntry;
template <class Ctx>
class ZipPkgEntry;
template <class Ctx>
class ZipPkgFile;
template <class Ctx>
class ZipPkgDirectory;

// ZipPackage is a ZIP-based package. It owns its central directory, the index of every entry
// object made so far (one per canonical name), the entries changed outside an update that wait
// for the next one, and the update in progress (a PackageUpdate, while there is one). Opening
// reads only the directory; entry objects are made the first time they are looked up or
// iterated. It is also the EntryStreamHost of its entries' streams.
template <class Ctx>
class ZipPackage : public BasePackage<Ctx>,
                   public EntryStreamHost<Ctx>,
                   private PkgPropertyMgr<Ctx>::WrittenRecords {
public:
    typedef typename BasePackage<Ctx>::String String;
    typedef typename BasePackage<Ctx>::openmode openmode;
    typedef typename BasePackage<Ctx>::FilePtr FilePtr;
    typedef typename BasePackage<Ctx>::FileNamePtr FileNamePtr;
    typedef typename IPackage<Ctx>::IteratorImplPtr IteratorImplPtr;
    typedef SPRefType<IPkgEntry<Ctx>> EntryPtr;
    typedef SPRefType<IPkgFile<Ctx>> FileHandle;
    typedef SPRefType<IPkgDirectory<Ctx>> DirHandle;
    // NameView views a name held elsewhere.
    typedef std::basic_string_view<typename String::value_type, typename String::traits_type>
        NameView;
    // EntryMap is the index, byte-wise ordered by canonical name. Each key views the name of
    // the entry it maps to, which the entry holds unchanged while the index keeps it alive.
    typedef std::map<NameView, EntryPtr> EntryMap;
    typedef std::vector<EntryPtr> EntryList; // insertion order
    typedef ZpCentralDir<Ctx> CentralDir;
    typedef ZpCentralDirEntry<Ctx> CDEntry;

    // ZipPackage makes a package that is not open, for the file `fileName` of `fs`.
    ZipPackage(const FileNamePtr& fileName, IPkgFileSystem<Ctx>* fs, IXMLParser* parser,
               const IPkgPolicies* policies);
    // ~ZipPackage commits nothing: changes not committed by an update are lost; staging files
    // of entries released with the index are deleted.
    ~ZipPackage() override;

    // openFile records `mode` as the open mode and opens the package file with it.
    void openFile(openmode mode);
    // attachFile makes the already open `file` the package file; its mode is the open mode.
    void attachFile(const FilePtr& file);
    // init reads the archive's directory (unless the package is new: mode with trunc or without
    // in), sets the open flag, makes the root directory and checks the "mimetype" entry.
    void init();

    // Update protocol.
    void beginUpdate() override;
    void beginUpdate(const String& name, openmode mode) override;
    void beginUpdate(const FileNamePtr& fileName, openmode mode) override;
    void doUNSAFEUpdateInPlace() override;
    // beginUpdateInPlace starts the update doUNSAFEUpdateInPlace commits at once: into the
    // package file itself, which keeps its unchanged entries where they are and loses its old
    // directory (journaled first, so that a failure or a kill gives it back); entries written
    // until endUpdate go straight after the entries kept. A failure abandons the update and
    // throws, the update staying in progress for cancelUpdate.
    void beginUpdateInPlace();
    void endUpdate() override;
    void cancelUpdate() override;
    void saveAs(const String& name, openmode mode) override;
    void saveAs(const FileNamePtr& fileName, openmode mode) override;

    // Opening and closing.
    void close() override;
    void closeWithoutSave() override;

    // Lookups.
    PkgEntryType entryExists(const String& path) override;
    PkgEntryType entryExists(const String& path, const DirHandle& directory) override;
    FileHandle getFile(const String& path, bool mustExist) override;
    FileHandle getFile(const String& path, const DirHandle& directory, bool mustExist) override;
    DirHandle getDirectory(const String& path, bool mustExist) override;
    DirHandle getDirectory(const String& path, const DirHandle& directory, bool mustExist) override;
    DirHandle getRootDirectory() const override;
    void initIterator(IteratorImplPtr& impl, const DirHandle& directory,
                      const String& pattern) override;

    // MIME type, properties, conformance.
    void setMIMEType(const String& type) override;
    String getMIMEType() override;
    String getProperty(PkgPropertyName name) override;
    void setProperty(PkgPropertyName name, const String& value) override;
    PkgLib_Package_Error checkConformance() override { return fConformance; }

    // getEntry returns the entry object of a central record, making it (without adding a
    // reference beyond the index's) when the index does not hold its name yet.
    EntryPtr getEntry(CDEntry* record);
    // findCDEntry returns the first record of the current central directory whose name is
    // byte for byte `utf8Name`, or null.
    CDEntry* findCDEntry(const char* utf8Name) const;
    // deleteCDirEntry erases the first record named `utf8Name` from the update's directory
    // (during an update) or the current one, and unhooks the entry from it.
    void deleteCDirEntry(const char* utf8Name);
    // addNewEntry queues `entry` for writing: in fNewEntries outside an update (marking it and
    // the package modified), among the update's waiting entries during one.
    void addNewEntry(ZipPkgEntry<Ctx>* entry);
    // invalidateNameIndex makes the next lookup rebuild the index of record names; call it
    // whenever the current central directory's records change.
    void invalidateNameIndex() const;
    // privateUpdate starts an update into a new file: "mimetype" first when a repair is
    // pending, then every archived entry, then the new ones.
    void privateUpdate();

    // noteWritten tells the package that `entry`, new in the update in progress, has been
    // written for good (its last stream closed, or its directory record made). Once no client
    // holds it, the next lookup keeps its record as the bytes the directory gets and lets the
    // object and its header values go (keepWrittenEntries): what a large update costs per entry
    // is then its directory record. A later lookup of the name makes the object again, in the
    // same state.
    void noteWritten(ZipPkgEntry<Ctx>* entry);
    // keepWrittenEntries does that for the entries noted since the last lookup that no client
    // holds; one still held stays an object.
    void keepWrittenEntries();

    // isPackageFileReadable is true when the package file was opened for reading.
    bool isPackageFileReadable() const { return (this->fOpenMode & std::ios_base::in) != 0; }
    // getUpdate returns the update in progress, or null.
    PackageUpdate<Ctx>* getUpdate() const { return fUpdate.get(); }
    // getFileOpenForWrite returns the file whose write stream writes into the output, or null.
    ZipPkgFile<Ctx>* getFileOpenForWrite() const { return fUpdate ? fUpdate->writer() : nullptr; }
    // setFileOpenForWrite sets it; only during an update unless it is cleared.
    void setFileOpenForWrite(ZipPkgFile<Ctx>* file);
    // isInUpdate is true while an update is in progress.
    bool isInUpdate() const { return fUpdate != nullptr; }
    // canWriteDirectly is true while an entry can be written straight into the update's output:
    // an update is in progress, it still has its output (a failed save has removed it), and no
    // other file is writing into it.
    bool canWriteDirectly() const override { return fUpdate && fUpdate->canWriteDirectly(); }
    // isUpdateToNewFile is true while the update writes a new file.
    bool isUpdateToNewFile() const { return fUpdate && fUpdate->isToNewFile(); }
    // setUpdateWritten notes that something was written during the update in progress.
    void setUpdateWritten(bool value) { fUpdate->setWritten(value); }
    // getUpdateFile returns the update's output file (empty outside an update).
    const FilePtr& getUpdateFile() const { return fUpdate ? fUpdate->output() : fNoOutput; }

    // What the entries' stream buffers see of the package.
    const FilePtr& archiveFile() const override { return this->fPackageFile; }
    const FilePtr& updateOutput() const override { return getUpdateFile(); }
    bool isDirectWriter(const ZipPkgFile<Ctx>* file) const override {
        return fUpdate && fUpdate->writer() == file;
    }
    IPkgFileSystem<Ctx>& stagingFileSystem() const override { return *this->fFileSystem; }
    PkgPropertyMgr<Ctx>& headerProperties() const override { return *this->fPropertyMgr; }
    std::string contextPath() const override;
    // getCentralDir returns the current central directory (null before init).
    CentralDir* getCentralDir() const { return fCentralDir.get(); }
    // getReadRecords returns the records as read when the package was opened (null for a new
    // package or once it is closed).
    const boost::shared_ptr<ZpRecordStore>& getReadRecords() const { return fReadRecords; }
    // getUpdateCentralDir returns the directory the update builds (null outside an update).
    CentralDir* getUpdateCentralDir() const { return fUpdate ? fUpdate->directory() : nullptr; }
    // isMimetypeVerified and setMimetypeVerified: "mimetype" was found conforming or opened
    // for writing.
    bool isMimetypeVerified() const { return fMimetypeVerified; }
    void setMimetypeVerified(bool value) { fMimetypeVerified = value; }
    // getEntries, getNewEntries and getUpdateEntries give the index and the two queues; the
    // second belongs to the update in progress (which getUpdateEntries requires).
    EntryMap& getEntries() { return fEntries; }
    EntryList& getNewEntries() { return fNewEntries; }
    EntryList& getUpdateEntries() { return fUpdate->waitingEntries(); }
    // getDroppedEntries gives the entries a cancelled update took out of the index while
    // streams were open on them; they are kept until the package closes.
    EntryList& getDroppedEntries() { return fDroppedEntries; }

protected:
    // lookupName canonicalises a lookup path (no leading separator).
    static String lookupName(const String& path);
    // joinPath joins a relative path to a directory handle's name.
    static String joinPath(const String& path, const DirHandle& directory);
    // checkFileConformance applies the "mimetype first" gate of getFile under
    // kConformanceMaintain.
    void checkFileConformance(const String& name, bool mustExist);
    // readFirstWord returns the first white-space delimited word of the file `file`.
    String readFirstWord(const FileHandle& file);
    // checkMimetype applies the conformance rules to the "mimetype" entry after opening.
    void checkMimetype(unsigned long policy);
    // startInPlace is what beginUpdateInPlace does once the update is started: it keeps the
    // unchanged records, journals and cuts off the old directory and writes the queued
    // entries.
    void startInPlace();
    // keepRecordsInPlace lists every unchanged record of the current directory in the update's
    // directory, its entry's data staying where it is.
    void keepRecordsInPlace();

    // The steps of endUpdate, in order, each on the update in progress.
    // writePropertiesDocument writes the properties document into the output and ends the
    // property store's update.
    void writePropertiesDocument(PkgPropertyMgr<Ctx>& props);
    // finishDirectWriter closes the streams of the file writing into the output, which
    // completes its records, and deletes its staging file.
    void finishDirectWriter();
    // writeWaitingEntries writes the entries changed during the update that had to wait.
    void writeWaitingEntries();
    // rewriteRetimedEntries copies anew every carried entry whose DOS date and time or Mac
    // type and creator were set since, so that its local header gets them as well as its
    // central record.
    void rewriteRetimedEntries(PkgPropertyMgr<Ctx>& props);
    // needsCommit is false when the package file would stay as it was: nothing written into
    // it and its directory unchanged; or when a failure took the output away. A new file is
    // always committed, so that saving an empty package makes a valid archive.
    bool needsCommit(PkgPropertyMgr<Ctx>& props) const;
    // endWithoutCommit ends the update leaving the files as they are.
    void endWithoutCommit(PkgPropertyMgr<Ctx>& props);
    // adoptCommit makes the committed output and its directory the package's.
    void adoptCommit(PkgPropertyMgr<Ctx>& props);
    // settleEntries brings the entries in line with the directory just adopted, whose records
    // are `current`: deleted ones leave the index, the others take their new records.
    void settleEntries(const std::vector<const CDEntry*>& current);

    // writtenRecord finds the record that stands for `path` among those kept as written
    // bytes: the update's, or else the current directory's.
    bool writtenRecord(const String& path, ZpRecordFields& fields) const override;
    // writtenPosition returns the position of the record named `name` in `dir` when it is
    // kept as written bytes, else the number of records.
    static std::size_t writtenPosition(const CentralDir* dir, std::string_view name);
    // remakeWritten makes the entry object of `name` again from its written record at `pos` of
    // the update's directory and puts it into the index (see noteWritten).
    EntryPtr remakeWritten(const String& name, std::size_t pos, bool directory);
    // keepWrittenValues hands the header values of the written records of `old`, a directory
    // going away, to the property store where the directory replacing it does not keep them.
    void keepWrittenValues(const CentralDir& old, const CentralDir& replacing);

    boost::scoped_ptr<CentralDir> fCentralDir;
    boost::shared_ptr<ZpRecordStore> fReadRecords;
    DirHandle fRootDir;
    bool fMimetypeVerified;
    PkgLib_Package_Error fConformance;
    bool fMimetypeRepairPending;

    EntryMap fEntries;
    EntryList fNewEntries;
    EntryList fDroppedEntries;
    // fWrittenEntries are the entries noted by noteWritten since the last lookup.
    EntryList fWrittenEntries;
    // fUpdate is the update in progress, null outside one.
    std::unique_ptr<PackageUpdate<Ctx>> fUpdate;
    // fNoOutput is the output there is outside an update: none.
    const FilePtr fNoOutput;

    // fNameIndex finds the position of the first record of a name in the current central
    // directory, so that looking up many names costs no scan of the whole directory each.
    // It is rebuilt when the directory is replaced or its records change (its generation).
    mutable RecordNameIndex fNameIndex;
    mutable const CentralDir* fNameIndexDir = nullptr;
    mutable std::uint64_t fNameIndexGeneration = 0;
    // fNameScans counts the lookups that scanned the records instead of building the index.
    mutable std::size_t fNameScans = 0;
};

} // namespace zip
} // namespace pkg
