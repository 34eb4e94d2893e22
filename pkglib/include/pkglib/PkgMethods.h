// PkgMethods.h: the ZIP compression methods the library knows, and what it can read decoded.
#pragma once

#include <pkglib/PkgExport.h>

#include <cstdint>
#include <string>

namespace pkg {

// PkgMethod holds the values of the ZIP method field that the library names or decodes.
enum PkgMethod : std::uint16_t {
    PkgMethod_Stored = 0,
    PkgMethod_Deflated = 8,
    PkgMethod_Deflate64 = 9,
    PkgMethod_Bzip2 = 12,
    PkgMethod_LZMA = 14,
    PkgMethod_Zstd = 93,
    PkgMethod_Xz = 95,
};

// pkgMethodName names method `method` in lower case, as pkgtool list shows it: "stored",
// "deflated", "bzip2", "lzma", "zstd", "xz", ..., or "method-N" for a method it does not know.
PKGLIB_API std::string pkgMethodName(std::uint16_t method);

// pkgMethodListName names `method` as unzip -v does: "Stored", "Defl:N", "BZip2", "LZMA", ...,
// or "Unk:NNN".
PKGLIB_API std::string pkgMethodListName(std::uint16_t method);

// pkgCanDecode is true when the library reads data of `method` with general purpose `flags`
// decoded: not encrypted, and stored or compressed with a method it has a codec for.
PKGLIB_API bool pkgCanDecode(std::uint16_t method, std::uint16_t flags);

} // namespace pkg
