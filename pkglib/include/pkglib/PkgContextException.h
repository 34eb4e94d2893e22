// PkgContextException.h: a package failure together with the package and the entry it hit.
#pragma once

#include <pkglib/PackageException.h>
#include <pkglib/PkgErrorText.h>
#include <pkglib/PkgExport.h>

#include <string>

namespace pkg {

// PkgContextException is what the conveniences of this library throw (openPackage, saveAs,
// readEntry, writeEntry and their kin), and what entry streams throw where the table's text
// would not say what is wrong (content that does not match its record, an entry that can
// only be read raw): a PkgException with the library's code and a message, and beside them
// the package file and the entry that the failed step worked on. Handlers written for
// PkgException catch it as well.
class PKGLIB_API PkgContextException : public PkgException {
public:
    // PkgContextException keeps the code and message of `cause`; `entryName` may be empty.
    PkgContextException(const PkgException& cause, const std::string& packagePath,
                        const std::string& entryName)
        : PkgContextException(cause.getErrorCode(), cause.what(), packagePath, entryName) {}

    // PkgContextException with a code and a message of its own.
    PkgContextException(PkgLib_Package_Error code, const std::string& message,
                        const std::string& packagePath, const std::string& entryName)
        : PkgException(code), fMessage(message), fPackagePath(packagePath), fEntryName(entryName),
          fWhat(packagePath + ": " + (entryName.empty() ? "" : entryName + ": ") +
                errorText(message.c_str())) {}

    // what returns "PACKAGE: ENTRY: MESSAGE" ("PACKAGE: MESSAGE" without an entry), the message
    // without the library's common prefix.
    const char* what() const noexcept override { return fWhat.c_str(); }
    // message returns the library's message as it stands (its table text, or the operating
    // system's text).
    const std::string& message() const noexcept { return fMessage; }
    // packagePath returns the package file, as the caller named it.
    const std::string& packagePath() const noexcept { return fPackagePath; }
    // entryName returns the entry worked on, or "" when the failure concerns the package.
    const std::string& entryName() const noexcept { return fEntryName; }

private:
    std::string fMessage;
    std::string fPackagePath;
    std::string fEntryName;
    std::string fWhat;
};

// errorTextWithoutContext returns errorText(error) without the package and entry that a
// PkgContextException puts in front: for a caller that names them itself.
inline std::string errorTextWithoutContext(const std::exception& error) {
    if (const auto* context = dynamic_cast<const PkgContextException*>(&error))
        return errorText(context->message().c_str());
    return errorText(error);
}

} // namespace pkg
