// ZipPackage.cpp: construction, destruction, the package file and the package's properties.
#include "ZipPackage.h"

#include "PackageJournal.h"

#include "ContextGuard.h"
#include "PkgPropertyMgr.h"
#include "ZipPkgDirectory.h"
#include "ZipPkgEntryCast.h"
#include "ZipPkgFile.h"
#include "ZpCentralDir.h"

#include <pkglib/PackageException.h>
#include <pkglib/ZipPackageFactory.h>

#include <cassert>

namespace pkg {
namespace zip {

namespace {

// kMaxCommentBytes is one more than the longest archive comment the end record can carry.
const std::size_t kMaxCommentBytes = 65535;

} // namespace

template <class Ctx>
ZipPackage<Ctx>::ZipPackage(const FileNamePtr& fileName, IPkgFileSystem<Ctx>* fs,
                            IXMLParser* parser, const IPkgPolicies* policies)
    : BasePackage<Ctx>(fileName, fs, parser, policies), fCentralDir(), fRootDir(),
      fMimetypeVerified(false), fConformance(PkgErr_None), fMimetypeRepairPending(false),
      fEntries(), fNewEntries() {
    this->fPropertyMgr->setWrittenRecords(this);
}

template <class Ctx>
ZipPackage<Ctx>::~ZipPackage() {
    // Entries may outlive the package in a client's handle; they must not reach back into it
    // later, so their streams and staging files are finished here while the file system is
    // known, and their record pointers are cleared before the directories go.
    for (typename EntryMap::value_type& item : fEntries) {
        ZipPkgEntry<Ctx>* entry = asZipEntry(item.second.get());
        if (entry == nullptr)
            continue;
        if (entry->getEntryType() == PkgEntry_File) {
            try {
                static_cast<ZipPkgFile<Ctx>*>(entry)->closeForPackageClose();
            } catch (...) {
                // A destructor cannot report; the staging file is gone or left to the OS.
            }
        }
        entry->setCDEntry(nullptr);
        entry->setNewCDEntry(nullptr);
    }
    for (const EntryPtr& handle : fDroppedEntries) {
        try {
            static_cast<ZipPkgFile<Ctx>*>(asZipEntry(handle.get()))->closeForPackageClose();
        } catch (...) {
        }
    }
    // An update that was not committed leaves no trace in the files it wrote.
    if (fUpdate)
        fUpdate->abandon();
}

template <class Ctx>
void ZipPackage<Ctx>::openFile(openmode mode) {
    this->fOpenMode = mode;
    this->fPackageFile = this->fFileSystem->openFile(this->fPackageFileName, mode);
    // An update of the package file that a killed process left unfinished is undone before
    // anything is read: a reader would find the end it had half written.
    if ((mode & std::ios_base::in) && !(mode & std::ios_base::trunc) &&
        recoverPackage(*this->fFileSystem, this->fPackageFileName, *this->fPackageFile,
                       (mode & std::ios_base::out) != 0) != JournalOutcome::None)
        this->fPackageFile->seek(0, 0);
}

template <class Ctx>
void ZipPackage<Ctx>::attachFile(const FilePtr& file) {
    this->fPackageFile = file;
    this->fOpenMode = file->getMode();
}

template <class Ctx>
void ZipPackage<Ctx>::setFileOpenForWrite(ZipPkgFile<Ctx>* file) {
    assert((file == nullptr) || fUpdate);
    if (fUpdate)
        fUpdate->setWriter(file);
}

template <class Ctx>
std::string ZipPackage<Ctx>::contextPath() const {
    return packagePathOf(*this);
}

template <class Ctx>
typename ZipPackage<Ctx>::DirHandle ZipPackage<Ctx>::getRootDirectory() const {
    this->checkOpen();
    return fRootDir;
}

template <class Ctx>
typename ZipPackage<Ctx>::String ZipPackage<Ctx>::getProperty(PkgPropertyName name) {
    this->checkOpen();
    if (name == kPropComment)
        return this->fPropertyMgr->getZipProperty(Ctx::fromUTF8(PkgPropertyMgr<Ctx>::sPkgPath),
                                                  name, nullptr);
    if (this->fXMLParser == nullptr)
        throw PackageException<String>(PkgErr_UnsupportedOperation);
    // Generic properties belong to entries; the package itself holds none.
    throw PackageException<String>(PkgErr_BadArgument);
}

template <class Ctx>
void ZipPackage<Ctx>::setProperty(PkgPropertyName name, const String& value) {
    this->checkOpen();
    const String pkgPath = Ctx::fromUTF8(PkgPropertyMgr<Ctx>::sPkgPath);
    if (name == kPropComment) {
        // The library's strings hold UTF-8, so the length is the comment's byte count.
        if (value.size() >= kMaxCommentBytes)
            throw PackageException<String>(PkgErr_BadArgument);
        this->fPropertyMgr->setZipProperty(pkgPath, name, value, false);
        return;
    }
    this->fPropertyMgr->setGenericProperty(pkgPath, name, value, false);
}

template <class Ctx>
typename ZipPackage<Ctx>::String ZipPackage<Ctx>::lookupName(const String& path) {
    return BasePackageFactory<Ctx>::canonicalize(path, false);
}

template <class Ctx>
typename ZipPackage<Ctx>::String ZipPackage<Ctx>::joinPath(const String& path,
                                                           const DirHandle& directory) {
    const String& sep = BasePackageFactory<Ctx>::sSep;
    if (!path.empty() && path[0] == sep[0])
        return path;
    String joined = directory ? directory->getName() : String();
    if (!joined.empty() && joined[joined.length() - 1] != sep[0])
        joined += sep;
    return joined + path;
}

template class ZipPackage<PkgAppContext>;

} // namespace zip
} // namespace pkg
