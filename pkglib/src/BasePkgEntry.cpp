// BasePkgEntry.cpp: the accessors and the intrusive reference count every entry shares.
#include "BasePkgEntry.h"

#include "BasePackage.h"

#include <pkglib/PackageException.h>

#include <cassert>
#include <utility>

namespace pkg {

template <class Ctx>
BasePkgEntry<Ctx>::BasePkgEntry(String name, PkgEntryType type, BasePackage<Ctx>* package)
    : fEntryName(std::move(name)), fEntryType(type), fCompressionMethod(deflated), fParent(nullptr),
      fPackage(package), fModified(false), fQueuedForUpdate(false), fDeleted(false), fRefCount(1) {}

template <class Ctx>
void BasePkgEntry<Ctx>::setCompressionMethod(CompressionMethod method) {
    // The check comes before the assignment, so a rejected method leaves the entry's previous one
    // in place.
    if (method != stored && method != deflated)
        throw PackageException<String>(PkgErr_BadArgument);
    fCompressionMethod = method;
}

template <class Ctx>
IPackage<Ctx>* BasePkgEntry<Ctx>::getPackage() const {
    // The conversion to IPackage needs the complete BasePackage type, which the header only
    // forward-declares.
    return fPackage;
}

template <class Ctx>
void BasePkgEntry<Ctx>::release() {
    assert(fRefCount > 0);
    // The count is a plain integer, so the decrement is not atomic. The caller that drops the last
    // reference must not touch the entry afterwards.
    if (--fRefCount == 0)
        delete this;
}

template class BasePkgEntry<PkgAppContext>;

} // namespace pkg
