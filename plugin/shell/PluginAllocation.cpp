// The plug-in's global allocation operators. Every heap block of the plug-in comes from the
// host's basic suite; when the host refuses, or before the first message tells the plug-in
// where the host is, they return null instead of throwing (the plug-in is built with
// -fcheck-new so that new-expressions test for it). The export list keeps these definitions
// inside the plug-in, so the host's own allocator is never replaced.

#include "Suites.h"

#include <new>

namespace {

void* HostAllocate(std::size_t size) noexcept {
    void* block = nullptr;
    if (!sHXBasic || sHXBasic->AllocateBlock(size, &block) != kNoErr)
        return nullptr;
    return block;
}

void HostFree(void* block) noexcept {
    if (block && sHXBasic)
        (void)sHXBasic->FreeBlock(block);
}

} // namespace

void* operator new(std::size_t size) {
    return HostAllocate(size);
}
void* operator new[](std::size_t size) {
    return HostAllocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return HostAllocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return HostAllocate(size);
}
void operator delete(void* block) noexcept {
    HostFree(block);
}
void operator delete[](void* block) noexcept {
    HostFree(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    HostFree(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    HostFree(block);
}

// The sized forms that C++14 compilers call must reach the same host blocks.
void operator delete(void* block, std::size_t) noexcept {
    HostFree(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    HostFree(block);
}
