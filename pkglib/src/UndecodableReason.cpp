// UndecodableReason.cpp: naming what keeps an entry from being read decoded.
#include <pkglib/IPkgEntry.h>
#include <pkglib/PkgMethods.h>
#include <pkglib/PkgRecordView.h>
#include <pkglib/UndecodableReason.h>

namespace pkg {

// An empty string means no obstacle was found; encryption is tested first, so it hides an
// undecodable method.
std::string undecodableReason(const PkgFile& file) {
    if (file.isEncrypted())
        return "encrypted";
    const int method = file.getArchivedMethod();
    // A negative method gives no reason, and is tested before the cast, which would turn -1 into
    // 65535.
    if (method < 0 || pkgCanDecode(static_cast<std::uint16_t>(method), 0))
        return std::string();
    return "compressed with " + pkgMethodName(static_cast<std::uint16_t>(method)) + " (method " +
           std::to_string(method) + ")";
}

// Works from the record alone, with the same order of tests and the same wording.
std::string undecodableReason(const PkgRecord& record) {
    if (record.encrypted())
        return "encrypted";
    if (record.canDecode())
        return std::string();
    return "compressed with " + pkgMethodName(record.method) + " (method " +
           std::to_string(record.method) + ")";
}

} // namespace pkg
