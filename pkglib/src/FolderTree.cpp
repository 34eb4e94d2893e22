/*
 * Turns folder paths into node ids and back by walking them one segment at a time from the root.
 * Adding and finding share one probing lookup, which also reports the free slot where a missing
 * child belongs. Nodes, made flags and segment bytes are only appended, so ids stay valid when the
 * table is rebuilt.
 */
#include "FolderTree.h"

#include <functional>

namespace pkg {
namespace zip {

namespace {

// nextName finds the next name of `path` from `start` on, passing over empty names ("a//b",
// a leading or trailing slash), and moves `start` past it; false when none is left.
bool nextName(std::string_view path, std::size_t& start, std::string_view& name) {
    while (start < path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos)
            slash = path.size();
        name = path.substr(start, slash - start);
        // After the last name this is one past the end of the path, which the loop condition
        // treats as finished.
        start = slash + 1;
        if (!name.empty())
            return true;
    }
    return false;
}

} // namespace

FolderTree::FolderTree() : fTable(16, kNone) {
    fNodes.push_back(Node{kNone, 0, 0});
    fMade.push_back(0);
}

std::size_t FolderTree::hashOf(Id parent, std::string_view segment) {
    return std::hash<std::string_view>()(segment) ^ (std::size_t(parent) * 0x9E3779B97F4A7C15ull);
}

// The probe ends only at a match or a free slot, so it relies on add keeping the table at most
// half full.
FolderTree::Id FolderTree::child(Id parent, std::string_view name, std::size_t& slot) const {
    const std::size_t mask = fTable.size() - 1;
    for (slot = hashOf(parent, name) & mask;; slot = (slot + 1) & mask) {
        const Id id = fTable[slot];
        if (id == kNone)
            return kNone;
        if (fNodes[id].parent == parent && segment(id) == name)
            return id;
    }
}

void FolderTree::grow() {
    std::vector<Id> table(fTable.size() * 2, kNone);
    const std::size_t mask = table.size() - 1;
    // The root has no parent or segment and is never looked up, so it stays out of the table.
    for (Id id = 1; id < fNodes.size(); ++id) {
        std::size_t slot = hashOf(fNodes[id].parent, segment(id)) & mask;
        while (table[slot] != kNone)
            slot = (slot + 1) & mask;
        table[slot] = id;
    }
    fTable.swap(table);
}

FolderTree::Id FolderTree::add(std::string_view path) {
    Id at = kRoot;
    std::size_t start = 0;
    std::string_view name;
    while (nextName(path, start, name)) {
        std::size_t slot = 0;
        Id next = child(at, name, slot);
        if (next == kNone) {
            next = static_cast<Id>(fNodes.size());
            fNodes.push_back(Node{at, static_cast<std::uint32_t>(name.size()), fSegments.size()});
            fSegments.append(name.data(), name.size());
            fMade.push_back(0);
            fTable[slot] = next;
            // Growing comes after the slot is filled, because a rebuild makes slot numbers stale.
            // With 16 slots, the ninth node, root included, gives 18 > 16 and doubles the table to
            // 32.
            if (fNodes.size() * 2 > fTable.size())
                grow();
        }
        at = next;
    }
    return at;
}

FolderTree::Id FolderTree::find(std::string_view path) const {
    Id at = kRoot;
    std::size_t start = 0;
    std::string_view name;
    while (at != kNone && nextName(path, start, name)) {
        std::size_t slot = 0;
        at = child(at, name, slot);
    }
    return at;
}

std::string FolderTree::path(Id id) const {
    std::size_t length = 0;
    for (Id at = id; at != kRoot; at = fNodes[at].parent)
        length += fNodes[at].length + 1;
    // The text starts as all slashes and names are written over it from the end. For "a/bc" the
    // lengths give 2 + 3 - 1 = 4; "bc" lands at 2, the slash at 1 is left, and "a" lands at 0.
    std::string text(length > 0 ? length - 1 : 0, '/');
    std::size_t end = text.size();
    for (Id at = id; at != kRoot; at = fNodes[at].parent) {
        const std::string_view name = segment(at);
        end -= name.size();
        text.replace(end, name.size(), name.data(), name.size());
        if (end > 0)
            --end;
    }
    return text;
}

std::size_t FolderTree::madeCount() const {
    std::size_t n = 0;
    for (unsigned char made : fMade)
        n += made;
    return n;
}

} // namespace zip
} // namespace pkg
