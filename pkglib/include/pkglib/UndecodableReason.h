// UndecodableReason.h: why an entry's content can only be moved as it is stored.
#pragma once

#include <pkglib/PkgExport.h>
#include <pkglib/PkgTypes.h>

#include <string>

namespace pkg {

struct PkgRecord;

// undecodableReason says why the library cannot read `file` decoded: "encrypted", or
// "compressed with deflate64 (method 9)" for a method the library has no codec for (named by
// pkgMethodName); "" when it can, also for a file with no record
// in the archive yet. Such a file is still read raw and copied intact by a save.
PKGLIB_API std::string undecodableReason(const PkgFile& file);

// undecodableReason says the same of the central record `record`, as the record view gives it.
PKGLIB_API std::string undecodableReason(const PkgRecord& record);

} // namespace pkg
