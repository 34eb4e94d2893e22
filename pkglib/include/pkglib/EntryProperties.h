// EntryProperties.h: an entry's ZIP header properties as values (its date and time, its Unix
// mode, its Mac type and creator) rather than their hexadecimal text.
#pragma once

#include <pkglib/PkgExport.h>
#include <pkglib/PkgTypes.h>

#include <cstdint>
#include <ctime>
#include <string>

namespace pkg {

// getDOSDateTime sets `out` to the local date and time of `file`'s DOS date and time
// properties, field by field as stored (tm_isdst -1, tm_wday and tm_yday 0), and returns true;
// it returns false, leaving `out` alone, when the file has no such properties or they are not
// four hexadecimal digits each.
PKGLIB_API bool getDOSDateTime(PkgFile& file, std::tm& out);

// getModificationTime returns `file`'s DOS date and time as a calendar time (the local time
// zone, as ZIP tools record it), or (std::time_t)-1 when getDOSDateTime finds none.
PKGLIB_API std::time_t getModificationTime(PkgFile& file);

// setModificationTime gives `entry` (a file, or a directory before it is created) the DOS
// date and time properties of calendar time `when` in the local time zone, rounded up to DOS's
// two-second steps and held to its years 1980 to 2107, and, when `when` fits 32 signed bits,
// the exact time as the Unix time property, which the headers carry in Info-ZIP's "UT" extra
// block; the entry's headers carry them when the package is next written.
PKGLIB_API void setModificationTime(PkgEntry& entry, std::time_t when);

// setUnixMode gives `entry` (a file, or a directory before it is created) the Unix mode `mode`
// (st_mode: type and permission bits): the entry is then written as made on Unix, with the mode
// in its external attributes as Info-ZIP's zip stores it. An entry written anew without one
// keeps the attributes of the record it replaces.
PKGLIB_API void setUnixMode(PkgEntry& entry, std::uint32_t mode);

// getMacTypeCreator returns the 8 bytes of `file`'s Mac type and creator (type first), or ""
// when the file has none.
PKGLIB_API std::string getMacTypeCreator(PkgFile& file);

} // namespace pkg
