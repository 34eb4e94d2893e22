/*
 * Stores the art in stacking order beside a map from each object's address to its index, so that
 * lookup and replacement need no scan. Adding and replacing update both, along with the embedded
 * byte total. The spool and its reader are created on demand.
 */
#include "Document.h"

namespace draftel {

std::string ArtObject::attribute(const std::string& name) const {
    for (const auto& attribute : attributes) {
        if (attribute.first == name)
            return attribute.second;
    }
    return std::string();
}

ArtObject& Document::add(ArtObject object) {
    fEmbeddedBytes += object.embeddedData.size();
    fArt.push_back(std::make_unique<ArtObject>(std::move(object)));
    // The key stays valid when the vector grows, because only the owning pointers move, not the
    // objects.
    fPositions.emplace(fArt.back().get(), fArt.size() - 1);
    return *fArt.back();
}

const std::shared_ptr<Spool>& Document::spool() {
    if (!fSpool)
        fSpool = std::make_shared<Spool>();
    return fSpool;
}

LinkedFileReader& Document::linkedFiles() {
    if (!fLinkedFiles)
        fLinkedFiles = std::make_unique<LinkedFileReader>(spool());
    return *fLinkedFiles;
}

bool Document::contains(const ArtObject* object) const {
    return fPositions.count(object) != 0;
}

ArtObject* Document::replace(const ArtObject* old, ArtObject replacement) {
    const auto found = fPositions.find(old);
    if (found == fPositions.end())
        return nullptr;
    const std::size_t position = found->second;
    fPositions.erase(found);
    std::unique_ptr<ArtObject>& art = fArt[position];
    // Both sizes must be read before the next assignment, which empties the replacement and
    // destroys the old object.
    fEmbeddedBytes += replacement.embeddedData.size();
    fEmbeddedBytes -= art->embeddedData.size();
    art = std::make_unique<ArtObject>(std::move(replacement));
    fPositions.emplace(art.get(), position);
    return art.get();
}

} // namespace draftel
