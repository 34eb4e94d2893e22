// BasePackage.cpp: the common state of a package and its simple getters.
#include "BasePackage.h"

#include "PkgPropertyMgr.h"

#include <pkglib/PackageException.h>

namespace pkg {

// The property manager receives `this` while fPolicies, declared after it, is still unset and no
// derived class exists yet, so its constructor cannot rely on the policies or on overrides in a
// derived class.
template <class Ctx>
BasePackage<Ctx>::BasePackage(const FileNamePtr& fileName, IPkgFileSystem<Ctx>* fs,
                              IXMLParser* parser, const IPkgPolicies* policies)
    : fOpenMode(), fUpdateMode(), fDefaultCompression(deflated), fPackageFile(),
      fPackageFileName(fileName), fFileSystem(fs), fXMLParser(parser), fModified(false),
      fOpen(false), fPropertyMgr(new PkgPropertyMgr<Ctx>(this)), fPolicies(policies) {}

// Defined here because the scoped_ptr member needs the complete PkgPropertyMgr type to delete it,
// and the header only forward-declares that type.
template <class Ctx>
BasePackage<Ctx>::~BasePackage() {}

template <class Ctx>
void BasePackage<Ctx>::checkOpen() const {
    if (!fOpen)
        throw PackageException<String>(PkgErr_IllegalState);
}

template <class Ctx>
typename BasePackage<Ctx>::openmode BasePackage<Ctx>::getOpenMode(bool opened) const {
    checkOpen();
    // The flag picks one of two separately stored modes: true gives fOpenMode, false gives
    // fUpdateMode.
    return opened ? fOpenMode : fUpdateMode;
}

template <class Ctx>
void BasePackage<Ctx>::setDefaultCompressionMethod(CompressionMethod method) {
    checkOpen();
    fDefaultCompression = method;
}

template <class Ctx>
CompressionMethod BasePackage<Ctx>::getDefaultCompressionMethod() const {
    checkOpen();
    return fDefaultCompression;
}

template <class Ctx>
bool BasePackage<Ctx>::isModified() const {
    checkOpen();
    return fModified;
}

template <class Ctx>
typename BasePackage<Ctx>::String BasePackage<Ctx>::getName() const {
    checkOpen();
    // A package built around no file name object reports an empty name instead of dereferencing
    // null.
    return fPackageFileName ? fPackageFileName->getName() : String();
}

template <class Ctx>
typename BasePackage<Ctx>::FilePtr BasePackage<Ctx>::getFSFile() const {
    checkOpen();
    return fPackageFile;
}

template <class Ctx>
const IPkgPolicies* BasePackage<Ctx>::getPolicies() {
    return fPolicies;
}

template <class Ctx>
unsigned long BasePackage<Ctx>::getPolicy(IPkgPolicies::Policies key) const {
    // Without policies every key reads as 0, so a caller cannot tell an absent policy object from
    // a policy whose value is 0.
    return fPolicies != nullptr ? fPolicies->getPolicy(key) : 0;
}

template class BasePackage<PkgAppContext>;

} // namespace pkg
