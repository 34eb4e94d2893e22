// EntryContent.h: an entry's content read or written whole.
#pragma once

#include <pkglib/PkgExport.h>
#include <pkglib/PkgTypes.h>

#include <cstddef>
#include <string>
#include <vector>

namespace pkg {

// readEntry returns the whole content of the file entry `name` of `package`. Content the
// package file holds is checked against its CRC-32: a mismatch fails with
// PkgErr_Decompress and a message that says so. An entry that can only be read raw fails with
// PkgErr_UnsupportedOperation and the reason (undecodableReason). Every failure is a
// PkgContextException naming the package and the entry.
PKGLIB_API std::string readEntry(PkgPackage& package, const std::string& name);

// readEntryBytes is readEntry into a vector of bytes.
PKGLIB_API std::vector<unsigned char> readEntryBytes(PkgPackage& package, const std::string& name);

// writeEntry makes `content` the content of the file entry `name` of `package`, creating the
// entry when there is none. Outside an update the change reaches the file with the next
// commit or saveAs. Failures are PkgContextExceptions naming the package and the entry.
PKGLIB_API void writeEntry(PkgPackage& package, const std::string& name, const void* content,
                           std::size_t size);

// writeEntry with the content in a string.
PKGLIB_API void writeEntry(PkgPackage& package, const std::string& name,
                           const std::string& content);

} // namespace pkg
