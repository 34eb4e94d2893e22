// ZlibMemory: the memory zlib's streams get, for inflating and deflating alike.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <new>

namespace pkg {
namespace zip {

// zlibAlloc gives zlib its memory from the global allocation operator without throwing (in
// the plug-in the heap is the host's, which answers with null); null makes zlib report a
// memory error.
inline voidpf zlibAlloc(voidpf, uInt items, uInt size) {
    if (size != 0 && items > static_cast<std::size_t>(-1) / size)
        return nullptr;
    return ::operator new(static_cast<std::size_t>(items) * size, std::nothrow);
}

// zlibFree returns memory zlibAlloc gave.
inline void zlibFree(voidpf, voidpf address) {
    ::operator delete(address);
}

} // namespace zip
} // namespace pkg
