// StagingRegistry.cpp: the table of the staging files alive in this process. A signal handler
// may read it at any moment, so every slot is claimed and released through an atomic state, the
// names are plain C strings written before the slot is marked live, and the table grows by
// whole blocks that are linked in atomically and never freed: the handler sees every file that
// was noted, however many there are.
#include "StagingRegistry.h"

#include <pkglib/StagingFiles.h>

#include <atomic>
#include <cstring>
#include <new>
#include <unistd.h>

namespace pkg {

namespace {

const int kSlotsPerBlock = 256;

enum SlotState : int { kFree = 0, kBusy = 1, kLive = 2 };

struct Slot {
    std::atomic<int> state{kFree};
    char path[kStagingPathMax];
};
static_assert(std::atomic<int>::is_always_lock_free, "the handler reads slot states");

struct Block {
    Slot slots[kSlotsPerBlock];
    std::atomic<Block*> next{nullptr};
};
static_assert(std::atomic<Block*>::is_always_lock_free, "the handler follows the blocks");

// The first block is static, so that a process staging a few files never allocates for it.
Block sFirst;

// claimIn claims a free slot of `block` for `path`; false when every slot is taken.
bool claimIn(Block& block, const char* path, std::size_t length) noexcept {
    for (Slot& slot : block.slots) {
        int expected = kFree;
        if (slot.state.load() == kFree && slot.state.compare_exchange_strong(expected, kBusy)) {
            std::memcpy(slot.path, path, length + 1);
            slot.state.store(kLive);
            return true;
        }
    }
    return false;
}

} // namespace

bool noteStagingFile(const char* path) noexcept {
    const std::size_t length = std::strlen(path);
    if (length >= kStagingPathMax)
        return false;
    for (Block* block = &sFirst;;) {
        if (claimIn(*block, path, length))
            return true;
        Block* next = block->next.load();
        if (next == nullptr) {
            // Every block is full: link in another. Another thread may have been quicker.
            Block* grown = new (std::nothrow) Block;
            if (grown == nullptr)
                return false;
            if (block->next.compare_exchange_strong(next, grown))
                next = grown;
            else
                delete grown;
        }
        block = next;
    }
}

void forgetStagingFile(const char* path) noexcept {
    for (Block* block = &sFirst; block != nullptr; block = block->next.load())
        for (Slot& slot : block->slots) {
            int expected = kLive;
            if (slot.state.load() == kLive && std::strcmp(slot.path, path) == 0 &&
                slot.state.compare_exchange_strong(expected, kFree))
                return;
        }
}

void removeStagingFiles() noexcept {
    for (Block* block = &sFirst; block != nullptr; block = block->next.load())
        for (Slot& slot : block->slots)
            if (slot.state.load() == kLive)
                ::unlink(slot.path);
}

} // namespace pkg
