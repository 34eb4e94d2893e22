/*
 * Wraps host path objects: the constructors have the host create or copy a reference, the
 * destructor gives it back, and the queries pass it to the path suite. Most failures leave as
 * dt::Error through check, while SetPathFromDtPath turns them into a false result.
 */
#include "DtFilePath.h"

#include "DtError.h"
#include "Suites.h"

#include <utility>

namespace dt {

FilePath::FilePath(const UnicodeString& path, bool flag) : fRef(nullptr) {
    DTUnicodeStringRef text = path.Ref();
    // The host writes to a local, so fRef is set only after check has passed; a constructor that
    // throws never reaches the destructor.
    DTFilePathRef made = nullptr;
    check(sDTFilePath->Create(&text, flag, &made));
    fRef = made;
}

FilePath::FilePath(const DTFilePathRef& hostPath) : fRef(nullptr) {
    if (hostPath) {
        DTFilePathRef made = nullptr;
        check(sDTFilePath->Copy(&hostPath, &made));
        fRef = made;
    }
}

FilePath::FilePath(const FilePath& other) : fRef(nullptr) {
    DTFilePathRef made = nullptr;
    check(sDTFilePath->Copy(&other.fRef, &made));
    fRef = made;
}

FilePath& FilePath::operator=(const FilePath& other) {
    check(sDTFilePath->Copy(&other.fRef, &fRef));
    return *this;
}

FilePath::~FilePath() {
    // Without the suite there is nothing to call through; the result is dropped because a
    // destructor must not throw.
    if (fRef && sDTFilePath)
        (void)sDTFilePath->Destroy(&fRef);
}

bool FilePath::Exists(bool resolveLinks, UnicodeString* longPath, bool* isFile) const {
    DTBoolean file = false;
    // A null longPath asks for no text; otherwise RefOut needs the caller's string to be empty.
    DTBoolean exists =
        sDTFilePath->Exists(&fRef, resolveLinks, longPath ? longPath->RefOut() : nullptr, &file);
    if (isFile)
        *isFile = file != 0;
    return exists != 0;
}

void FilePath::GetAsHXPlatformFileSpec(HXPlatformFileSpecification& spec) const {
    check(sDTFilePath->GetAsHXPlatformFileSpec(&fRef, &spec));
}

bool SetPathFromDtPath(const FilePath& path, std::string& out) {
    try {
        UnicodeString full;
        DTFilePathRef ref = path.Ref();
        // Failure has two routes: this code is tested directly, while getInStdString throws. `out`
        // is assigned only after both have succeeded.
        if (sDTFilePath->GetFullPath(&ref, false, full.RefOut()) != kNoErr)
            return false;
        out = full.getInStdString(kDTUTF8Encoding);
        return true;
    } catch (const Error&) {
        return false;
    }
}

} // namespace dt
