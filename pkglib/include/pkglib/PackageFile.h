// PackageFile.h: opening and saving package files by name, with failures that name the file.
#pragma once

#include <pkglib/IXMLParser.h>
#include <pkglib/PkgExport.h>
#include <pkglib/PkgTypes.h>

#include <ios>
#include <string>

namespace pkg {

// openPackage opens the package file `path` through the factory with the default file system
// and no policies; `parser` reads its properties document (none: it is not read). A failure is
// a PkgContextException naming `path`.
PKGLIB_API PkgPackagePtr openPackage(const std::string& path,
                                     std::ios_base::openmode mode = std::ios_base::in |
                                                                    std::ios_base::binary,
                                     IXMLParser* parser = nullptr);

// saveAs writes `package` with every change into the new file `path`, replacing what is
// there, and makes it the package file (IPackage::saveAs). A failure is a
// PkgContextException naming `path`; the file the package was read from is left as it was.
PKGLIB_API void saveAs(PkgPackage& package, const std::string& path);

} // namespace pkg
