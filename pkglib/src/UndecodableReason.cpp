// UndecodableReason.cpp: naming what keeps an entry from being read decoded.
#include <pkglib/IPkgEntry.h>
#include <pkglib/PkgRecordView.h>
#include <pkglib/UndecodableReason.h>

namespace pkg {

namespace {

// methodName names an archived compression method: "bzip2", "lzma", "zstd", ... or "method-N".
std::string methodName(int method) {
    switch (method) {
    case 9:
        return "deflate64";
    case 12:
        return "bzip2";
    case 14:
        return "lzma";
    case 93:
        return "zstd";
    case 95:
        return "xz";
    default:
        return "method-" + std::to_string(method);
    }
}

} // namespace

std::string undecodableReason(const PkgFile& file) {
    if (file.isEncrypted())
        return "encrypted";
    const int method = file.getArchivedMethod();
    if (method == 0 || method == 8 || method < 0)
        return std::string();
    return "compressed with " + methodName(method) + " (method " + std::to_string(method) + ")";
}

std::string undecodableReason(const PkgRecord& record) {
    if (record.encrypted())
        return "encrypted";
    if (record.method == 0 || record.method == 8)
        return std::string();
    return "compressed with " + methodName(record.method) + " (method " +
           std::to_string(record.method) + ")";
}

} // namespace pkg
