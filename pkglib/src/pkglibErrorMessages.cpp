// pkglibErrorMessages.cpp: the message table of the package library's error codes.
#include <pkglib/PkgLibErrors.h>

namespace pkg {

// Adjacent string literals are joined at compile time, so PKGLIB_MSG("NONE") becomes the single
// literal "PKGLIB SAMPLE ERROR MESSAGE: NONE". The argument must therefore be a literal itself; a
// variable would not compile.
#define PKGLIB_MSG(words) "PKGLIB SAMPLE ERROR MESSAGE: " words

// The position in this list is the error code, and nothing else ties a text to its code. A line
// inserted or removed in the middle shifts every later message to the wrong code, so the order
// must follow the enumeration's values. The compiler rejects more texts than kPkgErrCount, but
// with fewer it silently leaves null pointers at the end.
const char* const sErrMsg[kPkgErrCount] = {
    PKGLIB_MSG("NONE"),                               // 0
    PKGLIB_MSG("Out of Memory"),                      // 1
    PKGLIB_MSG("Couldn't read all bytes of CDH"),     // 2
    PKGLIB_MSG("Bad CDH signature"),                  // 3
    PKGLIB_MSG("Could not read file name"),           // 4
    PKGLIB_MSG("Could not read extra field"),         // 5
    PKGLIB_MSG("Could not read file comment"),        // 6
    PKGLIB_MSG("file size too big"),                  // 7
    PKGLIB_MSG("Bad LFH signature"),                  // 8
    PKGLIB_MSG("Too many CD entries"),                // 9
    PKGLIB_MSG("Could not read ECD"),                 // 10
    PKGLIB_MSG("Could not find ECD"),                 // 11
    PKGLIB_MSG("Could not read Zip64 ECDL"),          // 12
    PKGLIB_MSG("Bad Zip64 ECDL signature"),           // 13
    PKGLIB_MSG("Could not read Zip64 ECD"),           // 14
    PKGLIB_MSG("Bad Zip64 ECD signature"),            // 15
    PKGLIB_MSG("Detected a Split Zip file"),          // 16
    PKGLIB_MSG("Package already open"),               // 17
    PKGLIB_MSG("Bad LFH size value"),                 // 18
    PKGLIB_MSG("NOT Implemented"),                    // 19
    PKGLIB_MSG("Not a Valid Package file"),           // 20
    PKGLIB_MSG("Package Entry not found"),            // 21
    PKGLIB_MSG("Client Error Bad Argument"),          // 22
    PKGLIB_MSG("Client Error Unsupported Operation"), // 23
    PKGLIB_MSG("Package in Illegal State"),           // 24
    PKGLIB_MSG("Directory Already Exists"),           // 25
    PKGLIB_MSG("Package Open Write-Only"),            // 26
    PKGLIB_MSG("Write DEFLATE Operation FAILED"),     // 27
    PKGLIB_MSG("Package not in update"),              // 28
    PKGLIB_MSG("Error Writing File"),                 // 29
    PKGLIB_MSG("Error Closing Package File"),         // 30
    PKGLIB_MSG("Error Decompressing File"),           // 31
    PKGLIB_MSG("Error Compressing File"),             // 32
    PKGLIB_MSG("Open mode is input only"),            // 33
    PKGLIB_MSG("Open mode is invalid"),               // 34
    PKGLIB_MSG("Update already in progress"),         // 35
    PKGLIB_MSG("Update requires write"),              // 36
    PKGLIB_MSG("Update not in progress"),             // 37
    PKGLIB_MSG("Error Opening File"),                 // 38
    PKGLIB_MSG("Error Opening Temp File"),            // 39
    PKGLIB_MSG("Error Reading File"),                 // 40
    PKGLIB_MSG("Error Seeking"),                      // 41
    PKGLIB_MSG("Error Telling"),                      // 42
    PKGLIB_MSG("Error Flushing"),                     // 43
    PKGLIB_MSG("Error Truncating"),                   // 44
    PKGLIB_MSG("Conformance Violation"),              // 45
    PKGLIB_MSG("Invalid mimetype file"),              // 46
    PKGLIB_MSG("Missing mimetype file"),              // 47
    PKGLIB_MSG("Error Creating Temp File"),           // 48
    PKGLIB_MSG("Error Deleting Temp File"),           // 49
    PKGLIB_MSG("UNKNOWN Error Code"),                 // 50
};

#undef PKGLIB_MSG

// The result points to a string literal, so it stays valid for the whole run and the caller must
// not free it. Nothing is allocated or thrown, which lets this be called while another failure is
// being handled.
const char* pkgErrorMessage(PkgLib_Package_Error code) noexcept {
    // Codes are compared unsigned so that negative values also fall to the unknown text.
    const unsigned value = static_cast<unsigned>(code);
    // The bound is the last specific code, not the table's size, so a code added after
    // PkgErr_DeleteTempFile gets the unknown text until this bound moves too. By the table's
    // numbering, 49 still selects its own message, while 50, 51 and -1 (4294967295 as a 32-bit
    // unsigned) all give "UNKNOWN Error Code".
    return value <= static_cast<unsigned>(PkgErr_DeleteTempFile) ? sErrMsg[value]
                                                                 : sErrMsg[PkgErr_Unknown];
}

} // namespace pkg
