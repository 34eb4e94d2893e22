// ZipPkgFile.cpp: file entries: sizes and CRC, opening streams, removal, reference resolution
// and properties.
#include "ZipPkgFile.h"

#include "PkgPropertyMgr.h"
#include "ZipPackage.h"
#include "ZpCentralDirEntry.h"

#include <pkglib/PackageException.h>
#include <pkglib/ZipPackageFactory.h>

#include <cassert>
#include <utility>

namespace pkg {
namespace zip {

namespace {

// Doubles as the limit and the returned marker, so a caller that gets 0xFFFFFFFF has to ask the
// 64-bit getter for the real size.
const std::uint64_t kMax32 = 0xFFFFFFFFu;

// clamp32 returns a 64-bit size as 32 bits, 0xFFFFFFFF when it does not fit below that.
inline std::uint32_t clamp32(std::int64_t value) {
    // The unsigned cast sends a negative size to the top of the range, so -1 gives 0xFFFFFFFF.
    // 0xFFFFFFFE comes back unchanged, while 0x100000000 is clamped instead of wrapping to 0.
    const std::uint64_t v = static_cast<std::uint64_t>(value);
    return v >= kMax32 ? static_cast<std::uint32_t>(kMax32) : static_cast<std::uint32_t>(v);
}

} // namespace

// A new file has no stream and an absent staging file. fOpenedForWrite starts false; remakeWritten
// sets it afterwards on an entry the update has already written, so that setProperty still refuses
// header values.
template <class Ctx>
ZipPkgFile<Ctx>::ZipPkgFile(const String& name, bool mustExist, ZipPackage<Ctx>* package)
    : ZipPkgEntry<Ctx>(name, mustExist, package, PkgEntry_File), fOpenedForWrite(false),
      fOpenStreams(), fTempFile(package) {}

template <class Ctx>
ZipPkgFile<Ctx>::ZipPkgFile(CDEntry* record, ZipPackage<Ctx>* package)
    : ZipPkgEntry<Ctx>(record, package, PkgEntry_File), fOpenedForWrite(false), fOpenStreams(),
      fTempFile(package) {}

template <class Ctx>
ZipPkgFile<Ctx>::ZipPkgFile(CDEntry* record, String name, ZipPackage<Ctx>* package)
    : ZipPkgEntry<Ctx>(record, std::move(name), package, PkgEntry_File), fOpenedForWrite(false),
      fOpenStreams(), fTempFile(package) {}

template <class Ctx>
ZipPkgFile<Ctx>::~ZipPkgFile() {
    // The list holds plain pointers and each stream is built with a pointer to this file, so
    // streamClosed must have run for every stream first.
    assert(fOpenStreams.begin() == fOpenStreams.end());
}

template <class Ctx>
void ZipPkgFile<Ctx>::remove() {
    ZipPackage<Ctx>* package = this->getZipPackage();
    // Tested before anything changes, so a refused removal leaves the entry as it was.
    if ((package->getPolicy(IPkgPolicies::kConformancePolicy) &
         IPkgPolicies::kConformanceMaintain) != 0 &&
        this->fEntryName == Ctx::fromUTF8("mimetype"))
        throw PackageException<String>(PkgErr_ConformanceViolation);
    ZipPkgEntry<Ctx>::remove();
    // Either record may be null here, so each is tested on its own.
    if (this->fCDEntry != nullptr) {
        this->fCDEntry->fCDH.fCRC32 = 0;
        this->fCDEntry->fUncompressedSize = 0;
    }
    if (this->fNewCDEntry != nullptr) {
        this->fNewCDEntry->fCDH.fCRC32 = 0;
        this->fNewCDEntry->fUncompressedSize = 0;
    }
    // getSize64 and getCRC32 fall back to these when the record holds zero, so without this reset
    // a removed file could still report its expected values.
    this->fExpectedSize = 0;
    this->fExpectedCRC32 = 0;
}

template <class Ctx>
SPRefType<IPkgFile<Ctx>> ZipPkgFile<Ctx>::toFile() {
    return shareRef<IPkgFile<Ctx>>(this);
}

template <class Ctx>
typename ZipPkgFile<Ctx>::StreamPtr ZipPkgFile<Ctx>::open(std::ios_base::openmode mode, bool raw) {
    const bool input = (mode & std::ios_base::in) != 0;
    const bool output = (mode & std::ios_base::out) != 0;
    // Only the in and out bits are examined here. One of them must be set, and both together are
    // refused.
    if (!input && !output)
        throw PackageException<String>(PkgErr_BadArgument);
    if (input && output)
        throw PackageException<String>(PkgErr_NotImplemented);
    if (output)
        return openForWrite(raw);

    ZipPackage<Ctx>* package = this->getZipPackage();
    // A staging file can be read whatever the archive allows, so it lifts both this check and the
    // need for an archive record below.
    if ((package->getOpenMode(true) & std::ios_base::in) == 0 && !usingTempFile())
        throw PackageException<String>(PkgErr_OpenWriteOnly);
    if (this->fCDEntry == nullptr && !usingTempFile())
        throw PackageException<String>(PkgErr_EntryNotFound);
    return makeStream(mode, raw);
}

template <class Ctx>
std::int64_t ZipPkgFile<Ctx>::getSize64() const {
    // During an update the new record takes precedence over the archive's.
    const CDEntry* record = this->fNewCDEntry != nullptr ? this->fNewCDEntry : this->fCDEntry;
    const std::int64_t size =
        record != nullptr ? static_cast<std::int64_t>(record->fUncompressedSize) : 0;
    // Zero counts as not known yet: a record size of 0 with an expected size of 500 returns 500.
    return size != 0 ? size : this->fExpectedSize;
}

template <class Ctx>
std::int64_t ZipPkgFile<Ctx>::getCompressedSize64() const {
    const CDEntry* record = this->fNewCDEntry != nullptr ? this->fNewCDEntry : this->fCDEntry;
    // There is no expected value to fall back on here, so a file without a record reports 0.
    return record != nullptr ? static_cast<std::int64_t>(record->fCompressedSize) : 0;
}

template <class Ctx>
std::uint32_t ZipPkgFile<Ctx>::getSize() const {
    return clamp32(getSize64());
}

template <class Ctx>
std::uint32_t ZipPkgFile<Ctx>::getCompressedSize() const {
    return clamp32(getCompressedSize64());
}

template <class Ctx>
std::uint32_t ZipPkgFile<Ctx>::getCRC32() {
    const CDEntry* record = this->fNewCDEntry != nullptr ? this->fNewCDEntry : this->fCDEntry;
    const std::uint32_t crc = record != nullptr ? record->fCDH.fCRC32 : 0;
    // A CRC that is really 0 cannot be told from a missing one, so the expected value is returned
    // for it too.
    return crc != 0 ? crc : this->fExpectedCRC32;
}

template <class Ctx>
int ZipPkgFile<Ctx>::getArchivedMethod() const {
    // Looks only at the archive's record, so a file that exists only in the running update gives
    // -1.
    return this->fCDEntry != nullptr ? this->fCDEntry->fCDH.fCompressionMethod : -1;
}

template <class Ctx>
bool ZipPkgFile<Ctx>::isEncrypted() const {
    return this->fCDEntry != nullptr && (this->fCDEntry->fCDH.fFlags & kFlagEncrypted) != 0;
}

template <class Ctx>
typename ZipPkgFile<Ctx>::String ZipPkgFile<Ctx>::resolvePath(const String& reference) {
    const String& sep = BasePackageFactory<Ctx>::sSep;
    const String& colon = BasePackageFactory<Ctx>::sColon;
    const String& hash = BasePackageFactory<Ctx>::sHash;

    const std::size_t firstSep = reference.find(sep[0]);
    const std::size_t firstColon = reference.find(colon[0]);
    // A colon marks a scheme only before the first separator: with "/" as separator, "a:b/c" is
    // returned untouched, but "x/y:z" is resolved as a path.
    if (firstColon != String::npos && (firstSep == String::npos || firstColon < firstSep))
        return reference; // a URI with a scheme
    if (reference.length() >= 2 && reference[0] == sep[0] && reference[1] == sep[0])
        return reference; // a network-path reference
    // Must follow the test for two leading separators, which would match here as well.
    if (!reference.empty() && reference[0] == sep[0])
        return BasePackageFactory<Ctx>::canonicalize(reference, true);

    // For the entry "d/a/b.html" and "/" as separator, "../c.png" becomes "/d/a/../c.png" before
    // canonicalizing, and "#p1" becomes "/d/a/b.html#p1". An entry without a separator resolves
    // against the root.
    String base = sep;
    if (!reference.empty() && reference[0] == hash[0]) {
        base += this->fEntryName;
    } else {
        const std::size_t lastSep = this->fEntryName.rfind(sep[0]);
        if (lastSep != String::npos)
            base += this->fEntryName.substr(0, lastSep + 1);
    }
    return BasePackageFactory<Ctx>::canonicalize(base + reference, true);
}

template <class Ctx>
typename ZipPkgFile<Ctx>::String ZipPkgFile<Ctx>::getProperty(PkgPropertyName name) {
    PkgPropertyMgr<Ctx>* props = this->getZipPackage()->getPropertyMgr();
    // Answered before the parser check, so these properties can be read without an XML parser.
    if (name == kPropDOSDate || name == kPropDOSTime || name == kPropMacTypeCreator ||
        name == kPropUnixMode || name == kPropUnixTime)
        return props->getZipProperty(this->fEntryName, name, nullptr);
    if (this->getZipPackage()->getXMLParser() == nullptr)
        throw PackageException<String>(PkgErr_UnsupportedOperation);
    if (name != kPropDateTime && name != kPropMacType && name != kPropMacCreator)
        throw PackageException<String>(PkgErr_BadArgument);
    // Generic properties are loaded on demand, by the first request that finds them unread.
    if (!props->genericRead())
        props->readGenericProperties();
    const typename PkgPropertyMgr<Ctx>::PathMap& all = props->properties();
    typename PkgPropertyMgr<Ctx>::PathMap::const_iterator path = all.find(this->fEntryName);
    // An absent property and one stored as an empty string look the same to the caller.
    if (path == all.end())
        return String();
    typename PkgPropertyMgr<Ctx>::PropertyMap::const_iterator value = path->second.find(name);
    return value == path->second.end() ? String() : value->second.fValue;
}

template <class Ctx>
void ZipPkgFile<Ctx>::setProperty(PkgPropertyName name, const String& value) {
    PkgPropertyMgr<Ctx>* props = this->getZipPackage()->getPropertyMgr();
    if (name == kPropDOSDate || name == kPropDOSTime || name == kPropMacTypeCreator ||
        name == kPropUnixMode || name == kPropUnixTime) {
        // Once written, the headers carry the values they were written with.
        if (fOpenedForWrite)
            throw PackageException<String>(PkgErr_UnsupportedOperation);
        props->setZipProperty(this->fEntryName, name, value, false);
        return;
    }
    // Generic properties are not kept in the entry's headers, so fOpenedForWrite does not block
    // them.
    props->setGenericProperty(this->fEntryName, name, value, false);
}

// The member bodies are in source files, so other files can link only against the contexts
// instantiated here.
template class ZipPkgFile<PkgAppContext>;

} // namespace zip
} // namespace pkg
