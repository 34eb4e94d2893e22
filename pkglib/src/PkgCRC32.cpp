// PkgCRC32.cpp: the read path's CRC-32, through ISA-L.
#include <pkglib/PkgCRC32.h>

#include <isa-l/crc.h>

namespace pkg {

std::uint32_t updateCRC32(std::uint32_t crc, const void* data, std::size_t size) {
    return crc32_gzip_refl(crc, static_cast<const unsigned char*>(data), size);
}

} // namespace pkg
