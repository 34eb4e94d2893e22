// ZipPkgKeptEntries.cpp: entries an update has written for good are kept as the bytes of their
// directory records, without an object or header values per entry, and made again on demand.
#include "ZipPackage.h"

#include "PkgPropertyMgr.h"
#include "ZipPkgDirectory.h"
#include "ZipPkgFile.h"
#include "ZpCentralDir.h"

#include <pkglib/PackageException.h>
#include <pkglib/ZipPackageFactory.h>

#include <vector>

namespace pkg {
namespace zip {

namespace {

// kSearchBack is how far from the end of the update's directory the record of an entry just
// written is looked for: it is the last one but for the entries written after it before the
// next lookup.
const std::size_t kSearchBack = 16;

} // namespace

template <class Ctx>
void ZipPackage<Ctx>::noteWritten(ZipPkgEntry<Ctx>* entry) {
    if (!fUpdate || entry->getCDEntry() != nullptr || entry->getNewCDEntry() == nullptr)
        return;
    typename EntryMap::iterator found = fEntries.find(entry->entryName());
    if (found != fEntries.end() && found->second.get() == static_cast<IPkgEntry<Ctx>*>(entry))
        fWrittenEntries.push_back(found->second);
}

template <class Ctx>
void ZipPackage<Ctx>::keepWrittenEntries() {
    if (fWrittenEntries.empty())
        return;
    EntryList noted;
    noted.swap(fWrittenEntries);
    if (!fUpdate)
        return;
    ZpRecordList<Ctx>& records = fUpdate->directory()->fEntries;
    PkgPropertyMgr<Ctx>& props = *this->fPropertyMgr;
    for (EntryPtr& handle : noted) {
        ZipPkgEntry<Ctx>* entry = dynamic_cast<ZipPkgEntry<Ctx>*>(handle.get());
        // Only the index holds it (the noted copy shares the index's handle), and nothing of
        // it waits: no stream, staging file, queue or later change.
        // A name holding a NUL would not be found again by the record's name, which ends there.
        if (entry == nullptr || handle.use_count() != 2 || entry->getRefCount() != 1 ||
            entry->isDeleted() || entry->isModified() || entry->isQueuedForUpdate() ||
            entry->getCDEntry() != nullptr || entry->getNewCDEntry() == nullptr ||
            entry->entryName().find('\0') != String::npos)
            continue;
        if (entry->getEntryType() == PkgEntry_File) {
            ZipPkgFile<Ctx>* file = static_cast<ZipPkgFile<Ctx>*>(entry);
            if (!file->getOpenStreams().empty() || file->usingTempFile() ||
                fUpdate->writer() == file)
                continue;
        }
        std::size_t pos = records.size();
        for (std::size_t back = 0; back < kSearchBack && back < records.size(); ++back) {
            if (records.objectAt(records.size() - 1 - back) == entry->getNewCDEntry()) {
                pos = records.size() - 1 - back;
                break;
            }
        }
        if (pos == records.size())
            continue;
        // A record that cannot be written stays an object: the commit reports it, as it would.
        std::vector<std::uint8_t> bytes;
        try {
            bytes = ZpCentralDirEntry<Ctx>(*entry->getNewCDEntry()).encodeCDH(props);
        } catch (const PkgException&) {
            continue;
        }
        entry->setNewCDEntry(nullptr);
        records.keepWritten(pos, bytes.data(), bytes.size());
        props.keepInRecord(entry->entryName(), records.writtenFields(pos));
        fEntries.erase(entry->entryName());
    }
}

template <class Ctx>
std::size_t ZipPackage<Ctx>::writtenPosition(const CentralDir* dir, std::string_view name) {
    if (dir == nullptr || !dir->fEntries.hasWritten())
        return dir == nullptr ? 0 : dir->fEntries.size();
    return dir->fEntries.findWritten(name);
}

template <class Ctx>
bool ZipPackage<Ctx>::writtenRecord(const String& path, ZpRecordFields& fields) const {
    const std::string_view name(path.data(), path.size());
    for (const CentralDir* dir : {getUpdateCentralDir(), fCentralDir.get()}) {
        const std::size_t pos = writtenPosition(dir, name);
        if (dir != nullptr && pos < dir->fEntries.size()) {
            fields = dir->fEntries.writtenFields(pos);
            return true;
        }
    }
    return false;
}

template <class Ctx>
typename ZipPackage<Ctx>::EntryPtr ZipPackage<Ctx>::remakeWritten(const String& name,
                                                                  std::size_t pos, bool directory) {
    CDEntry* record = fUpdate->directory()->fEntries[pos].get();
    ZipPkgEntry<Ctx>* entry = nullptr;
    if (directory) {
        ZipPkgDirectory<Ctx>* dir = new ZipPkgDirectory<Ctx>(name, false, this);
        dir->setNew(true);
        dir->markCreated();
        entry = dir;
    } else {
        ZipPkgFile<Ctx>* file = new ZipPkgFile<Ctx>(name, false, this);
        file->fOpenedForWrite = true;
        entry = file;
    }
    EntryPtr handle = adoptRef<IPkgEntry<Ctx>>(entry);
    entry->adoptWritten(record);
    fEntries.emplace(NameView(entry->entryName()), handle);
    return handle;
}

template <class Ctx>
void ZipPackage<Ctx>::keepWrittenValues(const CentralDir& old, const CentralDir& replacing) {
    if (!old.fEntries.hasWritten())
        return;
    PkgPropertyMgr<Ctx>& props = *this->fPropertyMgr;
    for (std::size_t i = 0; i < old.fEntries.size(); ++i) {
        if (!old.fEntries.isWritten(i))
            continue;
        const std::string_view name = old.fEntries.name(i);
        if (writtenPosition(&replacing, name) < replacing.fEntries.size())
            continue;
        props.takeFromRecord(String(name.data(), name.size()), old.fEntries.writtenFields(i));
    }
}

#define PKG_INSTANTIATE(Ctx)                                                                       \
    template void ZipPackage<Ctx>::noteWritten(ZipPkgEntry<Ctx>*);                                 \
    template void ZipPackage<Ctx>::keepWrittenEntries();                                           \
    template std::size_t ZipPackage<Ctx>::writtenPosition(const CentralDir*, std::string_view);    \
    template bool ZipPackage<Ctx>::writtenRecord(const String&, ZpRecordFields&) const;            \
    template ZipPackage<Ctx>::EntryPtr ZipPackage<Ctx>::remakeWritten(const String&, std::size_t,  \
                                                                      bool);                       \
    template void ZipPackage<Ctx>::keepWrittenValues(const CentralDir&, const CentralDir&);

PKG_INSTANTIATE(PkgAppContext)
#undef PKG_INSTANTIATE

} // namespace zip
} // namespace pkg
