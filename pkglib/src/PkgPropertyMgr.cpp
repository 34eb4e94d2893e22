/*
 * Keeps text values per entry path and answers a lookup from three places in turn: the map of
 * stored values, the record an update has written for the path, then the central records read from
 * the archive. Archive dates and times stay in their record store and become text only when asked
 * for, or are entered into the map when the whole map is wanted or another store arrives. Values
 * set by other callers also leave a hash of their path, for a quick test of whether an entry's
 * headers may be out of date. Const lookups sort those hashes and build the archive index in
 * mutable members, so they change state too.
 */
#include "PkgPropertyMgr.h"

#include "BasePkgHexStrings.h"
#include "ZpRecordStore.h"

#include <pkglib/PackageException.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>

namespace pkg {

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
    case kPropUnixMode:
    case kPropUnixTime:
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
    // The check comes before any change, so a refused name leaves the store as it was.
    if (!isZipPropertyName(path, name))
        throw PackageException<String>(PkgErr_BadArgument);
    // Central records usually come in name order: appending after the last path, or adding to
    // it, needs no search of the map.
    typename PathMap::iterator slot;
    if (fProperties.empty()) {
        slot = fProperties.emplace_hint(fProperties.end(), path, PropertyMap());
    } else {
        // std::prev needs a non-empty map, hence the branch above. With "/b" last, "/c" is
        // appended, "/b" reuses its slot, and "/a" takes the ordinary search, which also finds an
        // existing "/a".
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
    if (!fromArchive && name != kPropComment) {
        fHeaderPropertiesSet = true;
        const std::size_t hash =
            std::hash<std::string_view>()(std::string_view(path.data(), path.size()));
        // While an unsorted tail exists, back() is the hash stored last, so several values set in
        // a row for one path add it once. With no tail, back() would be the largest hash, or
        // missing in an empty vector, so the size test must come first.
        if (fHeaderPropertyPaths.size() == fHeaderPathsSorted ||
            fHeaderPropertyPaths.back() != hash)
            fHeaderPropertyPaths.push_back(hash);
    }
}

template <class Ctx>
bool PkgPropertyMgr<Ctx>::headerPropertiesMaySetFor(std::string_view path) const {
    if (!fHeaderPropertiesSet)
        return false;
    std::vector<std::size_t>& hashes = fHeaderPropertyPaths;
    if (fHeaderPathsSorted != hashes.size()) {
        // Only the tail is sorted, then merged into the sorted front. For example, front 3, 9 and
        // tail 9, 5 become 3, 5, 9, 9, and after removing repeats 3, 5, 9 with a sorted count of
        // 3.
        const auto sorted = hashes.begin() + static_cast<std::ptrdiff_t>(fHeaderPathsSorted);
        std::sort(sorted, hashes.end());
        std::inplace_merge(hashes.begin(), sorted, hashes.end());
        hashes.erase(std::unique(hashes.begin(), hashes.end()), hashes.end());
        fHeaderPathsSorted = hashes.size();
    }
    return std::binary_search(hashes.begin(), hashes.end(), std::hash<std::string_view>()(path));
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
    zip::ZpRecordFields written;
    if (fWrittenRecords != nullptr && name != kPropComment &&
        fWrittenRecords->writtenRecord(path, written)) {
        // A written record settles the answer: a property it does not give reads as empty, without
        // falling back to the archive's values, and `modified` is left alone.
        if (!recordValue(written, name, recorded))
            return String();
        if (modified != nullptr)
            *modified = true;
        return recorded;
    }
    if (findArchiveTime(path, name, recorded)) {
        if (modified != nullptr)
            *modified = false;
        return recorded;
    }
    // Nothing was found, so `modified` keeps whatever the caller put in it.
    return String();
}

namespace {

// kRecordNames are the header properties a written record can answer for.
const PkgPropertyName kRecordNames[] = {kPropDOSDate, kPropDOSTime, kPropUnixMode, kPropUnixTime};
const std::uint8_t kHostUnix = 3;

} // namespace

template <class Ctx>
bool PkgPropertyMgr<Ctx>::recordValue(const zip::ZpRecordFields& fields, PkgPropertyName name,
                                      String& value) {
    const zip::CentralDirHeader& h = fields.fCDH;
    switch (name) {
    case kPropDOSDate:
    case kPropDOSTime:
        value = BasePkgHexStrings<Ctx>::getInstance()->iToHexString(
            static_cast<unsigned short>(name == kPropDOSDate ? h.fLastModDate : h.fLastModTime));
        return true;
    case kPropUnixMode: {
        // The upper 16 bits of the external attributes are read as a mode only for a Unix host.
        // For example, 0x81A40000 gives 100644; 16 bits need at most six octal digits, so the
        // buffer has room.
        if (h.fVersionMadeByHost != kHostUnix)
            return false;
        char octal[16];
        std::snprintf(octal, sizeof octal, "%o",
                      static_cast<unsigned>((h.fExternalAttributes >> 16) & 0177777));
        value = octal;
        return true;
    }
    case kPropUnixTime:
        // A modification time known from another source than a UT block is not given back.
        if (!fields.fExtra.fModified.fKnown || !fields.fExtra.fModified.fFromUT)
            return false;
        value = std::to_string(fields.fExtra.fModified.fSeconds);
        return true;
    default:
        return false;
    }
}

template <class Ctx>
void PkgPropertyMgr<Ctx>::keepInRecord(const String& path, const zip::ZpRecordFields& fields) {
    typename PathMap::iterator p = fProperties.find(path);
    if (p == fProperties.end())
        return;
    String text;
    for (PkgPropertyName name : kRecordNames) {
        typename PropertyMap::iterator v = p->second.find(name);
        // Texts are compared, not numbers: a stored "0100644" stays when the record gives
        // "100644". Each name is looked up afresh because erasing from a flat_map invalidates
        // iterators.
        if (v != p->second.end() && recordValue(fields, name, text) && text == v->second.fValue)
            p->second.erase(v);
    }
    if (p->second.empty())
        fProperties.erase(p);
}

template <class Ctx>
void PkgPropertyMgr<Ctx>::takeFromRecord(const String& path, const zip::ZpRecordFields& fields) {
    String text;
    for (PkgPropertyName name : kRecordNames) {
        if (!recordValue(fields, name, text))
            continue;
        PropertyMap& values = fProperties[path];
        // emplace leaves a value already in the map, with its changed flag, untouched. Archive
        // times not yet entered do not count as held, so the value put here goes before them from
        // now on.
        values.emplace(name, ValueElem{false, text});
    }
}

template <class Ctx>
void PkgPropertyMgr<Ctx>::addArchiveRecords(
    const boost::shared_ptr<const zip::ZpRecordStore>& records) {
    // Only one record store is held at a time, so the times of the previous one go into the map
    // before it is replaced. This also clears the index, which findArchiveTime rebuilds only when
    // it is empty.
    enterArchiveTimes();
    fArchiveRecords = records;
}

template <class Ctx>
bool PkgPropertyMgr<Ctx>::findArchiveTime(const String& path, PkgPropertyName name,
                                          String& value) const {
    if ((name != kPropDOSDate && name != kPropDOSTime) || !fArchiveRecords)
        return false;
    const zip::ZpRecordStore& records = *fArchiveRecords;
    const std::hash<std::string_view> hash;
    if (fArchiveIndex.empty()) {
        // The hashes of the names with their records, in order: two words per record, where a
        // map of the names would take several times that.
        fArchiveIndex.reserve(records.size());
        for (std::size_t i = 0; i < records.size(); ++i)
            fArchiveIndex.emplace_back(hash(records.name(i)), i);
        // Pairs with equal hashes end up in record order, which the search below relies on to find
        // the latest record of a name.
        std::sort(fArchiveIndex.begin(), fArchiveIndex.end());
    }
    const std::string_view wanted(path.data(), path.size());
    // The comparison looks at the hash alone, so the 0 in the probe pair has no effect and the
    // range covers every record with that hash.
    const auto range = std::equal_range(
        fArchiveIndex.begin(), fArchiveIndex.end(), std::make_pair(hash(wanted), std::size_t(0)),
        [](const auto& a, const auto& b) { return a.first < b.first; });
    // Later records of a name replace earlier ones, as they did when each was stored.
    std::size_t found = records.size();
    // Names are compared because different names can share a hash. The loop runs to the end on
    // purpose: if records 4 and 9 are both "/a", 9 is the result.
    for (auto it = range.first; it != range.second; ++it)
        if (records.name(it->second) == wanted)
            found = it->second;
    if (found == records.size())
        return false;
    const zip::CentralDirHeader h = records.header(found);
    value = BasePkgHexStrings<Ctx>::getInstance()->iToHexString(
        static_cast<unsigned short>(name == kPropDOSDate ? h.fLastModDate : h.fLastModTime));
    return true;
}

template <class Ctx>
void PkgPropertyMgr<Ctx>::enterArchiveTimes() const {
    if (!fArchiveRecords)
        return;
    const zip::ZpRecordStore& records = *fArchiveRecords;
    IPkgHexStrings<Ctx>* hex = BasePkgHexStrings<Ctx>::getInstance();
    // From the last record back, so that the last record of a name is the one entered; a
    // value stored since the archive was read stays.
    for (std::size_t i = records.size(); i-- > 0;) {
        const zip::CentralDirHeader h = records.header(i);
        const std::string_view name = records.name(i);
        // Date and time are filled in separately: a path with a stored date but no stored time
        // keeps its date and gains the record's time.
        PropertyMap& values = fProperties[String(name.data(), name.size())];
        values.emplace(
            kPropDOSDate,
            ValueElem{false, hex->iToHexString(static_cast<unsigned short>(h.fLastModDate))});
        values.emplace(
            kPropDOSTime,
            ValueElem{false, hex->iToHexString(static_cast<unsigned short>(h.fLastModTime))});
    }
    // The index holds record numbers of the store being let go, so it goes too. The reset comes
    // last because `records` refers to that store; a snapshot that shares it keeps it alive for
    // restoreSnapshot.
    fArchiveIndex.clear();
    fArchiveRecords.reset();
}

// The member templates are defined in this source file, so another context type needs its own
// instantiation here for its calls to link.
template class PkgPropertyMgr<PkgAppContext>;

} // namespace pkg
