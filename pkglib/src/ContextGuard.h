// ContextGuard.h: the conveniences' failures, told with the package and the entry they hit.
#pragma once

#include <pkglib/PkgContextException.h>
#include <pkglib/PkgTypes.h>

#include <string>

namespace pkg {

// packagePathOf returns the name of `package`'s file, or "" when the package is not open.
inline std::string packagePathOf(const PkgPackage& package) {
    try {
        return package.getName();
    } catch (const PkgException&) {
        return std::string();
    }
}

// withContext returns step(); a PkgException it throws goes on as a PkgContextException naming
// `packagePath` and `entryName` (one that already is passes unchanged).
template <class Step>
auto withContext(const std::string& packagePath, const std::string& entryName, Step&& step)
    -> decltype(step()) {
    try {
        return step();
    } catch (const PkgContextException&) {
        throw;
    } catch (const PkgException& e) {
        throw PkgContextException(e, packagePath, entryName);
    }
}

} // namespace pkg
