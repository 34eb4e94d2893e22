// ZipPackageUpdate.cpp: the update protocol of a ZIP package: starting an update into the
// package file or a new file, committing it (central directory and end records), cancelling
// it, saving under a new name and rewriting the package file in place.
#include "ZipPackage.h"

#include "PackageUpdate.h"
#include "PkgPropertyMgr.h"
#include "VerbatimCarry.h"
#include "ZipPkgDirectory.h"
#include "ZipPkgFile.h"
#include "ZipPkgStream.h"
#include "ZpCentralDir.h"

#include <pkglib/IPkgPolicies.h>
#include <pkglib/PackageException.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <exception>
#include <list>
#include <memory>
#include <set>
#include <vector>

namespace pkg {
namespace zip {

namespace {

const char kMimetypeName[] = "mimetype";

// asZipEntry returns the ZIP entry behind a handle.
template <class Ctx>
ZipPkgEntry<Ctx>* asZipEntry(const SPRefType<IPkgEntry<Ctx>>& handle) {
    ZipPkgEntry<Ctx>* entry = dynamic_cast<ZipPkgEntry<Ctx>*>(handle.get());
    assert(entry != nullptr);
    return entry;
}

// startPropertyUpdate snapshots the property store so that a cancelled update can restore it.
template <class Ctx>
void startPropertyUpdate(PkgPropertyMgr<Ctx>& props) {
    assert(props.inUpdate() == false && "fInUpdate == false");
    props.takeSnapshot();
    props.setInUpdate(true);
}

// endPropertyUpdate drops the snapshot; restore puts it back first.
template <class Ctx>
void endPropertyUpdate(PkgPropertyMgr<Ctx>& props, bool restore) {
    if (restore)
        props.restoreSnapshot();
    else
        props.dropSnapshot();
    props.setInUpdate(false);
}

// carryRecord puts a copy of an unchanged entry's current record into the update directory:
// its data stays where it is and the new directory still lists it. The package remembers the
// copy, so that the commit can check it against the entry's header properties.
template <class Ctx>
void carryRecord(ZipPackage<Ctx>& package, ZipPkgEntry<Ctx>* entry,
                 const ZpCentralDirEntry<Ctx>& record) {
    boost::shared_ptr<ZpCentralDirEntry<Ctx>> copy(new ZpCentralDirEntry<Ctx>(record));
    package.getUpdateCentralDir()->addEntry(copy);
    entry->setNewCDEntry(copy.get());
    package.getUpdate()->carriedRecords().push_back({entry, copy.get()});
}

// keepsItsHeaders is true when writing an unchanged entry's central record as it stands would
// keep the DOS date, time and Mac type and creator its local header has; a client may have set
// them since, and only a rewritten entry gets them into both headers.
template <class Ctx>
bool keepsItsHeaders(const ZpCentralDirEntry<Ctx>& record, PkgPropertyMgr<Ctx>& props) {
    const HeaderProperties<Ctx> hp = HeaderProperties<Ctx>::read(props, record.getName());
    if ((hp.fHasDate && hp.fDate != record.fCDH.fLastModDate) ||
        (hp.fHasTime && hp.fTime != record.fCDH.fLastModTime))
        return false;
    const std::uint8_t* typeCreator = nullptr;
    walkExtraField(record.fExtraField.get(), record.fCDH.fExtraFieldLen, [&](ExtraBlock& b) {
        if (isMacBlock(b))
            typeCreator = b.fData.current() + 4;
        return typeCreator == nullptr;
    });
    if ((typeCreator != nullptr) != hp.fHasTypeCreator)
        return false;
    return typeCreator == nullptr ||
           (std::memcmp(typeCreator, hp.fTypeCreator.fType, 4) == 0 &&
            std::memcmp(typeCreator + 4, hp.fTypeCreator.fCreator, 4) == 0);
}

// refuseReadOnlyPackageFile fails with PkgErr_UpdateRequiresWrite when the package file was
// opened without output (`mode`): an update of the file itself could only fail at its first
// write, and would say no more than that writing failed.
inline void refuseReadOnlyPackageFile(std::ios_base::openmode mode) {
    if ((mode & std::ios_base::out) == 0)
        throw PkgException(PkgErr_UpdateRequiresWrite);
}

// carryVerbatim is true when the unchanged entries of an update may be copied as they stand:
// the update writes a new file that can seek back (else every entry gets a data descriptor),
// the policy adds no descriptors, and no client has set header properties that the entries'
// own writes would put into their headers.
template <class Ctx>
bool carryVerbatim(ZipPackage<Ctx>& package) {
    const typename ZipPackage<Ctx>::FilePtr& out = package.getUpdateFile();
    return package.isUpdateToNewFile() && out && out->isSeekable() && package.getPackageFile() &&
           package.getPackageFile()->isSeekable() &&
           package.getPolicy(IPkgPolicies::kDataDescriptorPolicy) != 2 &&
           !package.getPropertyMgr()->headerPropertiesSet();
}

// writeArchived writes the archived entries an update starts with: every one that is not
// deleted into a new file, only the changed ones into the package file itself, whose unchanged
// records are carried over so that the new directory still lists them. Into a new file, an
// entry that no client has touched (it has no entry object, and no other record shares its
// name) is copied as it stands where its own write would give the same bytes, and its record
// stays in the store: a change to a few entries of a large package then costs no object per
// entry.
template <class Ctx>
void writeArchived(ZipPackage<Ctx>& package) {
    typedef typename ZipPackage<Ctx>::EntryPtr EntryPtr;
    typedef typename ZipPackage<Ctx>::String String;

    ZpCentralDir<Ctx>* current = package.getCentralDir();
    if (current == nullptr)
        return;
    const ZpRecordList<Ctx>& records = current->fEntries;
    const std::size_t count = records.size();
    const boost::shared_ptr<ZpRecordStore> store = records.store();
    std::unique_ptr<VerbatimCarry> carrier;
    std::vector<bool> shared;
    if (store && carryVerbatim(package)) {
        carrier.reset(new VerbatimCarry(*package.getPackageFile(), *package.getUpdateFile()));
        shared = sharedNames(count, [&](std::size_t i) { return records.name(i); });
    }
    ZpCentralDir<Ctx>& target = *package.getUpdateCentralDir();
    struct Carrying {
        ZpCentralDir<Ctx>& dir;
        explicit Carrying(ZpCentralDir<Ctx>& d) : dir(d) { dir.setCarrying(true); }
        ~Carrying() { dir.setCarrying(false); }
    } carrying(target);
    for (std::size_t i = 0; i < count; ++i) {
        const std::ptrdiff_t index = records.storeIndex(i);
        if (carrier && index >= 0 && records.objectAt(i) == nullptr && !shared[i] &&
            package.getEntries().count(String(records.name(i))) == 0) {
            std::uint64_t from = records.carriedOffset(i);
            if (from == ZpRecordList<Ctx>::kNoOffset)
                from = store->header(static_cast<std::size_t>(index)).fLocalHeaderOffset;
            const std::uint64_t at = carrier->carry(*store, static_cast<std::size_t>(index), from);
            if (at != VerbatimCarry::kNotCarried) {
                target.addCarried(store, static_cast<std::size_t>(index), at);
                continue;
            }
        }
        typename ZipPackage<Ctx>::CDEntry* record = records[i].get();
        EntryPtr handle = package.getEntry(record);
        ZipPkgEntry<Ctx>* entry = asZipEntry(handle);
        if (entry->isDeleted())
            continue;
        if (package.isUpdateToNewFile() || entry->isModified()) {
            entry->write();
            if (carrier)
                carrier->followOutput();
        } else if (entry->getNewCDEntry() == nullptr) {
            carryRecord(package, entry, *record);
        }
    }
}

// writeArchivedAndQueued writes what an update starts with: the archived entries (see
// writeArchived), then the entries changed outside an update; then it starts the property
// store's update.
template <class Ctx>
void writeArchivedAndQueued(ZipPackage<Ctx>& package) {
    typedef typename ZipPackage<Ctx>::EntryList EntryList;
    typedef typename ZipPackage<Ctx>::EntryPtr EntryPtr;

    const bool packageModified = package.isModified();
    writeArchived(package);
    package.setModified(packageModified);

    // An archived entry among the queued ones was written above already; writing it again
    // would read its old content once its staging file is gone.
    const EntryList queued = package.getNewEntries();
    for (const EntryPtr& handle : queued) {
        ZipPkgEntry<Ctx>* entry = asZipEntry(handle);
        if (!entry->isDeleted() && entry->getNewCDEntry() == nullptr)
            entry->write();
    }

    startPropertyUpdate(*package.getPropertyMgr());
}

// keepWhileOpen keeps an entry that a cancelled update drops from the index alive while
// streams are open on it: they still point to it, and fail plainly when used.
template <class Ctx>
void keepWhileOpen(ZipPackage<Ctx>& package, const SPRefType<IPkgEntry<Ctx>>& handle) {
    if (handle->getEntryType() == PkgEntry_File &&
        !static_cast<ZipPkgFile<Ctx>*>(asZipEntry(handle))->getOpenStreams().empty())
        package.getDroppedEntries().push_back(handle);
}

// diskEntryCount returns the entry count that the end records of dir announce.
template <class Ctx>
std::uint64_t diskEntryCount(const ZpCentralDir<Ctx>& dir) {
    if (dir.fECD.fTotalEntries == kZip64Marker16 &&
        dir.fZip64ECD.fSignature == Zip64EndCentralDirectory::kSignature &&
        dir.fZip64ECD.fRecordSize != 0)
        return dir.fZip64ECD.fTotalEntries;
    return dir.fECD.fTotalEntries;
}

} // namespace

// ---- Starting an update ----

template <class Ctx>
void ZipPackage<Ctx>::beginUpdate() {
    this->checkOpen();
    if (fUpdate)
        throw PackageException<String>(PkgErr_UpdateInProgress);
    refuseReadOnlyPackageFile(this->fOpenMode);
    this->fUpdateMode = this->fOpenMode;
    fUpdate = PackageUpdate<Ctx>::intoPackageFile(this->fFileSystem, this->fPackageFile);
    // What the update appends would hide the end record from readers that look near the end
    // until the new one is written: the journal lets the next open cut it off again. A package
    // made new holds nothing to keep.
    if ((this->fOpenMode & std::ios_base::in) && !(this->fOpenMode & std::ios_base::trunc))
        fUpdate->keepJournal(fUpdate->originalLength());
    fMimetypeVerified = false;
    writeArchivedAndQueued(*this);
}

template <class Ctx>
void ZipPackage<Ctx>::beginUpdate(const String& name, openmode mode) {
    this->checkOpen();
    beginUpdate(this->fFileSystem->getFSFileName(name), mode);
}

template <class Ctx>
void ZipPackage<Ctx>::beginUpdate(const FileNamePtr& fileName, openmode mode) {
    this->checkOpen();
    if (fUpdate)
        throw PackageException<String>(PkgErr_UpdateInProgress);
    if ((mode & std::ios_base::out) == 0)
        throw PackageException<String>(PkgErr_UpdateRequiresWrite);
    // Opening the package file itself for output would truncate the archive that the update
    // copies from.
    if (!fileName ||
        (this->fPackageFileName && fileName->getName() == this->fPackageFileName->getName()))
        throw PackageException<String>(PkgErr_BadArgument);

    fUpdate = PackageUpdate<Ctx>::intoNewFile(this->fFileSystem, fileName, mode);
    this->fUpdateMode = mode;
    privateUpdate();
}

template <class Ctx>
void ZipPackage<Ctx>::privateUpdate() {
    fMimetypeVerified = false;
    if (fMimetypeRepairPending) {
        ZipPkgFile<Ctx>* first = fNewEntries.empty()
                                     ? nullptr
                                     : dynamic_cast<ZipPkgFile<Ctx>*>(fNewEntries.front().get());
        if (first == nullptr || first->getName() != Ctx::fromUTF8(kMimetypeName))
            throw PackageException<String>(PkgErr_MissingMimetype);
        first->write();
        fNewEntries.erase(fNewEntries.begin());
        fMimetypeRepairPending = false;
    }
    writeArchivedAndQueued(*this);
}

// ---- Committing ----

template <class Ctx>
void ZipPackage<Ctx>::endUpdate() {
    this->checkOpen();
    if (!fUpdate)
        throw PackageException<String>(PkgErr_UpdateNotInProgress);
    // A failed save has removed what it wrote: there is nothing to commit into, for the
    // reason the save failed, which is reported again (nothing was written, so "Error Writing
    // File" would be wrong).
    if (fUpdate->failure())
        std::rethrow_exception(fUpdate->failure());
    PkgPropertyMgr<Ctx>& props = *this->fPropertyMgr;
    // Refuse a comment the end record cannot carry before anything is written.
    fUpdate->directory()->checkCommentFits(props);

    writePropertiesDocument(props);
    finishDirectWriter();
    writeWaitingEntries();
    rewriteRetimedEntries(props);
    if (!needsCommit(props)) {
        endWithoutCommit(props);
        return;
    }
    fUpdate->commit(props);
    adoptCommit(props);
}

template <class Ctx>
void ZipPackage<Ctx>::writePropertiesDocument(PkgPropertyMgr<Ctx>& props) {
    if (props.inUpdate()) {
        props.writeGenericProperties(fUpdate->isToNewFile());
        endPropertyUpdate(props, false);
    }
}

template <class Ctx>
void ZipPackage<Ctx>::finishDirectWriter() {
    // The file writing into the output finishes its record by closing its streams.
    ZipPkgFile<Ctx>* writer = fUpdate->writer();
    if (writer == nullptr)
        return;
    const std::list<ZipPkgStream<Ctx>*> streams = writer->getOpenStreams();
    for (ZipPkgStream<Ctx>* stream : streams)
        stream->close();
    assert(writer->getOpenStreams().empty() && "fOpenStreams.empty()");
    typename ZipPkgFile<Ctx>::MyTempFile& staging = writer->getTempFile();
    if (staging.exists()) {
        if (staging.fFile) {
            staging.fFile->close();
            staging.fFile.reset();
        }
        this->fFileSystem->deleteTempFileByName(staging.fName);
        staging.fName.reset();
    }
}

template <class Ctx>
void ZipPackage<Ctx>::writeWaitingEntries() {
    const EntryList waiting = fUpdate->waitingEntries();
    for (const EntryPtr& handle : waiting) {
        ZipPkgEntry<Ctx>* entry = asZipEntry(handle);
        if (!entry->isDeleted())
            entry->write();
    }
}

template <class Ctx>
void ZipPackage<Ctx>::rewriteRetimedEntries(PkgPropertyMgr<Ctx>& props) {
    const typename PackageUpdate<Ctx>::CarriedRecords carried =
        std::move(fUpdate->carriedRecords());
    fUpdate->carriedRecords().clear();
    for (const auto& [entry, record] : carried) {
        if (props.headerPropertiesSet() && entry->getNewCDEntry() == record &&
            !entry->isDeleted() && !keepsItsHeaders(*record, props))
            entry->write();
    }
}

template <class Ctx>
bool ZipPackage<Ctx>::needsCommit(PkgPropertyMgr<Ctx>& props) const {
    // A removal or a new archive comment alone changes the directory all the same.
    const char* diskComment =
        fCentralDir && fCentralDir->fComment ? fCentralDir->fComment.get() : "";
    const bool directoryChanged =
        !fCentralDir || fUpdate->directory()->fEntries.size() != diskEntryCount(*fCentralDir) ||
        props.getZipProperty(Ctx::fromUTF8(PkgPropertyMgr<Ctx>::sPkgPath), kPropComment) !=
            Ctx::fromUTF8(diskComment);
    // A failed save has no output left to commit into.
    return fUpdate->output() &&
           (fUpdate->isWritten() || fUpdate->isToNewFile() || directoryChanged);
}

template <class Ctx>
void ZipPackage<Ctx>::endWithoutCommit(PkgPropertyMgr<Ctx>& props) {
    for (typename EntryMap::value_type& item : fEntries)
        asZipEntry(item.second)->cancelUpdate();
    // Nothing was written into the package file: abandoning only lets its journal go.
    if (!fUpdate->isToNewFile())
        fUpdate->abandon();
    fUpdate.reset();
    props.documentAbandoned();
}

template <class Ctx>
void ZipPackage<Ctx>::adoptCommit(PkgPropertyMgr<Ctx>& props) {
    std::unique_ptr<PackageUpdate<Ctx>> done = std::move(fUpdate);
    this->setModified(false);
    this->fPackageFile = done->takeOutput();
    if (boost::shared_ptr<IPkgFSFileName<Ctx>> name = this->fPackageFile->getName())
        this->fPackageFileName = name;
    this->fOpenMode = this->fUpdateMode;
    props.documentCommitted();

    // A sorted array, not a tree; only records that have objects can be an entry's, and
    // carried ones stay without.
    std::vector<const CDEntry*> current;
    const typename CentralDir::EntryList& records = done->directory()->fEntries;
    records.forEachObject([&](const CDEntry* record) { current.push_back(record); });
    std::sort(current.begin(), current.end());
    fWrittenEntries.clear();
    if (fCentralDir)
        keepWrittenValues(*fCentralDir, *done->directory());
    done->takeDirectory(fCentralDir);
    done.reset();
    fNewEntries.clear();
    settleEntries(current);
}

template <class Ctx>
void ZipPackage<Ctx>::settleEntries(const std::vector<const CDEntry*>& current) {
    for (typename EntryMap::iterator it = fEntries.begin(); it != fEntries.end();) {
        ZipPkgEntry<Ctx>* entry = asZipEntry(it->second);
        if (entry->isDeleted()) {
            // A client may still hold the entry; it must not reach the old directory.
            entry->setCDEntry(nullptr);
            entry->setNewCDEntry(nullptr);
            it = fEntries.erase(it);
            continue;
        }
        entry->endUpdate();
        // A record the update listed as it stood has no object yet: the entry, taken after
        // the update began, finds it by its name.
        if (entry->getCDEntry() != nullptr &&
            !std::binary_search(current.begin(), current.end(), entry->getCDEntry()))
            entry->setCDEntry(findCDEntry(Ctx::toUTF8(entry->getName()).get()));
        ++it;
    }
}

// ---- Cancelling ----

template <class Ctx>
void ZipPackage<Ctx>::cancelUpdate() {
    this->checkOpen();
    if (!fUpdate)
        throw PackageException<String>(PkgErr_UpdateNotInProgress);
    // What the update wrote goes with it: appended bytes would hide the package's end record
    // from readers that look for it near the end, and a new file would hold no directory.
    std::unique_ptr<PackageUpdate<Ctx>> abandoned = std::move(fUpdate);
    abandoned->abandon();
    fWrittenEntries.clear();

    // Entries that waited for the end of the update leave the index; a client still holding
    // one must not reach the update directory that goes away below.
    for (const EntryPtr& handle : abandoned->waitingEntries()) {
        asZipEntry(handle)->cancelUpdate();
        fEntries.erase(handle->getName());
        keepWhileOpen(*this, handle);
    }
    // Entries queued before the update keep their place: their change is still to be made.
    std::set<const IPkgEntry<Ctx>*> queued;
    for (const EntryPtr& handle : fNewEntries)
        queued.insert(handle.get());
    for (typename EntryMap::iterator it = fEntries.begin(); it != fEntries.end();) {
        ZipPkgEntry<Ctx>* entry = asZipEntry(it->second);
        const bool createdInUpdate = entry->getNewCDEntry() != nullptr &&
                                     entry->getCDEntry() == nullptr &&
                                     queued.count(it->second.get()) == 0;
        entry->cancelUpdate();
        if (createdInUpdate) {
            keepWhileOpen(*this, it->second);
            it = fEntries.erase(it);
        } else {
            ++it;
        }
    }
    abandoned.reset();

    // A commit that failed after the properties were written has no snapshot left to restore.
    PkgPropertyMgr<Ctx>& props = *this->fPropertyMgr;
    if (props.inUpdate())
        endPropertyUpdate(props, true);
    props.documentAbandoned();
}

// ---- Saving and rewriting ----

template <class Ctx>
void ZipPackage<Ctx>::saveAs(const String& name, openmode mode) {
    this->checkOpen();
    saveAs(this->fFileSystem->getFSFileName(name), mode);
}

template <class Ctx>
void ZipPackage<Ctx>::saveAs(const FileNamePtr& fileName, openmode mode) {
    this->checkOpen();
    if (fUpdate)
        throw PackageException<String>(PkgErr_UpdateInProgress);
    try {
        beginUpdate(fileName, mode);
        endUpdate();
    } catch (...) {
        // The half-written copy goes at once; the update stays in progress, for cancelUpdate
        // (or close) to abandon.
        if (fUpdate)
            fUpdate->fail(std::current_exception());
        throw;
    }
}

template <class Ctx>
void ZipPackage<Ctx>::doUNSAFEUpdateInPlace() {
    beginUpdateInPlace();
    try {
        endUpdate();
    } catch (...) {
        // The file gets back the directory that was cut off; the update stays in progress.
        fUpdate->fail(std::current_exception());
        throw;
    }
}

template <class Ctx>
void ZipPackage<Ctx>::beginUpdateInPlace() {
    this->checkOpen();
    if (fUpdate)
        throw PackageException<String>(PkgErr_UpdateInProgress);
    refuseReadOnlyPackageFile(this->fOpenMode);

    this->fUpdateMode = this->fOpenMode;
    fUpdate = PackageUpdate<Ctx>::intoPackageFile(this->fFileSystem, this->fPackageFile);
    fUpdate->setWritten(true);
    fMimetypeVerified = false;
    try {
        startInPlace();
    } catch (...) {
        // The file gets back the directory that was cut off; the update stays in progress.
        fUpdate->fail(std::current_exception());
        throw;
    }
}

template <class Ctx>
void ZipPackage<Ctx>::keepRecordsInPlace() {
    if (!fCentralDir)
        return;
    const typename CentralDir::EntryList& records = fCentralDir->fEntries;
    const std::size_t count = records.size();
    const boost::shared_ptr<ZpRecordStore>& store = records.store();
    // A record no client has touched (no entry object of its name, no other record of it) is
    // listed again as the store holds it, where its own write would give the same bytes: its
    // entry stays where it is, and a package of many entries costs no object per entry.
    const bool asStored = store && !this->fPropertyMgr->headerPropertiesSet();
    std::vector<bool> shared;
    if (asStored)
        shared = sharedNames(count, [&](std::size_t i) { return records.name(i); });
    CentralDir& target = *fUpdate->directory();
    for (std::size_t i = 0; i < count; ++i) {
        const std::ptrdiff_t index = records.storeIndex(i);
        if (asStored && index >= 0 && records.objectAt(i) == nullptr && !shared[i] &&
            VerbatimCarry::recordRebuiltAsItStands(*store, static_cast<std::size_t>(index))) {
            const std::string_view name = records.name(i);
            if (fEntries.count(NameView(name.data(), name.size())) == 0) {
                std::uint64_t at = records.carriedOffset(i);
                if (at == ZpRecordList<Ctx>::kNoOffset)
                    at = store->header(static_cast<std::size_t>(index)).fLocalHeaderOffset;
                target.addCarried(store, static_cast<std::size_t>(index), at);
                continue;
            }
        }
        CDEntry* record = records[i].get();
        ZipPkgEntry<Ctx>* entry = asZipEntry(getEntry(record));
        if (!entry->isDeleted() && !entry->isModified() && entry->getNewCDEntry() == nullptr)
            carryRecord(*this, entry, *record);
    }
}

template <class Ctx>
void ZipPackage<Ctx>::startInPlace() {
    // Unchanged entries keep their data and their records.
    keepRecordsInPlace();

    // The old directory and end records are cut off; changed entries are appended after the
    // entries' data. An archive that keeps entries behind its directory would lose them to
    // the cut, so it is only appended to. Removed entries whose data lies after that of every
    // kept one (the last ones) go with the cut.
    bool dataBehindDirectory = false;
    std::uint64_t lastKept = 0;
    const typename CentralDir::EntryList& kept = fUpdate->directory()->fEntries;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        std::uint64_t at = kept.carriedOffset(i);
        if (at == ZpRecordList<Ctx>::kNoOffset)
            at = kept[i]->fLocalHeaderOffset;
        dataBehindDirectory = dataBehindDirectory || (fCentralDir && at >= fCentralDir->fCDOffset);
        lastKept = std::max(lastKept, at + 1);
    }
    if (fCentralDir && !dataBehindDirectory) {
        std::uint64_t cutAt = fCentralDir->fCDOffset;
        // Only entries with objects can be removed; the index is in name order.
        std::vector<std::string_view> removed;
        for (const typename EntryMap::value_type& item : fEntries)
            if (asZipEntry(item.second)->isDeleted())
                removed.emplace_back(item.first.data(), item.first.size());
        const typename CentralDir::EntryList& records = fCentralDir->fEntries;
        for (std::size_t i = 0; !removed.empty() && i < records.size(); ++i) {
            if (!std::binary_search(removed.begin(), removed.end(), records.name(i)))
                continue;
            const std::uint64_t at = records[i]->fLocalHeaderOffset;
            if (at >= lastKept)
                cutAt = std::min(cutAt, at);
        }
        fUpdate->cutDirectoryOff(static_cast<std::int64_t>(cutAt));
    } else {
        fUpdate->keepJournal(fUpdate->originalLength());
    }

    const EntryList queued = fNewEntries;
    for (const EntryPtr& handle : queued) {
        ZipPkgEntry<Ctx>* entry = asZipEntry(handle);
        if (!entry->isDeleted() && entry->getNewCDEntry() == nullptr)
            entry->write();
    }

    startPropertyUpdate(*this->fPropertyMgr);
}

#define PKG_INSTANTIATE(Ctx)                                                                       \
    template void ZipPackage<Ctx>::beginUpdateInPlace();                                           \
    template void ZipPackage<Ctx>::keepRecordsInPlace();                                           \
    template void ZipPackage<Ctx>::startInPlace();                                                 \
    template void ZipPackage<Ctx>::beginUpdate();                                                  \
    template void ZipPackage<Ctx>::beginUpdate(const String&, openmode);                           \
    template void ZipPackage<Ctx>::beginUpdate(const FileNamePtr&, openmode);                      \
    template void ZipPackage<Ctx>::doUNSAFEUpdateInPlace();                                        \
    template void ZipPackage<Ctx>::endUpdate();                                                    \
    template void ZipPackage<Ctx>::cancelUpdate();                                                 \
    template void ZipPackage<Ctx>::saveAs(const String&, openmode);                                \
    template void ZipPackage<Ctx>::saveAs(const FileNamePtr&, openmode);                           \
    template void ZipPackage<Ctx>::privateUpdate();

PKG_INSTANTIATE(PkgAppContext)
#undef PKG_INSTANTIATE

} // namespace zip
} // namespace pkg
