// EntryProperties.cpp: an entry's DOS date and time and its Mac type and creator, decoded from
// their hexadecimal property text.
#include "BasePkgHexStrings.h"
#include "ContextGuard.h"
#include "DOSTime.h"
#include "PkgPropertyMgr.h"
#include "ZipPackage.h"
#include "ZipPkgEntry.h"

#include <pkglib/EntryProperties.h>
#include <pkglib/PackageException.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>

namespace pkg {

namespace {

// Converts an entry's date, time and Mac type and creator between hexadecimal property text and
// native values. Each reader checks the text's exact length and digits before decoding, and
// reports a mismatch as false, -1 or an empty string. The property work runs inside withContext,
// given the package path and entry name. setModificationTime writes the same two properties that
// getModificationTime reads through getDOSDateTime.
typedef BasePkgHexStrings<PkgAppContext> HexStrings;

// isHex is true when `text` is `digits` hexadecimal digits.
bool isHex(const std::string& text, std::size_t digits) {
    // The cast matters: isxdigit is undefined for a negative char.
    return text.size() == digits && std::all_of(text.begin(), text.end(), [](char c) {
               return std::isxdigit(static_cast<unsigned char>(c)) != 0;
           });
}

// dosField decodes a DOS date or time property (4 digits, least significant byte first).
bool dosField(const std::string& text, unsigned short& value) {
    if (!isHex(text, 4))
        return false;
    HexStrings::getInstance()->hexStringToI(text, value);
    return true;
}

// setHeaderProperty sets a zip property of a file, as its setProperty does, or of a
// directory, which has no setter of its own: its record takes the property when it is made.
void setHeaderProperty(PkgEntry& entry, PkgPropertyName name, const std::string& value) {
    if (entry.getEntryType() == PkgEntry_File) {
        entry.toFile()->setProperty(name, value);
        return;
    }
    typedef zip::ZipPkgEntry<PkgAppContext> Entry;
    Entry* zipEntry = dynamic_cast<Entry*>(&entry);
    if (zipEntry == nullptr)
        throw PackageException<PkgString>(PkgErr_UnsupportedOperation);
    zipEntry->getZipPackage()->getPropertyMgr()->setZipProperty(entry.getName(), name, value,
                                                                false);
}

std::string entryPackagePath(PkgFile& file) {
    return packagePathOf(*file.getPackage());
}

} // namespace

bool getDOSDateTime(PkgFile& file, std::tm& out) {
    return withContext(entryPackagePath(file), file.getName(), [&] {
        unsigned short date = 0, time = 0;
        if (!dosField(file.getProperty(kPropDOSDate), date) ||
            !dosField(file.getProperty(kPropDOSTime), time))
            return false;
        out = zip::calendarOfDOSTime(date, time);
        return true;
    });
}

std::time_t getModificationTime(PkgFile& file) {
    std::tm local;
    if (!getDOSDateTime(file, local))
        return static_cast<std::time_t>(-1);
    return std::mktime(&local);
}

void setModificationTime(PkgEntry& entry, std::time_t when) {
    withContext(packagePathOf(*entry.getPackage()), entry.getName(), [&] {
        const zip::DOSTime stamp = zip::dosTimeFromCalendar(when);
        HexStrings& hex = *HexStrings::getInstance();
        setHeaderProperty(entry, kPropDOSDate, hex.iToHexString(zip::dosDatePart(stamp)));
        setHeaderProperty(entry, kPropDOSTime, hex.iToHexString(zip::dosTimePart(stamp)));
        if (when >= INT32_MIN && when <= INT32_MAX)
            setHeaderProperty(entry, kPropUnixTime, std::to_string(when));
    });
}

void setUnixMode(PkgEntry& entry, std::uint32_t mode) {
    withContext(packagePathOf(*entry.getPackage()), entry.getName(), [&] {
        char octal[16];
        std::snprintf(octal, sizeof octal, "%o", static_cast<unsigned>(mode & 0177777));
        setHeaderProperty(entry, kPropUnixMode, octal);
    });
}

std::string getMacTypeCreator(PkgFile& file) {
    return withContext(entryPackagePath(file), file.getName(), [&] {
        const std::string text = file.getProperty(kPropMacTypeCreator);
        if (!isHex(text, 16))
            return std::string();
        // Sixteen digits, two to a byte, fill exactly these eight bytes.
        std::string bytes(8, '\0');
        unsigned long size = bytes.size();
        HexStrings::getInstance()->decodeHexString(text, &bytes[0], size);
        return bytes;
    });
}

} // namespace pkg
