// ZpNameTable: positions of records found by name, four bytes a slot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace pkg {
namespace zip {

// ZpNameTable maps names to the position that holds each, for a list of records that
// keeps the names itself: a slot holds a position alone, and a lookup compares the names of
// the positions it meets through the list, so that a table of a million names costs a few
// megabytes and no copy of any name. Open addressing with linear probing, at most half full.
class ZpNameTable {
public:
    // kNone is what find returns for a name no position holds.
    static constexpr std::size_t kNone = ~std::size_t(0);

    // clear forgets every position.
    void clear() {
        std::vector<std::uint32_t>().swap(fSlots);
        fCount = 0;
    }
    // empty is true while no position is held.
    bool empty() const { return fCount == 0; }

    // add records `pos` under `name` (`nameAt(p)` gives the name at position p) unless a
    // position holds that name already.
    template <class NameAt>
    void add(std::string_view name, std::size_t pos, const NameAt& nameAt) {
        if ((fCount + 1) * 2 > fSlots.size())
            grow(nameAt);
        insert(name, pos, nameAt);
    }

    // find returns the position named `name`, or kNone.
    template <class NameAt>
    std::size_t find(std::string_view name, const NameAt& nameAt) const {
        if (fSlots.empty())
            return kNone;
        const std::size_t mask = fSlots.size() - 1;
        for (std::size_t at = hash(name) & mask;; at = (at + 1) & mask) {
            const std::uint32_t slot = fSlots[at];
            if (slot == 0)
                return kNone;
            if (nameAt(slot - 1) == name)
                return slot - 1;
        }
    }

private:
    static std::size_t hash(std::string_view name) { return std::hash<std::string_view>()(name); }

    template <class NameAt>
    void insert(std::string_view name, std::size_t pos, const NameAt& nameAt) {
        const std::size_t mask = fSlots.size() - 1;
        for (std::size_t at = hash(name) & mask;; at = (at + 1) & mask) {
            const std::uint32_t slot = fSlots[at];
            if (slot == 0) {
                fSlots[at] = static_cast<std::uint32_t>(pos + 1);
                ++fCount;
                return;
            }
            if (nameAt(slot - 1) == name)
                return;
        }
    }

    template <class NameAt>
    void grow(const NameAt& nameAt) {
        std::vector<std::uint32_t> old;
        old.swap(fSlots);
        fSlots.assign(old.empty() ? 64 : old.size() * 2, 0);
        fCount = 0;
        // Every name held is different, so each goes into the first free slot of its probe.
        for (std::uint32_t slot : old)
            if (slot != 0)
                insert(nameAt(slot - 1), slot - 1, nameAt);
    }

    std::vector<std::uint32_t> fSlots; // position + 1, or 0 for a free slot
    std::size_t fCount = 0;
};

} // namespace zip
} // namespace pkg
