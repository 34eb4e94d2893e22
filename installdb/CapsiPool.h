// CapsiPool.h: the owner of every result buffer a data store hands out.
#pragma once

#include <cstddef>
#include <vector>

// CapsiPool keeps every block it allocated until it is destroyed; blocks are never freed one
// by one, so every string and list a query hands out stays valid for the life of the store.
class CapsiPool {
public:
    CapsiPool() = default;
    CapsiPool(const CapsiPool&) = delete;
    CapsiPool& operator=(const CapsiPool&) = delete;

    // ~CapsiPool frees every block in `blocks`.
    ~CapsiPool();

    // malloc returns a new block of `size` bytes from the C allocator, recorded in `blocks`,
    // or null when memory is exhausted (nothing is recorded then).
    void* malloc(size_t size);

    // copyString returns a pool copy of the `length` bytes at `text` followed by a zero byte,
    // or null when memory is exhausted.
    char* copyString(const char* text, size_t length);

    std::vector<void*> blocks;
};
