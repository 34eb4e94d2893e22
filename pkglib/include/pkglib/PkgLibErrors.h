// PkgLibErrors.h: the package library's error codes and their fixed message texts.
#ifndef PKGLIB_PKGLIBERRORS_H
#define PKGLIB_PKGLIBERRORS_H

#include <pkglib/PkgExport.h>

#include <cstddef>

namespace pkg {

// PkgLib_Package_Error is the single enumeration of failure codes carried by every package
// exception. The values are stable (0 to 50) and index sErrMsg. Codes noted "never raised" are
// kept so the table stays complete; operating-system failures use PkgErr_Unknown instead.
// The underlying type is fixed so that any int a caller passes (1000, -1) is a valid value.
enum PkgLib_Package_Error : int {
    PkgErr_None = 0,                   // no error; never raised
    PkgErr_OutOfMemory = 1,            // a buffer for a header's variable part could not be had
    PkgErr_CDHShortRead = 2,           // short read of a central or local header's fixed part
    PkgErr_BadCDHSignature = 3,        // central-directory header signature mismatch
    PkgErr_ReadFileName = 4,           // entry name of a central or local header is cut short
    PkgErr_ReadExtraField = 5,         // extra field of a central or local header is cut short
    PkgErr_ReadFileComment = 6,        // entry comment or archive comment is cut short
    PkgErr_FileSizeTooBig = 7,         // a 64-bit value reaches a header with no room for it
    PkgErr_BadLFHSignature = 8,        // local header signature mismatch
    PkgErr_TooManyCDEntries = 9,       // the central directory claims too many entries
    PkgErr_ReadECD = 10,               // the end-of-central-directory record cannot be read
    PkgErr_FindECD = 11,               // no end-of-central-directory record was found
    PkgErr_ReadZip64ECDL = 12,         // the ZIP64 end locator cannot be read
    PkgErr_BadZip64ECDLSignature = 13, // ZIP64 end locator signature mismatch
    PkgErr_ReadZip64ECD = 14,          // the ZIP64 end record cannot be read
    PkgErr_BadZip64ECDSignature = 15,  // ZIP64 end record signature mismatch
    PkgErr_SplitZip = 16,              // the file starts like a split (spanned) archive
    PkgErr_PackageAlreadyOpen = 17,    // never raised
    PkgErr_BadLFHSize = 18,            // local header sizes disagree with the central directory
    PkgErr_NotImplemented = 19,        // an option or mode that is not implemented
    PkgErr_NotValidPackage = 20,       // the file is not a package
    PkgErr_EntryNotFound = 21,         // no entry of that name
    PkgErr_BadArgument = 22,           // a caller passed an unusable argument
    PkgErr_UnsupportedOperation = 23,  // the operation is not supported on this object
    PkgErr_IllegalState = 24,          // the package is not open
    PkgErr_DirectoryExists = 25,       // a directory of that name already exists
    PkgErr_OpenWriteOnly = 26,         // reading from a stream opened for writing only
    PkgErr_DeflateFailed = 27,         // deflate reported a failure while writing
    PkgErr_NotInUpdate = 28,           // the operation needs an update in progress
    PkgErr_WriteFile = 29,             // a write did not complete
    PkgErr_ClosePackageFile = 30,      // closing the package file failed
    PkgErr_Decompress = 31,            // inflating entry data failed
    PkgErr_Compress = 32,              // deflating entry data failed
    PkgErr_OpenModeInputOnly = 33,     // never raised
    PkgErr_OpenModeInvalid = 34,       // never raised
    PkgErr_UpdateInProgress = 35,      // an update is already in progress
    PkgErr_UpdateRequiresWrite = 36,   // the package was not opened for writing
    PkgErr_UpdateNotInProgress = 37,   // no update is in progress
    PkgErr_OpenFile = 38,              // never raised
    PkgErr_OpenTempFile = 39,          // a staging file is no longer the file that was made
    PkgErr_ReadFile = 40,              // never raised
    PkgErr_Seek = 41,                  // never raised
    PkgErr_Tell = 42,                  // never raised
    PkgErr_Flush = 43,                 // never raised
    PkgErr_Truncate = 44,              // never raised
    PkgErr_ConformanceViolation = 45,  // the package would break the container conventions
    PkgErr_InvalidMimetype = 46,       // the mimetype entry is not usable
    PkgErr_MissingMimetype = 47,       // the mimetype entry is missing
    PkgErr_CreateTempFile = 48,        // a temporary file could not be created
    PkgErr_DeleteTempFile = 49,        // never raised
    PkgErr_Unknown = 50                // operating-system failure, or any code above 49
};

// kPkgErrCount is the number of codes and of entries in sErrMsg.
constexpr std::size_t kPkgErrCount = 51;

// sErrMsg holds one static NUL-terminated message per code, in code order; each text is
// "PKGLIB SAMPLE ERROR MESSAGE: " followed by the code's words.
PKGLIB_API extern const char* const sErrMsg[kPkgErrCount];

// pkgErrorMessage returns the table text of code, or that of PkgErr_Unknown for any value
// that is not 0 to 49 when taken as an unsigned number.
PKGLIB_API const char* pkgErrorMessage(PkgLib_Package_Error code) noexcept;

} // namespace pkg

#endif // PKGLIB_PKGLIBERRORS_H
