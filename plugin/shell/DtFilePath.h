#ifndef ORVEX_SHELL_DTFILEPATH_H
#define ORVEX_SHELL_DTFILEPATH_H

#include "DtUnicodeString.h"
#include "sdk/DraftelMessages.h"

#include <string>

namespace dt {

// FilePath is a value wrapper of the host's path object ("DT File Path Suite"): one word, the
// host's reference, null when empty; copying asks the host for a copy. Every failing host call
// except Exists throws dt::Error and leaves the object empty.
class FilePath {
public:
    // FilePath is empty; no host call.
    FilePath() : fRef(nullptr) {}

    // FilePath makes a host path from the text `path` (entry 15); every caller passes true.
    FilePath(const UnicodeString& path, bool flag);

    // FilePath copies a host path handed over as a bare reference, such as the path of a
    // file-format message; a null reference gives an empty path.
    explicit FilePath(const DTFilePathRef& hostPath);

    // FilePath copies `other` through the host (entry 2).
    FilePath(const FilePath& other);

    // operator= replaces this path by a host copy of `other` (entry 2) and returns this object.
    FilePath& operator=(const FilePath& other);

    // ~FilePath destroys the host path (entry 1).
    ~FilePath();

    // Exists tells whether the file exists (entry 13), storing whether it is a file through
    // `isFile` when that is non-null; a failing call answers false. It never throws.
    bool Exists(bool resolveLinks, UnicodeString* longPath, bool* isFile) const;

    // GetAsHXPlatformFileSpec fills the 72-byte platform file record for this path (entry 32).
    void GetAsHXPlatformFileSpec(HXPlatformFileSpecification& spec) const;

    // Ref returns the host reference (null when empty), e.g. to put this path into a message
    // for as long as this object lives.
    DTFilePathRef Ref() const { return fRef; }

private:
    DTFilePathRef fRef;
};

// SetPathFromDtPath stores the full local path of `path` (entry 24, read back in encoding 1)
// into `out` and returns true; on a host failure `out` is unchanged and the result false.
bool SetPathFromDtPath(const FilePath& path, std::string& out);

} // namespace dt

#endif
