// ZipPkgEntryIndex.cpp: the package's index of entry objects, the lookups that fill it, the
// queues of entries waiting to be written and the removal of central records.
#include "ZipPackage.h"

#include "ZipPkgDirectory.h"
#include "ZipPkgEntryIterator.h"
#include "ZipPkgFile.h"
#include "ZpCentralDir.h"

#include <pkglib/PackageException.h>
#include <pkglib/ZipPackageFactory.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <iterator>
#include <utility>

namespace pkg {
namespace zip {

namespace {

// Matched whole and case-sensitively: "Mimetype" or "docs/mimetype" is an ordinary file to the
// conformance check.
const char kMimetypeName[] = "mimetype";

// endsWithSep is true when `name` ends with the package path separator.
template <class String>
bool endsWithSep(const String& name, const String& sep) {
    // The empty test must come first, because length() - 1 would wrap around for an empty name.
    // The first character of sep alone is compared, so the separator is taken to be one character
    // long.
    return !name.empty() && name[name.length() - 1] == sep[0];
}

} // namespace

// Returns a pointer borrowed from the current central directory, or null when no record has the
// name. It tries the first eight records, then for a limited number of lookups a plain scan of the
// rest, then the name index. The method is const but still updates the scan counter and the index,
// so a lookup is not a pure read of the package.
template <class Ctx>
typename ZipPackage<Ctx>::CDEntry* ZipPackage<Ctx>::findCDEntry(const char* utf8Name) const {
    // Without a directory the index has nothing to describe. Dropping it here also keeps a
    // directory allocated later at the same address from passing for the one that was indexed.
    if (!fCentralDir) {
        invalidateNameIndex();
        return nullptr;
    }
    const typename CentralDir::EntryList& records = fCentralDir->fEntries;
    const std::string_view wanted(utf8Name);
    // The first records are looked at directly: "mimetype" leads every conforming package, so
    // opening one builds no index, and small packages never need it.
    const std::size_t kProbe = 8;
    for (std::size_t i = 0; i < records.size() && i < kProbe; ++i)
        if (records.nameIs(i, wanted))
            return records[i].get();
    if (records.size() <= kProbe)
        return nullptr;
    // The index holds positions, not records, so it is usable only for the same directory object
    // at the same generation; otherwise a position could name a different record.
    const bool current =
        fNameIndexDir == fCentralDir.get() && fNameIndexGeneration == records.generation();
    // Opening looks up "/" (the root) and "mimetype", which are seldom among the first records
    // of a package that is not conforming; building the index for two lookups costs far more
    // than comparing every record's name twice, so the first lookups scan.
    const std::size_t kScansBeforeIndex = 2;
    if (!current && fNameScans < kScansBeforeIndex) {
        // invalidateNameIndex leaves this count alone, so once two scans are used up, a stale
        // index is rebuilt by the next lookup that gets past the first eight records.
        ++fNameScans;
        // The scan starts at position 8 because 0 to 7 were compared above: with 20 records it
        // covers 8 to 19. A result not below size() means no match.
        const std::size_t found = records.find(wanted, kProbe);
        return found < records.size() ? records[found].get() : nullptr;
    }
    const auto nameAt = [&records](std::size_t i) { return records.name(i); };
    if (!current) {
        invalidateNameIndex();
        fNameIndex.build(records.size(), nameAt);
        // The directory and generation are noted only after build has finished. If build throws,
        // fNameIndexDir is still null from the call above and the partial index is not taken for a
        // current one.
        fNameIndexDir = fCentralDir.get();
        fNameIndexGeneration = records.generation();
    }
    const std::size_t found = fNameIndex.find(wanted, nameAt);
    return found == RecordNameIndex::kNone ? nullptr : records[found].get();
}

// The null directory pointer is what marks the index stale: findCDEntry compares it only with a
// directory that exists, so it cannot match.
template <class Ctx>
void ZipPackage<Ctx>::invalidateNameIndex() const {
    fNameIndex.clear();
    fNameIndexDir = nullptr;
    fNameIndexGeneration = 0;
}

// Removes the first record of that name and stops, so a duplicate further on stays; with no match
// the directory is unchanged. The entry object remains in fEntries. fCDSize is not adjusted here:
// createZipData subtracts the record's size before calling, while the record's lengths can still
// be read.
template <class Ctx>
void ZipPackage<Ctx>::deleteCDirEntry(const char* utf8Name) {
    ZipPkgEntry<Ctx>* entry = nullptr;
    typename EntryMap::iterator found = fEntries.find(Ctx::fromUTF8(utf8Name));
    if (found != fEntries.end())
        entry = dynamic_cast<ZipPkgEntry<Ctx>*>(found->second.get());

    // During an update only the directory being built is edited. The current one keeps its
    // records, which still describe the package if the update is cancelled.
    CentralDir* dir = fUpdate ? fUpdate->directory() : fCentralDir.get();
    if (dir != nullptr) {
        auto& records = dir->fEntries;
        const std::string_view wanted(utf8Name);
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (!records.nameIs(i, wanted))
                continue;
            // A record kept as written answered for the entry's header values; they stay.
            if (records.isWritten(i))
                this->fPropertyMgr->takeFromRecord(Ctx::fromUTF8(utf8Name),
                                                   records.writtenFields(i));
            if (entry != nullptr) {
                // Unhook the entry only from the record that goes away.
                CDEntry* record = records[i].get();
                // The entry does not own either pointer, so it must let go before the erase below,
                // which may destroy the record. fNewCDEntry points into the update's directory and
                // fCDEntry into the current one, so the test follows the choice of dir.
                if (fUpdate && entry->getNewCDEntry() == record)
                    entry->setNewCDEntry(nullptr);
                if (!fUpdate && entry->getCDEntry() == record)
                    entry->setCDEntry(nullptr);
            }
            records.erase(records.begin() + static_cast<std::ptrdiff_t>(i));
            // Erasing moves the later records down by one, so indexed positions after i would be
            // off by one. When the update's directory was edited this costs no more than a
            // rebuild.
            invalidateNameIndex();
            if (dir->fTotalEntries > 0)
                --dir->fTotalEntries;
            break;
        }
    }
}

// Returns the one entry object kept for the record's name, making it on first use. Two records
// with the same name therefore share the object made for whichever was asked for first.
template <class Ctx>
typename ZipPackage<Ctx>::EntryPtr ZipPackage<Ctx>::getEntry(CDEntry* record) {
    // One copy of the name serves the lookup and becomes the entry's own, which the index's
    // key then views.
    String name = Ctx::fromUTF8(record->fFilename ? record->fFilename.get() : "");
    // Records mostly come in name order, so the new entry usually goes after the last one and
    // the map needs no search; otherwise one search finds both the entry and its place.
    typename EntryMap::iterator slot = fEntries.end();
    // The empty test guards std::prev, which has no element to step back to in an empty map. If
    // the last key is "b.txt", then "c.txt" keeps slot at the end without a search, while "a.txt"
    // or "b.txt" itself goes through lower_bound.
    if (fEntries.empty() || !(name > std::prev(slot)->first)) {
        slot = fEntries.lower_bound(name);
        // When the name is absent, slot is the first greater key, which is the right hint for the
        // insertion below: for "b" between "a" and "c" it stands on "c".
        if (slot != fEntries.end() && slot->first == name)
            return slot->second;
    }

    EntryPtr handle;
    ZipPkgEntry<Ctx>* entry = nullptr;
    if (endsWithSep(name, BasePackageFactory<Ctx>::sSep)) {
        // The name is moved into the entry, so the local string must not be read after this; later
        // code uses entryName() instead.
        ZipPkgDirectory<Ctx>* dir = new ZipPkgDirectory<Ctx>(record, std::move(name), this);
        dir->setNew(false);
        handle = adoptRef<IPkgEntry<Ctx>>(dir);
        entry = dir;
    } else {
        ZipPkgFile<Ctx>* file = new ZipPkgFile<Ctx>(record, std::move(name), this);
        handle = adoptRef<IPkgEntry<Ctx>>(file);
        entry = file;
        // See getFile: written by an update of this package, its headers keep their values.
        const std::string_view written(file->entryName());
        if (fCentralDir &&
            writtenPosition(fCentralDir.get(), written) < fCentralDir->fEntries.size())
            file->fOpenedForWrite = true;
    }
    // The key is a view of the entry's own name, not a copy. It stays valid because the handle
    // stored beside it keeps the entry alive, and the name must not change while the entry is in
    // the map.
    fEntries.emplace_hint(slot, NameView(entry->entryName()), handle);
    return handle;
}

// Answers without making an entry object. Objects are asked first because they know of changes the
// records do not show: a deleted entry reports none even if its record is still in the directory.
template <class Ctx>
PkgEntryType ZipPackage<Ctx>::entryExists(const String& path) {
    this->checkOpen();
    const String name = lookupName(path);
    typename EntryMap::iterator found = fEntries.find(name);
    if (found != fEntries.end())
        return found->second->isDeleted() ? PkgEntry_None : found->second->getEntryType();
    // Written in this update and kept as its record (see noteWritten).
    if (fUpdate &&
        writtenPosition(fUpdate->directory(), name) < fUpdate->directory()->fEntries.size())
        return endsWithSep(name, BasePackageFactory<Ctx>::sSep) ? PkgEntry_Directory
                                                                : PkgEntry_File;

    boost::shared_ptr<char> utf8Name = Ctx::toUTF8(name);
    if (CDEntry* record = findCDEntry(utf8Name.get())) {
        assert(std::strlen(utf8Name.get()) >= 1);
        (void)record;
        // The type comes from the name alone: "docs/" is a directory, "docs" is a file.
        return endsWithSep(name, BasePackageFactory<Ctx>::sSep) ? PkgEntry_Directory
                                                                : PkgEntry_File;
    }
    return PkgEntry_None;
}

template <class Ctx>
PkgEntryType ZipPackage<Ctx>::entryExists(const String& path, const DirHandle& directory) {
    return entryExists(joinPath(path, directory));
}

// Throws when asking for this file would break the rule that "mimetype" comes first. It may also
// clear fConformance, so it is a step in getting a file and not just a test.
template <class Ctx>
void ZipPackage<Ctx>::checkFileConformance(const String& name, bool mustExist) {
    if ((this->getPolicy(IPkgPolicies::kConformancePolicy) & IPkgPolicies::kConformanceMaintain) ==
        0)
        return;
    const bool isMimetype = name == Ctx::fromUTF8(kMimetypeName);
    if (fUpdate) {
        // Only the root exists yet, and nothing is written or carried: the first file of the
        // package must be "mimetype".
        if (fEntries.size() == 1 && fUpdate->directory()->fEntries.empty() && !isMimetype)
            throw PackageException<String>(PkgErr_ConformanceViolation);
        return;
    }
    // Asking for "mimetype" with mustExist false lifts the condition, and later requests for other
    // files then pass. Asking for it with mustExist true gives a conformance violation, not an
    // entry-not-found error.
    if (fConformance == PkgErr_MissingMimetype) {
        if (isMimetype && !mustExist) {
            fConformance = PkgErr_None;
            return;
        }
        throw PackageException<String>(PkgErr_ConformanceViolation);
    }
    if (!isMimetype) {
        // With no directory and no pattern the iterator stands on the first undeleted entry,
        // whether from a record or queued. If it is invalid at once, the package is empty and its
        // first file has to be "mimetype".
        IteratorImplPtr walk(new ZipPkgEntryIteratorImpl<Ctx>(this, DirHandle(), String()));
        if (!walk->isValid())
            throw PackageException<String>(PkgErr_ConformanceViolation);
    }
}

// Looks for the name among the entry objects, then among the records written by the running
// update, and only then constructs a file, which looks up its own central record. An object is
// never made for a name that already has one, so callers share its state.
template <class Ctx>
typename ZipPackage<Ctx>::FileHandle ZipPackage<Ctx>::getFile(const String& path, bool mustExist) {
    this->checkOpen();
    keepWrittenEntries();
    const String name = lookupName(path);
    checkFileConformance(name, mustExist);

    typename EntryMap::iterator found = fEntries.find(name);
    if (found != fEntries.end()) {
        if (found->second->getEntryType() != PkgEntry_File)
            throw PackageException<String>(PkgErr_UnsupportedOperation);
        return found->second->toFile();
    }
    if (fUpdate) {
        const std::size_t pos = writtenPosition(fUpdate->directory(), name);
        if (pos < fUpdate->directory()->fEntries.size()) {
            // Gives the same error as an existing directory object does above, so the result does
            // not depend on whether the object is still held.
            if (endsWithSep(name, BasePackageFactory<Ctx>::sSep))
                throw PackageException<String>(PkgErr_UnsupportedOperation);
            return remakeWritten(name, pos, false)->toFile();
        }
    }

    // With mustExist true and no record the constructor throws, before the name is checked and
    // before the map is touched. An unknown "docs/" thus gives entry-not-found with mustExist true
    // and bad-argument with false.
    ZipPkgFile<Ctx>* file = new ZipPkgFile<Ctx>(name, mustExist, this);
    if (name.empty() || endsWithSep(name, BasePackageFactory<Ctx>::sSep)) {
        // No handle has adopted the object yet, so its reference must be given up by hand before
        // the throw.
        file->release();
        throw PackageException<String>(PkgErr_BadArgument);
    }
    // Written by an update of this package, its headers carry the values they were written
    // with, as they did while its object was kept.
    if (file->getCDEntry() != nullptr &&
        writtenPosition(fCentralDir.get(), name) < fCentralDir->fEntries.size())
        file->fOpenedForWrite = true;
    // The map takes over the new object's reference, and the returned handle holds a further one.
    fEntries.emplace(NameView(file->entryName()), adoptRef<IPkgEntry<Ctx>>(file));
    return shareRef<IPkgFile<Ctx>>(file);
}

template <class Ctx>
typename ZipPackage<Ctx>::FileHandle
ZipPackage<Ctx>::getFile(const String& path, const DirHandle& directory, bool mustExist) {
    return getFile(joinPath(path, directory), mustExist);
}

template <class Ctx>
typename ZipPackage<Ctx>::DirHandle ZipPackage<Ctx>::getDirectory(const String& path,
                                                                  bool mustExist) {
    this->checkOpen();
    const String& sep = BasePackageFactory<Ctx>::sSep;
    // A missing separator is added, so "docs" and "docs/" lead to the same entry. An empty path is
    // passed on without one.
    const String name = lookupName(path.empty() || endsWithSep(path, sep) ? path : path + sep);
    keepWrittenEntries();

    typename EntryMap::iterator found = fEntries.find(name);
    if (found != fEntries.end()) {
        if (found->second->getEntryType() != PkgEntry_Directory)
            throw PackageException<String>(PkgErr_UnsupportedOperation);
        return found->second->toDirectory();
    }
    if (fUpdate) {
        const std::size_t pos = writtenPosition(fUpdate->directory(), name);
        // An empty name is kept from matching here, so that it reaches the bad-argument check
        // below.
        if (pos < fUpdate->directory()->fEntries.size() && !name.empty())
            return remakeWritten(name, pos, true)->toDirectory();
    }

    ZipPkgDirectory<Ctx>* dir = new ZipPkgDirectory<Ctx>(name, mustExist, this);
    if (name.empty() || !endsWithSep(name, sep)) {
        dir->release();
        throw PackageException<String>(PkgErr_BadArgument);
    }
    dir->setNew(dir->getCDEntry() == nullptr);
    // Set after construction so that it overrides a method read from an existing record:
    // createZipData then writes the directory as stored, without the deflate flag.
    dir->setCompressionMethod(stored);
    fEntries.emplace(NameView(dir->entryName()), adoptRef<IPkgEntry<Ctx>>(dir));
    return shareRef<IPkgDirectory<Ctx>>(dir);
}

template <class Ctx>
typename ZipPackage<Ctx>::DirHandle
ZipPackage<Ctx>::getDirectory(const String& path, const DirHandle& directory, bool mustExist) {
    return getDirectory(joinPath(path, directory), mustExist);
}

template <class Ctx>
void ZipPackage<Ctx>::initIterator(IteratorImplPtr& impl, const DirHandle& directory,
                                   const String& pattern) {
    this->checkOpen();
    // The iterator is replaced before the pattern is examined, so on the not-implemented error
    // impl no longer holds its former iterator. Only an empty pattern is accepted.
    impl.reset(new ZipPkgEntryIteratorImpl<Ctx>(this, directory, pattern));
    if (!pattern.empty())
        throw PackageException<String>(PkgErr_NotImplemented);
}

// Queues an entry for writing. During an update it joins the entries that update has waiting;
// otherwise it goes to fNewEntries and marks itself and the package modified. The flags are set
// before the duplicate test, so a repeated call still sets them.
template <class Ctx>
void ZipPackage<Ctx>::addNewEntry(ZipPkgEntry<Ctx>* entry) {
    EntryList& queue = fUpdate ? fUpdate->waitingEntries() : fNewEntries;
    if (!fUpdate) {
        this->setModified(true);
        entry->setModified(true);
    } else {
        entry->setQueuedForUpdate(true);
    }
    IPkgEntry<Ctx>* asEntry = entry;
    // Keeps an entry from being queued twice, in the order of first arrival: adding A, B, A leaves
    // A, B. The search is linear in the length of the queue.
    for (const EntryPtr& queued : queue) {
        if (queued.get() == asEntry)
            return;
    }
    queue.push_back(shareRef<IPkgEntry<Ctx>>(asEntry));
}

// The member templates are defined in this source file, so other sources can link to them only
// through these explicit instantiations. A member added here, or a changed signature, needs its
// line in the list.
#define PKG_INSTANTIATE(Ctx)                                                                       \
    template ZipPackage<Ctx>::CDEntry* ZipPackage<Ctx>::findCDEntry(const char*) const;            \
    template void ZipPackage<Ctx>::deleteCDirEntry(const char*);                                   \
    template void ZipPackage<Ctx>::invalidateNameIndex() const;                                    \
    template ZipPackage<Ctx>::EntryPtr ZipPackage<Ctx>::getEntry(CDEntry*);                        \
    template PkgEntryType ZipPackage<Ctx>::entryExists(const String&);                             \
    template PkgEntryType ZipPackage<Ctx>::entryExists(const String&, const DirHandle&);           \
    template void ZipPackage<Ctx>::checkFileConformance(const String&, bool);                      \
    template ZipPackage<Ctx>::FileHandle ZipPackage<Ctx>::getFile(const String&, bool);            \
    template ZipPackage<Ctx>::FileHandle ZipPackage<Ctx>::getFile(const String&, const DirHandle&, \
                                                                  bool);                           \
    template ZipPackage<Ctx>::DirHandle ZipPackage<Ctx>::getDirectory(const String&, bool);        \
    template ZipPackage<Ctx>::DirHandle ZipPackage<Ctx>::getDirectory(const String&,               \
                                                                      const DirHandle&, bool);     \
    template void ZipPackage<Ctx>::initIterator(IteratorImplPtr&, const DirHandle&,                \
                                                const String&);                                    \
    template void ZipPackage<Ctx>::addNewEntry(ZipPkgEntry<Ctx>*);

// Another context type would need its own use of the macro here, before the #undef.
PKG_INSTANTIATE(PkgAppContext)
#undef PKG_INSTANTIATE

} // namespace zip
} // namespace pkg
