// RecordNameIndex: finding the first record of a name among a directory's records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace pkg {
namespace zip {

// RecordNameIndex finds the first of `count` positions whose name is a given one, the names
// being read where the records hold them (nameAt(i) gives position i's name as a
// std::string_view). It is one open-addressing table of positions, about eight bytes a
// record, with no node or copy of a name per record; a lookup compares names only where the
// table points.
class RecordNameIndex {
public:
    // kNone is what find returns for a name no position has.
    static constexpr std::size_t kNone = ~std::size_t(0);

    // build indexes positions 0 to count - 1 (fewer than 2^32), keeping the first position
    // of each name, as a scan in order finds it.
    template <class NameAt>
    void build(std::size_t count, NameAt nameAt) {
        std::size_t size = 16;
        while (size < 2 * count)
            size *= 2;
        fSlots.assign(size, 0);
        fMask = size - 1;
        fCount = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::string_view name = nameAt(i);
            std::size_t at = std::hash<std::string_view>()(name) & fMask;
            for (; fSlots[at] != 0; at = (at + 1) & fMask)
                if (nameAt(fSlots[at] - 1) == name)
                    break;
            if (fSlots[at] == 0) {
                fSlots[at] = static_cast<std::uint32_t>(i + 1);
                ++fCount;
            }
        }
    }

    // add indexes position `pos`, above every position indexed, under `name` unless a
    // position of that name is indexed already: an index that grows with its records, kept at
    // most half full.
    template <class NameAt>
    void add(std::string_view name, std::size_t pos, NameAt nameAt) {
        if (2 * (fCount + 1) > fSlots.size()) {
            std::vector<std::uint32_t> old;
            old.swap(fSlots);
            fSlots.assign(old.empty() ? 16 : 2 * old.size(), 0);
            fMask = fSlots.size() - 1;
            fCount = 0;
            // Every name held is different, so each takes the first free slot of its probe.
            for (std::uint32_t slot : old) {
                if (slot == 0)
                    continue;
                std::size_t at = std::hash<std::string_view>()(nameAt(slot - 1)) & fMask;
                while (fSlots[at] != 0)
                    at = (at + 1) & fMask;
                fSlots[at] = slot;
                ++fCount;
            }
        }
        std::size_t at = std::hash<std::string_view>()(name) & fMask;
        for (; fSlots[at] != 0; at = (at + 1) & fMask)
            if (nameAt(fSlots[at] - 1) == name)
                return;
        fSlots[at] = static_cast<std::uint32_t>(pos + 1);
        ++fCount;
    }

    // find returns the first position whose name is `name`, or kNone.
    template <class NameAt>
    std::size_t find(std::string_view name, NameAt nameAt) const {
        if (fSlots.empty())
            return kNone;
        for (std::size_t at = std::hash<std::string_view>()(name) & fMask; fSlots[at] != 0;
             at = (at + 1) & fMask)
            if (nameAt(fSlots[at] - 1) == name)
                return fSlots[at] - 1;
        return kNone;
    }

    // clear empties the index and gives its memory back.
    void clear() {
        std::vector<std::uint32_t>().swap(fSlots);
        fMask = 0;
        fCount = 0;
    }

private:
    std::vector<std::uint32_t> fSlots; // a position + 1 per used slot, 0 where none
    std::size_t fMask = 0;
    std::size_t fCount = 0; // positions indexed
};

} // namespace zip
} // namespace pkg
