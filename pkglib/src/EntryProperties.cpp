// EntryProperties.cpp: an entry's DOS date and time and its Mac type and creator, decoded from
// their hexadecimal property text.
#include "BasePkgHexStrings.h"
#include "ContextGuard.h"
#include "DOSTime.h"

#include <pkglib/EntryProperties.h>

#include <algorithm>
#include <cctype>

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
        // Cleared only once both fields have decoded, so a false return leaves `out` untouched.
        out = std::tm();
        // For example, date 0x5A21 gives year 80 + 45 = 125 (2025), month 1 - 1 = 0 and day 1: 1
        // January 2025.
        out.tm_year = 80 + (date >> 9);
        out.tm_mon = ((date >> 5) & 0x0F) - 1;
        out.tm_mday = date & 0x1F;
        out.tm_hour = time >> 11;
        out.tm_min = (time >> 5) & 0x3F;
        // DOS keeps seconds in steps of two, so a stored 29 means 58.
        out.tm_sec = (time & 0x1F) * 2;
        // Negative makes mktime work out daylight saving itself.
        out.tm_isdst = -1;
        return true;
    });
}

std::time_t getModificationTime(PkgFile& file) {
    std::tm local;
    if (!getDOSDateTime(file, local))
        return static_cast<std::time_t>(-1);
    return std::mktime(&local);
}

void setModificationTime(PkgFile& file, std::time_t when) {
    withContext(entryPackagePath(file), file.getName(), [&] {
        // Both properties come from one stamp, so they describe the same moment.
        const zip::DOSTime stamp = zip::dosTimeFromCalendar(when);
        HexStrings& hex = *HexStrings::getInstance();
        file.setProperty(kPropDOSDate, hex.iToHexString(zip::dosDatePart(stamp)));
        file.setProperty(kPropDOSTime, hex.iToHexString(zip::dosTimePart(stamp)));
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
