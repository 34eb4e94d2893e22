// ZipPkgEntry::createZipData: the records an entry gets when an update writes it.
#include "BasePkgHexStrings.h"
#include "DOSTime.h"
#include "PkgPropertyMgr.h"
#include "ZipPackage.h"
#include "ZipPkgEntry.h"
#include "ZpCentralDir.h"
#include "ZpCentralDirEntry.h"
#include "ZpLocalFileEntry.h"

#include <pkglib/IPkgPolicies.h>
#include <pkglib/PackageException.h>

#include <boost/shared_ptr.hpp>

#include <cassert>
#include <cstdint>
#include <string>
#include <vector>

namespace pkg {
namespace zip {

namespace {

const std::uint16_t kFlagDeflateNormal = 0x0002;
const std::uint32_t kExternalDirectory = 0x10;
const std::uint32_t kExternalReadOnly = 0x01; // MS-DOS: the owner may not write
const std::uint8_t kHostUnix = 3;             // "made by" host whose attributes hold st_mode

// unixMode reads the entry's Unix mode property (octal digits) into `mode`; false when none is
// set or it is not a mode.
template <class Ctx>
bool unixMode(PkgPropertyMgr<Ctx>& props, const typename Ctx::String& name, std::uint32_t& mode) {
    const typename Ctx::String text = props.getZipProperty(name, kPropUnixMode);
    if (text.empty() || text.size() > 6 || text.find_first_not_of("01234567") != text.npos)
        return false;
    mode = static_cast<std::uint32_t>(std::stoul(text, nullptr, 8));
    return true;
}

// unixTime reads the entry's Unix time property (decimal seconds) into `seconds`; false when
// none is set or it does not fit the UT block's 32 signed bits.
template <class Ctx>
bool unixTime(PkgPropertyMgr<Ctx>& props, const typename Ctx::String& name, std::int64_t& seconds) {
    const typename Ctx::String text = props.getZipProperty(name, kPropUnixTime);
    const std::size_t digits = !text.empty() && text[0] == '-' ? 1 : 0;
    if (text.size() <= digits || text.size() > 11 ||
        text.find_first_not_of("0123456789", digits) != text.npos)
        return false;
    seconds = std::stoll(text);
    return seconds >= INT32_MIN && seconds <= INT32_MAX;
}

// recordSize is what a central record adds to the directory's size.
template <class Ctx>
std::uint64_t recordSize(const ZpCentralDirEntry<Ctx>& r) {
    return std::uint64_t(CentralDirHeader::kSize) + r.fCDH.fFilenameLen + r.fCDH.fExtraFieldLen +
           r.fCDH.fFileCommentLen;
}

// dosField returns the entry's DOS date or time property, storing `now` as the property first
// when none is set.
template <class Ctx>
std::uint16_t dosField(PkgPropertyMgr<Ctx>& props, const typename Ctx::String& name,
                       PkgPropertyName which, std::uint16_t now) {
    IPkgHexStrings<Ctx>& hex = *BasePkgHexStrings<Ctx>::getInstance();
    typename Ctx::String text = props.getZipProperty(name, which);
    if (text.empty()) {
        props.setZipProperty(name, which, hex.iToHexString(now), true);
        return now;
    }
    unsigned short value = 0;
    hex.hexStringToI(text, value);
    return value;
}

} // namespace

template <class Ctx>
void ZipPkgEntry<Ctx>::createZipData(bool copy) {
    typedef PackageException<String> Error;
    ZipPackage<Ctx>* package = getZipPackage();
    ZpCentralDir<Ctx>* dir = package->getUpdateCentralDir();
    assert(dir != nullptr);
    PkgPropertyMgr<Ctx>& props = *package->getPropertyMgr();
    const String& name = this->fEntryName;
    boost::shared_ptr<char> utf8 = Ctx::toUTF8(name);
    const std::size_t nameLen = name.size();

    copy = copy && fCDEntry != nullptr;

    // Written earlier in this update: that record goes; its bytes stay in the output,
    // unreferenced, and no longer count towards the directory's size.
    if (fNewCDEntry != nullptr) {
        std::uint64_t size = recordSize(*fNewCDEntry);
        dir->fCDSize = dir->fCDSize >= size ? dir->fCDSize - size : 0;
        package->deleteCDirEntry(utf8.get());
        fNewCDEntry = nullptr;
    } else if (fCDEntry != nullptr) {
        // Carried as it stood when the update began (into the new file, or kept in place):
        // that record goes too.
        dir->dropCarried(std::string_view(utf8.get()));
    }

    boost::shared_ptr<ZpCentralDirEntry<Ctx>> record;
    if (copy) {
        record.reset(new ZpCentralDirEntry<Ctx>(*fCDEntry));
    } else {
        if (nameLen > kMaxCommentLength)
            throw Error(PkgErr_BadArgument);
        record.reset(new ZpCentralDirEntry<Ctx>());
        CentralDirHeader& h = record->fCDH;
        h.fVersionMadeBy = kZipVersion20;
        h.fVersionMadeByHost = 0;
        h.fVersionNeeded = kZipVersion20;
        h.fVersionNeededHost = 0;
        h.fFlags = this->fCompressionMethod == deflated ? kFlagDeflateNormal : 0;
        h.fCompressionMethod =
            this->fCompressionMethod == deflated ? kMethodDeflated : kMethodStored;
        record->setFilename(utf8.get(), nameLen);
        record->fUncompressedSize = static_cast<std::uint64_t>(fExpectedSize);
        record->fCompressedSize = static_cast<std::uint64_t>(fExpectedSize);
        // The mode goes where Info-ZIP's zip puts it: st_mode in the high half, the MS-DOS
        // read-only bit in the low one, with the Unix host. New content for an entry the
        // archive holds keeps that entry's attributes, as a file rewritten in place keeps its
        // mode, unless a mode was given.
        std::uint32_t mode = 0;
        if (unixMode(props, name, mode)) {
            h.fVersionMadeByHost = kHostUnix;
            h.fExternalAttributes = (mode << 16) | ((mode & 0200) == 0 ? kExternalReadOnly : 0);
        } else if (fCDEntry != nullptr) {
            h.fVersionMadeByHost = fCDEntry->fCDH.fVersionMadeByHost;
            h.fExternalAttributes = fCDEntry->fCDH.fExternalAttributes;
        }
    }

    IPkgFSFileCommon& out = *package->getUpdateFile();
    const bool seekable = out.isSeekable();
    if (seekable)
        out.seek(0, 2);
    record->fLocalHeaderOffset = static_cast<std::uint64_t>(out.tell());

    if (record->fCDH.fFilenameLen == 0)
        throw Error(PkgErr_BadArgument); // a nameless record cannot be written back
    // Both headers carry the same version needed, so it is settled before the local header is
    // built: a copy keeps its own, and anything that takes ZIP64 (an offset, or a size that
    // the local header's ZIP64 block will carry) needs 4.5.
    const bool zip64 = record->fLocalHeaderOffset >= kZip64Marker32 ||
                       record->fUncompressedSize >= kZip64Marker32 ||
                       record->fCompressedSize >= kZip64Marker32;
    if (zip64) {
        raiseVersion(record->fCDH.fVersionMadeBy, kZipVersion45);
        raiseVersion(record->fCDH.fVersionNeeded, kZipVersion45);
    }
    dir->addEntry(record);
    fNewCDEntry = record.get();

    ZpLocalFileEntry<Ctx>* local = new ZpLocalFileEntry<Ctx>(*record, props);
    setNewLocalEntry(local);
    if (copy) {
        // A copy keeps its flags (a name that is not UTF-8 must not be declared so) and the
        // extra blocks of its local header, such as Info-ZIP's times and owners, which only
        // the local header holds.
        if (fLocalEntry)
            local->keepExtraBlocks(*fLocalEntry);
    } else {
        record->fCDH.fFlags |= kFlagUTF8;
        local->fLFH.fFlags |= kFlagUTF8;
    }

    const unsigned long ddPolicy = package->getPolicy(IPkgPolicies::kDataDescriptorPolicy);
    const bool descriptor = ddPolicy == 2 || (ddPolicy != 3 && !seekable);
    if (descriptor) {
        record->fCDH.fFlags |= kFlagDataDescriptor;
        local->fLFH.fFlags |= kFlagDataDescriptor;
    } else if (!seekable) {
        // The header goes out before the data and cannot be patched: it must carry the sizes.
        local->fLFH.fUncompressedSize = narrow32(record->fUncompressedSize);
        local->fLFH.fCompressedSize = narrow32(record->fCompressedSize);
    }
    const unsigned long crcPolicy = package->getPolicy(IPkgPolicies::kCRCPolicy);
    if ((local->fLFH.fFlags & kFlagDataDescriptor) != 0) {
        // The data descriptor carries the CRC and sizes; the local header holds zeros rather
        // than announced values that the data may not bear out. A local ZIP64 block keeps the
        // sizes, which are patched in once they are known.
        local->fLFH.fCRC32 = 0;
        if (!local->fZip64)
            local->fLFH.fUncompressedSize = local->fLFH.fCompressedSize = 0;
    } else if (!seekable && (crcPolicy == 0 || crcPolicy == 4)) {
        local->fLFH.fCRC32 = fExpectedCRC32;
    }

    if (!copy) {
        DOSTime now = getDOSTime();
        std::uint16_t date = dosField(props, name, kPropDOSDate, dosDatePart(now));
        std::uint16_t time = dosField(props, name, kPropDOSTime, dosTimePart(now));
        DOSTime stamp = makeDOSTime(date, time);
        local->fLFH.setDateTime(stamp);
        record->fCDH.setDateTime(stamp);
    }
    // The exact time in UTC, which unzip and this library prefer to the local DOS time: the same
    // block in both headers, as it holds the modification time alone. A time given to a copy
    // replaces the one its blocks held, as it replaces its DOS time.
    std::int64_t seconds = 0;
    if (unixTime(props, name, seconds)) {
        local->setUnixTime(seconds);
        const std::vector<std::uint8_t> extra =
            withUnixTime(record->fExtraField.get(), record->fCDH.fExtraFieldLen, seconds);
        if (extra.size() > kMaxCommentLength)
            throw Error(PkgErr_BadArgument);
        record->setExtraField(extra.data(), extra.size());
    }

    if (this->fEntryType == PkgEntry_Directory)
        record->fCDH.fExternalAttributes |= kExternalDirectory;
}

template void ZipPkgEntry<PkgAppContext>::createZipData(bool);

} // namespace zip
} // namespace pkg
