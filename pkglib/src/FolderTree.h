// FolderTree: every folder an extraction's paths imply, each once, in little memory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pkg {
namespace zip {

// FolderTree holds folder paths below an extraction's destination as a tree of segments: a
// folder costs its own segment and a few words, not its whole path, however deep it lies. So a
// package whose names imply many deep folders is counted, and the folders made are remembered,
// in memory that grows with the segments and not with the paths' lengths. Ids are dense: the
// destination itself is kRoot, and a folder's id is always larger than its parent's, so going
// through the ids from the last down visits every folder before the folder that holds it.
//
// Adding is for one thread (the planning); once complete, find and path may be called from any
// thread, and markMade from the thread that made the folder.
class FolderTree {
public:
    typedef std::uint32_t Id;
    // kRoot is the destination; kNone is no folder.
    static constexpr Id kRoot = 0;
    static constexpr Id kNone = UINT32_MAX;

    FolderTree();

    // add adds the folder `path` (segments joined by "/"; empty: the destination) and every
    // folder above it, and returns its id; a folder already known is not added again.
    Id add(std::string_view path);

    // find returns the id of the folder `path`, or kNone when it was never added.
    Id find(std::string_view path) const;

    // size returns the number of folders, the destination not counted.
    std::size_t size() const { return fNodes.size() - 1; }

    // path returns the path of folder `id` ("" for the destination).
    std::string path(Id id) const;

    // markMade notes that the extraction made folder `id`; isMade tells whether it did.
    void markMade(Id id) { fMade[id] = 1; }
    bool isMade(Id id) const { return fMade[id] != 0; }

    // madeCount returns how many folders were made.
    std::size_t madeCount() const;

private:
    struct Node {
        Id parent;
        std::uint32_t length; // of the segment
        std::uint64_t offset; // of the segment in fSegments
    };

    std::string_view segment(Id id) const {
        return std::string_view(fSegments.data() + fNodes[id].offset, fNodes[id].length);
    }
    static std::size_t hashOf(Id parent, std::string_view segment);
    // child returns the id of `segment` below `parent`, or kNone; `slot` is where it is or would
    // go in fTable.
    Id child(Id parent, std::string_view segment, std::size_t& slot) const;
    void grow();

    std::vector<Node> fNodes;
    std::string fSegments;
    std::vector<Id> fTable; // open addressing on (parent, segment); kNone marks a free slot
    std::vector<unsigned char> fMade;
};

} // namespace zip
} // namespace pkg
