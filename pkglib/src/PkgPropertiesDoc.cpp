// PkgPropertiesDoc.cpp: the package-properties document, which holds the generic properties
// of a package's entries.
#include "PkgPropertyMgr.h"

#include <pkglib/PackageException.h>

namespace pkg {

template <class Ctx>
void PkgPropertyMgr<Ctx>::setGenericProperty(const String&, PkgPropertyName, const String&, bool) {
    throw PackageException<String>(PkgErr_NotImplemented);
}

template <class Ctx>
void PkgPropertyMgr<Ctx>::readGenericProperties() {}

template <class Ctx>
void PkgPropertyMgr<Ctx>::writeGenericProperties() {}

template void PkgPropertyMgr<PkgAppContext>::setGenericProperty(const String&, PkgPropertyName,
                                                                const String&, bool);
template void PkgPropertyMgr<PkgAppContext>::readGenericProperties();
template void PkgPropertyMgr<PkgAppContext>::writeGenericProperties();

} // namespace pkg
