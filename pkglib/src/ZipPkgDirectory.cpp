// ZipPkgDirectory.cpp: directory entries: construction, creation and the end of an update.
#include "ZipPkgDirectory.h"

#include "ZipPackage.h"
#include "ZpCentralDirEntry.h"

#include <pkglib/PackageException.h>

#include <algorithm>

#include <utility>

namespace pkg {
namespace zip {

// Directory entries are set up here, created on request and settled when an update ends. Two flags
// carry the state: the constructors clear fIsNew and fNotCreated, setNew() sets them together,
// create() clears fNotCreated, and endUpdate() then lets fIsNew follow. create() either writes the
// entry at once or leaves it with the package as a pending change.
template <class Ctx>
ZipPkgDirectory<Ctx>::ZipPkgDirectory(const String& name, bool mustExist, ZipPackage<Ctx>* package)
    : ZipPkgEntry<Ctx>(name, mustExist, package, PkgEntry_Directory), fIsNew(false),
      fNotCreated(false) {}

template <class Ctx>
ZipPkgDirectory<Ctx>::ZipPkgDirectory(CDEntry* record, ZipPackage<Ctx>* package)
    : ZipPkgEntry<Ctx>(record, package, PkgEntry_Directory), fIsNew(false), fNotCreated(false) {}

template <class Ctx>
ZipPkgDirectory<Ctx>::ZipPkgDirectory(CDEntry* record, String name, ZipPackage<Ctx>* package)
    : ZipPkgEntry<Ctx>(record, std::move(name), package, PkgEntry_Directory), fIsNew(false),
      fNotCreated(false) {}

template <class Ctx>
SPRefType<IPkgDirectory<Ctx>> ZipPkgDirectory<Ctx>::toDirectory() {
    return shareRef<IPkgDirectory<Ctx>>(this);
}

template <class Ctx>
void ZipPkgDirectory<Ctx>::create() {
    // A removed directory passes whatever its flags say, so it can be created again; otherwise
    // only a new one not yet created does, and a second create() throws.
    if (!(fIsNew && fNotCreated) && !this->fDeleted)
        throw PackageException<String>(PkgErr_DirectoryExists);
    fNotCreated = false;
    this->fDeleted = false;

    ZipPackage<Ctx>* package = this->getZipPackage();
    if (package->canWriteDirectly()) {
        // The entry is about to be written directly, so it must leave the queue first, or it would
        // still be waiting there to be written again.
        if (this->fQueuedForUpdate) {
            typename ZipPackage<Ctx>::EntryList& queue = package->getUpdateEntries();
            IPkgEntry<Ctx>* self = this;
            for (auto it = queue.begin(); it != queue.end(); ++it) {
                if (it->get() == self) {
                    queue.erase(it);
                    break;
                }
            }
            this->fQueuedForUpdate = false;
        }
        write();
        return;
    }
    if (!this->fModified) {
        package->addNewEntry(this);
    } else if (package->isInUpdate()) {
        if (!this->fQueuedForUpdate)
            package->addNewEntry(this);
    } else {
        package->setModified(true);
        this->fModified = true;
    }
}

template <class Ctx>
void ZipPkgDirectory<Ctx>::endUpdate() {
    // A committed directory has no pending change; without clearing the flag every later
    // update would write it again.
    this->fModified = false;
    // After create() fNotCreated is false, so the directory stops being new; one never created
    // keeps both flags true and can still be created later.
    fIsNew = fNotCreated;
    if (this->fNewCDEntry != nullptr) {
        this->fCDEntry = this->fNewCDEntry;
        this->fNewCDEntry = nullptr;
    }
}

template class ZipPkgDirectory<PkgAppContext>;

} // namespace zip
} // namespace pkg
