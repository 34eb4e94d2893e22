// ExtractRepeats: the records of a plan whose name, or whose path, an earlier record has already.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace pkg {
namespace zip {

// FirstOfKey finds the entries of a plan whose key (a name, or the path it is written to) an
// earlier entry has: "a.txt" twice, or "big.bin" and "./big.bin". The first of them is the one
// extracted, as the first record of one name is the entry the package's lookup and `cat` give;
// without it two jobs would write one file, the last (or, with threads, whichever came last)
// winning. It keeps no key: a slot is an entry's index and part of its key's hash (8 bytes, at
// least twice as many slots as entries), and a key is compared by asking the caller for the
// earlier entry's, so that a million entries cost 16 MB and not their names again.
class FirstOfKey {
public:
    // SameKey tells whether the entry of index `other` has the key being looked up.
    typedef std::function<bool(std::uint32_t other)> SameKey;

    // FirstOfKey makes room for the keys of `entries` entries; no more may be counted.
    explicit FirstOfKey(std::size_t entries) {
        std::size_t slots = 16;
        while (slots < 2 * entries)
            slots *= 2;
        fSlots.assign(slots, Slot{0, 0});
    }

    // isFirst is true when no entry counted so far has `key` (as `same` judges), and then
    // counts `key` as that of the entry `index`.
    bool isFirst(std::string_view key, std::uint32_t index, const SameKey& same) {
        const std::size_t hash = std::hash<std::string_view>()(key);
        const std::uint32_t tag = static_cast<std::uint32_t>(hash >> 32) | 1; // never 0: free
        const std::size_t mask = fSlots.size() - 1;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            Slot& slot = fSlots[at];
            if (slot.fTag == 0) {
                slot = Slot{tag, index};
                return true;
            }
            if (slot.fTag == tag && same(slot.fIndex))
                return false;
        }
    }

private:
    struct Slot {
        std::uint32_t fTag; // 0: free
        std::uint32_t fIndex;
    };

    std::vector<Slot> fSlots;
};

} // namespace zip
} // namespace pkg
