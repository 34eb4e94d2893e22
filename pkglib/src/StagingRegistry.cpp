// StagingRegistry.cpp: a fixed table of the staging files alive in this process. A signal
// handler may read it at any moment, so every slot is claimed and released through an atomic
// state, and the names are plain C strings written before the slot is marked live.
#include "StagingRegistry.h"

#include <pkglib/StagingFiles.h>

#include <atomic>
#include <cstring>
#include <unistd.h>

namespace pkg {

namespace {

const int kSlots = 1024;
const std::size_t kPathMax = 1024;

enum SlotState : int { kFree = 0, kBusy = 1, kLive = 2 };

struct Slot {
    std::atomic<int> state{kFree};
    char path[kPathMax];
};
static_assert(std::atomic<int>::is_always_lock_free, "the handler reads slot states");

Slot sSlots[kSlots];

} // namespace

void noteStagingFile(const char* path) noexcept {
    const std::size_t length = std::strlen(path);
    if (length >= kPathMax)
        return;
    for (Slot& slot : sSlots) {
        int expected = kFree;
        if (slot.state.compare_exchange_strong(expected, kBusy)) {
            std::memcpy(slot.path, path, length + 1);
            slot.state.store(kLive);
            return;
        }
    }
}

void forgetStagingFile(const char* path) noexcept {
    for (Slot& slot : sSlots) {
        int expected = kLive;
        if (slot.state.load() == kLive && std::strcmp(slot.path, path) == 0 &&
            slot.state.compare_exchange_strong(expected, kFree))
            return;
    }
}

void removeStagingFiles() noexcept {
    for (Slot& slot : sSlots)
        if (slot.state.load() == kLive)
            ::unlink(slot.path);
}

} // namespace pkg
