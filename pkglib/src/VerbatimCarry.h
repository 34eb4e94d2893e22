// VerbatimCarry: copying the entries an update leaves untouched into its new file as they stand.
#pragma once

#include <pkglib/IPkgFSFile.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace pkg {
namespace zip {

class ZpRecordStore;

// VerbatimCarry copies the entries of a package file that an update into a new file keeps
// unchanged: where writing an entry anew would give back exactly the bytes its local header,
// data and central record have (no ZIP64 field, Mac block, data descriptor or header that the
// writer would rebuild differently), the entry's bytes are copied as they stand and its record
// stays in the directory's store, to be written with its new offset. The package file is read
// ahead in large blocks, and an entry goes into the output in one write, so a package of many
// small entries costs neither an object nor a read per entry. Whatever it does not carry is
// left to the entry's own write.
class VerbatimCarry {
public:
    // kNotCarried is what carry returns for an entry it leaves to its own write.
    static constexpr std::uint64_t kNotCarried = ~std::uint64_t(0);

    // VerbatimCarry reads from `source`, the package file, and appends to `output`, the
    // update's seekable new file, at its end; neither is owned.
    VerbatimCarry(IPkgFSFileCommon& source, IPkgFSFileCommon& output);

    // carry copies the entry of record `index` of `store`, whose local header starts at
    // `localOffset` of the source, to the output's end and returns where it starts there; it
    // returns kNotCarried, having written nothing, when the entry's own write would change any
    // of its bytes or its data is not all in the source. A failing write throws as the
    // output's write does.
    std::uint64_t carry(const ZpRecordStore& store, std::size_t index, std::uint64_t localOffset);

    // followOutput takes the output's end again after something else wrote into it.
    void followOutput();

    // recordRebuiltAsItStands is true when writing record `index` of `store` through its
    // object, with no header property set since it was read, would give back its bytes as
    // they stand: a name without NUL, no value saturated for ZIP64, and an extra field whose
    // blocks the writer keeps (no ZIP64 or Mac block, each filling the room it declares).
    static bool recordRebuiltAsItStands(const ZpRecordStore& store, std::size_t index);

private:
    // window makes the n source bytes from `at` available in fWindow, reading ahead, and
    // returns them, or null when the source holds fewer.
    const std::uint8_t* window(std::uint64_t at, std::size_t n);
    void put(const std::uint8_t* bytes, std::size_t n);

    IPkgFSFileCommon& fSource;
    IPkgFSFileCommon& fOutput;
    std::uint64_t fSourceLength;
    std::uint64_t fOutputEnd;
    std::vector<std::uint8_t> fWindow;
    std::uint64_t fWindowAt = 0; // source offset of fWindow's first byte
    std::size_t fWindowUsed = 0; // bytes of fWindow read
};

// sharedNames returns, for each of `count` positions, whether another position may hold the
// same name (nameAt(i) gives position i's name as a std::string_view): names of the same hash
// count as shared, so that a false answer is certain.
template <class NameAt>
std::vector<bool> sharedNames(std::size_t count, NameAt nameAt) {
    std::vector<std::size_t> hashes(count);
    for (std::size_t i = 0; i < count; ++i)
        hashes[i] = std::hash<std::string_view>()(nameAt(i));
    // The hashes that occur more than once are few, mostly none: only those are looked up.
    std::vector<std::size_t> sorted(hashes);
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::size_t> repeated;
    for (std::size_t i = 1; i < sorted.size(); ++i)
        if (sorted[i] == sorted[i - 1] && (repeated.empty() || repeated.back() != sorted[i]))
            repeated.push_back(sorted[i]);
    std::vector<std::size_t>().swap(sorted);
    std::vector<bool> shared(count);
    if (!repeated.empty())
        for (std::size_t i = 0; i < count; ++i)
            shared[i] = std::binary_search(repeated.begin(), repeated.end(), hashes[i]);
    return shared;
}

} // namespace zip
} // namespace pkg
