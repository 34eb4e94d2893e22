#include "CapsiPool.h"

#include <cstdlib>
#include <cstring>
#include <new>

CapsiPool::~CapsiPool() {
    for (void* block : blocks)
        std::free(block);
}

void* CapsiPool::malloc(size_t size) {
    // A zero-sized request still gets a real block so that a null result always means
    // exhausted memory.
    void* block = std::malloc(size ? size : 1);
    if (!block)
        return nullptr;
    try {
        blocks.push_back(block);
    } catch (const std::bad_alloc&) {
        std::free(block);
        return nullptr;
    }
    return block;
}

char* CapsiPool::copyString(const char* text, size_t length) {
    char* copy = static_cast<char*>(malloc(length + 1));
    if (!copy)
        return nullptr;
    if (length)
        std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}
