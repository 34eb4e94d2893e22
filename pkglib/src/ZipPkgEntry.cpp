// ZipPkgEntry.cpp: attaching an entry to its central and local records, removal, and the
// hand-over of records when an update ends or is cancelled.
#include "ZipPkgEntry.h"

#include "ZipPackage.h"
#include "ZpCentralDirEntry.h"
#include "ZpLocalFileEntry.h"

#include <pkglib/PackageException.h>

#include <utility>

namespace pkg {
namespace zip {

namespace {

// entryMethod maps a package default to an entry's method: stored stays stored, anything else
// (deflated, or the -1 of "no preference") is deflated.
inline CompressionMethod entryMethod(CompressionMethod packageDefault) {
    return packageDefault == stored ? stored : deflated;
}

} // namespace

// The lookup goes by the UTF-8 form of the name. A name without a record is accepted unless
// mustExist is set; the entry then keeps a null fCDEntry, zero expected size and CRC, and the
// package's default method.
template <class Ctx>
ZipPkgEntry<Ctx>::ZipPkgEntry(const String& name, bool mustExist, ZipPackage<Ctx>* package,
                              PkgEntryType type)
    : BasePkgEntry<Ctx>(name, type, package), fLocalEntry(), fNewLocalEntry(), fCDEntry(nullptr),
      fNewCDEntry(nullptr), fExpectedSize(0), fExpectedCRC32(0) {
    if (package == nullptr)
        throw PackageException<String>(PkgErr_BadArgument);
    // Set before the lookup because attachRecord replaces it with the record's own method; the
    // default only survives for an entry without a record.
    this->fCompressionMethod = entryMethod(package->getDefaultCompressionMethod());
    boost::shared_ptr<char> utf8Name = Ctx::toUTF8(name);
    if (CDEntry* record = package->findCDEntry(utf8Name.get()))
        attachRecord(record);
    else if (mustExist)
        throw PackageException<String>(PkgErr_EntryNotFound);
}

// The initializer list runs before the null check in the body, so a null record yields an empty
// name there instead of being dereferenced.
template <class Ctx>
ZipPkgEntry<Ctx>::ZipPkgEntry(CDEntry* record, ZipPackage<Ctx>* package, PkgEntryType type)
    : BasePkgEntry<Ctx>(record != nullptr ? record->getName() : String(), type, package),
      fLocalEntry(), fNewLocalEntry(), fCDEntry(nullptr), fNewCDEntry(nullptr), fExpectedSize(0),
      fExpectedCRC32(0) {
    if (package == nullptr || record == nullptr)
        throw PackageException<String>(PkgErr_BadArgument);
    this->fCompressionMethod = entryMethod(package->getDefaultCompressionMethod());
    attachRecord(record);
}

template <class Ctx>
ZipPkgEntry<Ctx>::ZipPkgEntry(CDEntry* record, String name, ZipPackage<Ctx>* package,
                              PkgEntryType type)
    : BasePkgEntry<Ctx>(std::move(name), type, package), fLocalEntry(), fNewLocalEntry(),
      fCDEntry(nullptr), fNewCDEntry(nullptr), fExpectedSize(0), fExpectedCRC32(0) {
    if (package == nullptr || record == nullptr)
        throw PackageException<String>(PkgErr_BadArgument);
    this->fCompressionMethod = entryMethod(package->getDefaultCompressionMethod());
    attachRecord(record);
}

template <class Ctx>
ZipPkgEntry<Ctx>::~ZipPkgEntry() {}

template <class Ctx>
void ZipPkgEntry<Ctx>::attachRecord(CDEntry* record) {
    // Must come first: readLocalEntry takes the local header's offset from fCDEntry.
    fCDEntry = record;
    readLocalEntry();
    // Zero maps to stored and every other method value to deflated, so a record with method 8
    // gives deflated.
    this->fCompressionMethod = record->fCDH.fCompressionMethod != 0 ? deflated : stored;
    fExpectedSize = static_cast<std::int64_t>(record->fUncompressedSize);
    fExpectedCRC32 = record->fCDH.fCRC32;
}

template <class Ctx>
void ZipPkgEntry<Ctx>::readLocalEntry() {
    // A package written without reading (a new file) cannot give its local headers back; its
    // entries cannot be read either.
    ZipPackage<Ctx>* package = getZipPackage();
    const boost::shared_ptr<IPkgFSFile<Ctx>>& file = package->getPackageFile();
    if (file && file->isSeekable() && package->isPackageFileReadable()) {
        file->seek(static_cast<std::int64_t>(fCDEntry->fLocalHeaderOffset), 0);
        LocalEntry* local = new LocalEntry();
        // Ownership passes to fLocalEntry before the read, so the object is not leaked if readLFH
        // throws.
        fLocalEntry.reset(local);
        local->readLFH(*file);
    }
}

// Takes over a record written during the running update, while fCDEntry keeps pointing to the old
// one. The local header cannot be read yet, since the package switches to the update's output only
// at the commit; fLocalPending makes endUpdate read it then.
template <class Ctx>
void ZipPkgEntry<Ctx>::adoptWritten(CDEntry* record) {
    fNewCDEntry = record;
    this->fCompressionMethod = record->fCDH.fCompressionMethod != 0 ? deflated : stored;
    fExpectedSize = static_cast<std::int64_t>(record->fUncompressedSize);
    fExpectedCRC32 = record->fCDH.fCRC32;
    fLocalPending = true;
}

template <class Ctx>
ZipPackage<Ctx>* ZipPkgEntry<Ctx>::getZipPackage() const {
    // The cast holds because every constructor takes a ZipPackage.
    return static_cast<ZipPackage<Ctx>*>(this->fPackage);
}

template <class Ctx>
EntryStreamHost<Ctx>& ZipPkgEntry<Ctx>::getStreamHost() const {
    return *getZipPackage();
}

// With a package open for both reading and writing, or a record already written by this update,
// the directory record is deleted at once. Otherwise, as with an output-only package, the removal
// is just flagged as a modification. Either way the object stays in the package's index until a
// commit erases it.
template <class Ctx>
void ZipPkgEntry<Ctx>::remove() {
    ZipPackage<Ctx>* package = getZipPackage();
    const std::ios_base::openmode mode = package->getOpenMode(true);
    // A record this update already wrote must go as well, or the commit would list the entry
    // although it was removed.
    const bool writtenInUpdate = package->isInUpdate() && fNewCDEntry != nullptr;
    if (((mode & std::ios_base::in) && (mode & std::ios_base::out)) || writtenInUpdate) {
        package->deleteCDirEntry(Ctx::toUTF8(this->fEntryName).get());
        this->fModified = false;
    } else {
        package->setModified(true);
        this->fModified = true;
    }
    // The update's write loops skip entries with this flag, and settleEntries uses it to detach
    // and erase them.
    this->fDeleted = true;
}

template <class Ctx>
SPRefType<IPkgFile<Ctx>> ZipPkgEntry<Ctx>::toFile() {
    throw PackageException<String>(PkgErr_UnsupportedOperation);
}

template <class Ctx>
SPRefType<IPkgDirectory<Ctx>> ZipPkgEntry<Ctx>::toDirectory() {
    throw PackageException<String>(PkgErr_UnsupportedOperation);
}

// Runs after the package has adopted the new output file and directory, as readLocalEntry reads
// from the current package file. An entry without a new record keeps its old fCDEntry, which
// settleEntries then looks up again by name.
template <class Ctx>
void ZipPkgEntry<Ctx>::endUpdate() {
    this->fModified = false;
    if (fNewLocalEntry) {
        fLocalEntry.swap(fNewLocalEntry);
        fNewLocalEntry.reset();
    }
    if (fNewCDEntry != nullptr) {
        fCDEntry = fNewCDEntry;
        fNewCDEntry = nullptr;
        fExpectedSize = static_cast<std::int64_t>(fCDEntry->fUncompressedSize);
        fExpectedCRC32 = fCDEntry->fCDH.fCRC32;
        if (fLocalPending)
            readLocalEntry();
    }
    fLocalPending = false;
}

// Only drops the pointer, as the update directory owns the record. It has to run before that
// directory is destroyed, or fNewCDEntry would dangle. fCDEntry and fLocalEntry still describe the
// package as it was before the update.
template <class Ctx>
void ZipPkgEntry<Ctx>::cancelUpdate() {
    fNewLocalEntry.reset();
    fNewCDEntry = nullptr;
    fLocalPending = false;
}

template class ZipPkgEntry<PkgAppContext>;

} // namespace zip
} // namespace pkg
