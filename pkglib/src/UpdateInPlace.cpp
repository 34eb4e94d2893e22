// UpdateInPlace.cpp: the public start of an update of the package file in place.
#include <pkglib/UpdateInPlace.h>

#include "ZipPackage.h"

#include <pkglib/PackageException.h>

namespace pkg {

void beginUpdateInPlace(PkgPackage& package) {
    typedef zip::ZipPackage<PkgAppContext> Zip;
    Zip* zip = dynamic_cast<Zip*>(&package);
    if (zip == nullptr)
        throw PackageException<PkgString>(PkgErr_UnsupportedOperation);
    zip->beginUpdateInPlace();
}

} // namespace pkg
