// PkgCRC32.h: the CRC-32 that ZIP records hold, as the library's read path computes it.
#pragma once

#include <pkglib/PkgExport.h>

#include <cstddef>
#include <cstdint>

namespace pkg {

// updateCRC32 returns the CRC-32 of the bytes whose CRC-32 is `crc` (0 for none) followed by
// the `size` bytes at `data`: the value a central record holds for the whole content, the same
// as zlib's crc32. It is computed with ISA-L, whose CRC-32 is several times faster than zlib's.
PKGLIB_API std::uint32_t updateCRC32(std::uint32_t crc, const void* data, std::size_t size);

} // namespace pkg
