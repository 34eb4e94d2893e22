// ZipPackageInit.cpp: opening a package (reading its directory and checking its "mimetype"
// entry), reading its MIME type, and closing it.
#include "ZipPackage.h"

#include "PkgPropertyMgr.h"
#include "ZipPkgDirectory.h"
#include "ZipPkgEntryCast.h"
#include "ZipPkgFile.h"
#include "ZipPkgStream.h"
#include "ZpCentralDir.h"
#include "ZpLocalFileEntry.h"

#include <pkglib/PackageException.h>
#include <pkglib/ZipPackageFactory.h>

#include <cassert>
#include <cstring>
#include <iomanip>

namespace pkg {
namespace zip {

namespace {

const char kMimetypeName[] = "mimetype";
// kMaxMimeTypeWord bounds the word read from "mimetype" (real MIME types are far shorter).
const int kMaxMimeTypeWord = 4096;

} // namespace

template <class Ctx>
void ZipPackage<Ctx>::init() {
    const String sep = Ctx::fromUTF8("/");
    const openmode mode = this->fOpenMode;
    if ((mode & std::ios_base::trunc) || !(mode & std::ios_base::in)) {
        // A new package: nothing is read from the file.
        fCentralDir.reset(new CentralDir(true));
        this->fOpen = true;
        fRootDir = getDirectory(sep, false);
        return;
    }

    if (!ZipPackageFactory<Ctx>::getInstance()->acceptPackage(
            this->fPackageFile, this->getPolicies(), this->fXMLParser))
        throw PackageException<String>(PkgErr_NotValidPackage);

    fCentralDir.reset(new CentralDir(false));
    IPkgFSFile<Ctx>& file = *this->fPackageFile;
    fCentralDir->readECD(file, *this->fPropertyMgr);
    fCentralDir->readZip64Data(file);
    fCentralDir->readCDEntries(file, *this->fPropertyMgr);
    fReadRecords = fCentralDir->fEntries.store();

    const unsigned long policy = this->getPolicy(IPkgPolicies::kConformancePolicy);
    this->fOpen = true;
    fRootDir = getDirectory(sep, false);
    checkMimetype(policy);
}

template <class Ctx>
void ZipPackage<Ctx>::checkMimetype(unsigned long policy) {
    const String mimetype = Ctx::fromUTF8(kMimetypeName);
    if (entryExists(mimetype) != PkgEntry_File) {
        if (policy & IPkgPolicies::kConformanceStrict)
            throw PackageException<String>(PkgErr_MissingMimetype);
        if (policy & IPkgPolicies::kConformanceMaintain)
            fMimetypeRepairPending = true;
        fConformance = PkgErr_MissingMimetype;
        return;
    }

    FileHandle handle = getFile(mimetype, true);
    ZipPkgFile<Ctx>* file = dynamic_cast<ZipPkgFile<Ctx>*>(handle.get());
    const CDEntry* record = file->getCDEntry();
    const ZpLocalFileEntry<Ctx>* local = file->getLocalEntry();
    const bool conforms = record != nullptr && record->fCDH.fCompressionMethod == 0 &&
                          record->fLocalHeaderOffset == 0 && local != nullptr &&
                          local->fLFH.fCompressionMethod == 0;
    if (conforms) {
        fMimetypeVerified = true;
        return;
    }
    if (policy & IPkgPolicies::kConformanceStrict)
        throw PackageException<String>(PkgErr_InvalidMimetype);
    if (policy & IPkgPolicies::kConformanceMaintain) {
        // Repair: keep the type, drop the bad record and stage a conforming entry that the
        // next commit writes first.
        const String word = readFirstWord(handle);
        if (findCDEntry(kMimetypeName) != file->getCDEntry())
            throw PackageException<String>(PkgErr_IllegalState);
        deleteCDirEntry(kMimetypeName);
        fEntries.erase(mimetype);
        handle.reset();
        setMIMEType(word);
        fMimetypeRepairPending = true;
        return;
    }
    fConformance = PkgErr_InvalidMimetype;
}

template <class Ctx>
typename ZipPackage<Ctx>::String ZipPackage<Ctx>::readFirstWord(const FileHandle& file) {
    typename IPkgFile<Ctx>::StreamPtr stream = file->open(std::ios_base::in, false);
    // A failure inside the stream must reach the caller rather than read as an empty word.
    stream->exceptions(std::ios_base::badbit);
    // A MIME type is a few dozen bytes; a hostile entry of gigabytes without white space must
    // not be read into memory whole.
    std::string word;
    *stream >> std::setw(kMaxMimeTypeWord) >> word;
    stream->close();
    return Ctx::fromUTF8(word.c_str());
}

template <class Ctx>
typename ZipPackage<Ctx>::String ZipPackage<Ctx>::getMIMEType() {
    this->checkOpen();
    const String mimetype = Ctx::fromUTF8(kMimetypeName);
    if (entryExists(mimetype) != PkgEntry_File)
        return String();
    return readFirstWord(getFile(mimetype, true));
}

template <class Ctx>
void ZipPackage<Ctx>::close() {
    this->checkOpen();
    closeWithoutSave();
}

template <class Ctx>
void ZipPackage<Ctx>::closeWithoutSave() {
    // Entry objects stay in the index; none may keep pointing into the directory that goes.
    for (typename EntryMap::value_type& item : fEntries) {
        ZipPkgEntry<Ctx>* entry = asZipEntry(item.second.get());
        if (entry == nullptr)
            continue;
        entry->setCDEntry(nullptr);
        if (entry->getEntryType() == PkgEntry_File)
            static_cast<ZipPkgFile<Ctx>*>(entry)->closeForPackageClose();
    }
    for (const EntryPtr& handle : fDroppedEntries)
        static_cast<ZipPkgFile<Ctx>*>(asZipEntry(handle.get()))->closeForPackageClose();
    fDroppedEntries.clear();
    fWrittenEntries.clear();
    // An update that was not committed leaves no trace in the files it wrote.
    if (fUpdate)
        fUpdate->abandon();
    invalidateNameIndex();
    fCentralDir.reset();
    fReadRecords.reset();
    FilePtr packageFile;
    packageFile.swap(this->fPackageFile);
    this->fOpen = false;
    if (packageFile)
        packageFile->close();
}

template <class Ctx>
void ZipPkgFile<Ctx>::closeForPackageClose() {
    while (!fOpenStreams.empty()) {
        ZipPkgStream<Ctx>* stream = fOpenStreams.front();
        stream->close();
        // A stream hands itself back when it closes; never spin on one that did not.
        if (!fOpenStreams.empty() && fOpenStreams.front() == stream)
            fOpenStreams.pop_front();
    }
    assert(fOpenStreams.empty());
    fTempFile.discard();
}

#define PKG_INSTANTIATE(Ctx)                                                                       \
    template void ZipPackage<Ctx>::init();                                                         \
    template void ZipPackage<Ctx>::checkMimetype(unsigned long);                                   \
    template ZipPackage<Ctx>::String ZipPackage<Ctx>::readFirstWord(const FileHandle&);            \
    template ZipPackage<Ctx>::String ZipPackage<Ctx>::getMIMEType();                               \
    template void ZipPackage<Ctx>::close();                                                        \
    template void ZipPackage<Ctx>::closeWithoutSave();                                             \
    template void ZipPkgFile<Ctx>::closeForPackageClose();

PKG_INSTANTIATE(PkgAppContext)
#undef PKG_INSTANTIATE

} // namespace zip
} // namespace pkg
