// ZipPkgWrite.cpp: giving entries new content: opening files for writing, committing a whole
// entry into an update's output, and the "mimetype" entry.
#include "ZipPackage.h"

#include "ZipPkgDirectory.h"
#include "ZipPkgFile.h"

#include <pkglib/PackageException.h>

namespace pkg {
namespace zip {

template <class Ctx>
typename ZipPkgFile<Ctx>::StreamPtr ZipPkgFile<Ctx>::openForWrite(bool) {
    throw PackageException<String>(PkgErr_NotImplemented);
}

template <class Ctx>
void ZipPkgFile<Ctx>::write() {
    throw PackageException<String>(PkgErr_NotImplemented);
}

template <class Ctx>
void ZipPkgDirectory<Ctx>::write() {
    throw PackageException<String>(PkgErr_NotImplemented);
}

template <class Ctx>
void ZipPackage<Ctx>::setMIMEType(const String&) {
    this->checkOpen();
    throw PackageException<String>(PkgErr_NotImplemented);
}

#define PKG_INSTANTIATE(Ctx)                                                                       \
    template ZipPkgFile<Ctx>::StreamPtr ZipPkgFile<Ctx>::openForWrite(bool);                       \
    template void ZipPkgFile<Ctx>::write();                                                        \
    template void ZipPkgDirectory<Ctx>::write();                                                   \
    template void ZipPackage<Ctx>::setMIMEType(const String&);

PKG_INSTANTIATE(PkgAppContext)
#undef PKG_INSTANTIATE

} // namespace zip
} // namespace pkg
