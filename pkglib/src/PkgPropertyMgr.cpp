#include "PkgPropertyMgr.h"

#include <pkglib/PackageException.h>

#include <iterator>

namespace pkg {

template <class Ctx>
const char* const PkgPropertyMgr<Ctx>::sPkgPath = "/";

template <class Ctx>
const char* const PkgPropertyMgr<Ctx>::sPropertiesXMLFilePath = "/META-INF/pkgproperties.xml";

template <class Ctx>
PkgPropertyMgr<Ctx>::PkgPropertyMgr(BasePackage<Ctx>* package)
    : fPackage(package), fGenericRead(false), fInUpdate(false) {}

template <class Ctx>
PkgPropertyMgr<Ctx>::~PkgPropertyMgr() = default;

template <class Ctx>
bool PkgPropertyMgr<Ctx>::isZipPropertyName(const String& path, PkgPropertyName name) {
    switch (name) {
    case kPropDOSDate:
    case kPropDOSTime:
    case kPropMacTypeCreator:
        return path != String(sPkgPath);
    case kPropComment:
        return true;
    default:
        return false;
    }
}

template <class Ctx>
void PkgPropertyMgr<Ctx>::setZipProperty(const String& path, PkgPropertyName name,
                                         const String& value, bool fromArchive) {
    if (!isZipPropertyName(path, name))
        throw PackageException<String>(PkgErr_BadArgument);
    // Central records usually come in name order: appending after the last path, or adding to
    // it, needs no search of the map.
    typename PathMap::iterator slot;
    if (fProperties.empty()) {
        slot = fProperties.emplace_hint(fProperties.end(), path, PropertyMap());
    } else {
        slot = std::prev(fProperties.end());
        const int order = slot->first.compare(path);
        if (order < 0)
            slot = fProperties.emplace_hint(fProperties.end(), path, PropertyMap());
        else if (order > 0)
            slot = fProperties.emplace(path, PropertyMap()).first;
    }
    ValueElem& elem = slot->second[name];
    elem.fChanged = !fromArchive;
    elem.fValue = value;
}

template <class Ctx>
typename PkgPropertyMgr<Ctx>::String PkgPropertyMgr<Ctx>::getZipProperty(const String& path,
                                                                         PkgPropertyName name,
                                                                         bool* modified) const {
    if (!isZipPropertyName(path, name))
        throw PackageException<String>(PkgErr_BadArgument);
    typename PathMap::const_iterator p = fProperties.find(path);
    if (p == fProperties.end())
        return String();
    typename PropertyMap::const_iterator v = p->second.find(name);
    if (v == p->second.end())
        return String();
    if (modified != nullptr)
        *modified = v->second.fChanged;
    return v->second.fValue;
}

template class PkgPropertyMgr<PkgAppContext>;

} // namespace pkg
