// The staging file of a file entry.
#include "ZipPackage.h"
#include "ZipPkgFile.h"

#include <cassert>

namespace pkg {
namespace zip {

template <class Ctx>
ZipPkgFile<Ctx>::MyTempFile::~MyTempFile() {
    if (!exists())
        return;
    if (fFile) {
        try {
            fFile->close();
        } catch (...) {
            // The file is deleted next; a failing close changes nothing about that.
        }
        fFile.reset();
    }
    // The name knows its file system, which outlives any package that used it.
    IPkgFileSystem<Ctx>* fs = fName->getFileSystem();
    if (fs != nullptr)
        fs->deleteTempFileByName(fName);
    fName.reset();
}

template <class Ctx>
void ZipPkgFile<Ctx>::MyTempFile::create(HiddenState state) {
    assert(!exists());
    FilePtr file = fPackage->getFileSystem()->createTempFile();
    fFile = file;
    fName = file->getName();
    fState = state;
}

template <class Ctx>
void ZipPkgFile<Ctx>::MyTempFile::discard() {
    if (!exists())
        return;
    if (fFile) {
        fFile->close();
        fFile.reset();
    }
    fPackage->getFileSystem()->deleteTempFileByName(fName);
    fName.reset();
}

template ZipPkgFile<PkgAppContext>::MyTempFile::~MyTempFile();
template void ZipPkgFile<PkgAppContext>::MyTempFile::discard();
template void ZipPkgFile<PkgAppContext>::MyTempFile::create(HiddenState);

} // namespace zip
} // namespace pkg
