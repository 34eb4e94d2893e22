#include "PkgPropertyMgr.h"

#include "BasePkgHexStrings.h"

#include <pkglib/PackageException.h>

#include <cstring>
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
    if (!fromArchive && name != kPropComment)
        fHeaderPropertiesSet = true;
}

template <class Ctx>
typename PkgPropertyMgr<Ctx>::String PkgPropertyMgr<Ctx>::getZipProperty(const String& path,
                                                                         PkgPropertyName name,
                                                                         bool* modified) const {
    if (!isZipPropertyName(path, name))
        throw PackageException<String>(PkgErr_BadArgument);
    typename PathMap::const_iterator p = fProperties.find(path);
    if (p != fProperties.end()) {
        typename PropertyMap::const_iterator v = p->second.find(name);
        if (v != p->second.end()) {
            if (modified != nullptr)
                *modified = v->second.fChanged;
            return v->second.fValue;
        }
    }
    String recorded;
    if (findArchiveTime(path, name, recorded)) {
        if (modified != nullptr)
            *modified = false;
        return recorded;
    }
    return String();
}

template <class Ctx>
void PkgPropertyMgr<Ctx>::addArchiveTimes(const char* utf8Name, std::uint16_t date,
                                          std::uint16_t time) {
    const std::size_t len = utf8Name != nullptr ? std::strlen(utf8Name) : 0;
    if (len == 1 && utf8Name[0] == sPkgPath[0])
        throw PackageException<String>(PkgErr_BadArgument);
    // The index views the names where they stand; a growing buffer may move them.
    fArchiveIndex.clear();
    const std::size_t at = fArchiveNames.size();
    fArchiveNames.insert(fArchiveNames.end(), utf8Name, utf8Name + len);
    fArchiveTimes.push_back(ArchiveTimes{at, len, date, time});
}

template <class Ctx>
void PkgPropertyMgr<Ctx>::reserveArchiveTimes(std::size_t records, std::size_t nameBytes) {
    fArchiveIndex.clear();
    fArchiveTimes.reserve(fArchiveTimes.size() + records);
    fArchiveNames.reserve(fArchiveNames.size() + nameBytes);
}

template <class Ctx>
bool PkgPropertyMgr<Ctx>::findArchiveTime(const String& path, PkgPropertyName name,
                                          String& value) const {
    if ((name != kPropDOSDate && name != kPropDOSTime) || fArchiveTimes.empty())
        return false;
    if (fArchiveIndex.empty()) {
        fArchiveIndex.reserve(fArchiveTimes.size());
        // Later records of a name replace earlier ones, as they did when each was stored.
        for (std::size_t i = 0; i < fArchiveTimes.size(); ++i)
            fArchiveIndex[std::string_view(fArchiveNames.data() + fArchiveTimes[i].fNameAt,
                                           fArchiveTimes[i].fNameLen)] = i;
    }
    const auto found = fArchiveIndex.find(std::string_view(path.data(), path.size()));
    if (found == fArchiveIndex.end())
        return false;
    const ArchiveTimes& times = fArchiveTimes[found->second];
    value = BasePkgHexStrings<Ctx>::getInstance()->iToHexString(
        static_cast<unsigned short>(name == kPropDOSDate ? times.fDate : times.fTime));
    return true;
}

template <class Ctx>
void PkgPropertyMgr<Ctx>::enterArchiveTimes() const {
    if (fArchiveTimes.empty())
        return;
    IPkgHexStrings<Ctx>* hex = BasePkgHexStrings<Ctx>::getInstance();
    // From the last record back, so that the last record of a name is the one entered; a
    // value stored since the archive was read stays.
    for (std::size_t i = fArchiveTimes.size(); i-- > 0;) {
        const ArchiveTimes& times = fArchiveTimes[i];
        PropertyMap& values =
            fProperties[String(fArchiveNames.data() + times.fNameAt, times.fNameLen)];
        values.emplace(
            kPropDOSDate,
            ValueElem{false, hex->iToHexString(static_cast<unsigned short>(times.fDate))});
        values.emplace(
            kPropDOSTime,
            ValueElem{false, hex->iToHexString(static_cast<unsigned short>(times.fTime))});
    }
    fArchiveIndex.clear();
    std::vector<ArchiveTimes>().swap(fArchiveTimes);
    std::vector<char>().swap(fArchiveNames);
}

template class PkgPropertyMgr<PkgAppContext>;

} // namespace pkg
