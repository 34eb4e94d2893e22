// PackageException.h: the two exception classes through which the package library reports
// every failure.
#ifndef PKGLIB_PACKAGEEXCEPTION_H
#define PKGLIB_PACKAGEEXCEPTION_H

#include <pkglib/PkgExport.h>
#include <pkglib/PkgLibErrors.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <string>

namespace pkg {

// PackageException carries a PkgLib_Package_Error code and a message. StringT is the string
// type of the library's application context. Callers catch it by reference; it also catches
// PackageIOException.
template <class StringT>
class PKGLIB_API PackageException : public std::exception {
public:
    // PackageException stores code as given (not clamped); the message is the table text of
    // code when code is 0 to 49, otherwise the "UNKNOWN Error Code" text. detail stays empty.
    explicit PackageException(PkgLib_Package_Error code)
        : fMessage(pkgErrorMessage(code)), fDetail(), fCode(code) {}

    ~PackageException() override = default;

    // what returns the message when it is set, otherwise the characters of the detail.
    const char* what() const noexcept override {
        return fMessage != nullptr ? fMessage : fDetail.c_str();
    }

    // getErrorCode returns the code exactly as it was given to the constructor.
    virtual PkgLib_Package_Error getErrorCode() const noexcept { return fCode; }

protected:
    // PackageException with an explicit message pointer; used for operating-system texts.
    PackageException(const char* message, PkgLib_Package_Error code)
        : fMessage(message), fDetail(), fCode(code) {}

private:
    const char* fMessage; // static text, not owned
    StringT fDetail;      // owned; left empty by this library
    PkgLib_Package_Error fCode;
};

// PkgOSFailure selects the PackageIOException constructor that reports an operating-system
// failure from errno.
struct PkgOSFailure {};

// PackageIOException marks failures of reading or writing the package file or its temporary
// files. It adds no fields.
template <class StringT>
class PKGLIB_API PackageIOException : public PackageException<StringT> {
public:
    // PackageIOException from a code: as PackageException.
    explicit PackageIOException(PkgLib_Package_Error code) : PackageException<StringT>(code) {}

    // PackageIOException from the current errno: the message is strerror's text for it (no
    // prefix) and the code is PkgErr_Unknown.
    explicit PackageIOException(PkgOSFailure) : PackageIOException(PkgOSFailure(), errno) {}

    // PackageIOException from the given errno value, as above.
    PackageIOException(PkgOSFailure, int errnum)
        : PackageException<StringT>(std::strerror(errnum), PkgErr_Unknown) {}
};

// PkgException and PkgIOException are the instantiations over the library's UTF-8 narrow
// string, the one string type the application context uses.
using PkgException = PackageException<std::string>;
using PkgIOException = PackageIOException<std::string>;

} // namespace pkg

#endif // PKGLIB_PACKAGEEXCEPTION_H
