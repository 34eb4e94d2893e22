// PackageFile.cpp: opening and saving package files by name.
#include "ContextGuard.h"

#include <pkglib/PackageFile.h>

namespace pkg {

// Opens and saves packages by file name, running each call inside withContext with the path and an
// empty entry name, as no single entry is concerned; saving requests truncating, binary output.
PkgPackagePtr openPackage(const std::string& path, std::ios_base::openmode mode,
                          IXMLParser* parser) {
    return withContext(path, std::string(), [&] {
        return PkgFactory::getInstance()->openPackage(path, mode, nullptr, nullptr, parser);
    });
}

void saveAs(PkgPackage& package, const std::string& path) {
    withContext(path, std::string(), [&] {
        package.saveAs(path, std::ios_base::out | std::ios_base::trunc | std::ios_base::binary);
    });
}

} // namespace pkg
