/*
 * Keeps a document's objects in separate heap blocks, so that an object's address can identify it
 * while the list grows, and keeps the total of embedded bytes in step with each addition and
 * replacement.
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
    return *fArt.back();
}

const std::shared_ptr<Spool>& Document::spool() {
    if (!fSpool)
        fSpool = std::make_shared<Spool>();
    return fSpool;
}

bool Document::contains(const ArtObject* object) const {
    for (const auto& art : fArt) {
        if (art.get() == object)
            return true;
    }
    return false;
}

ArtObject* Document::replace(const ArtObject* old, ArtObject replacement) {
    for (auto& art : fArt) {
        if (art.get() == old) {
            fEmbeddedBytes += replacement.embeddedData.size();
            // Must come before the assignment below, which destroys what `old` points to. The
            // replacement takes the same slot, so its stacking position is kept.
            fEmbeddedBytes -= old->embeddedData.size();
            art = std::make_unique<ArtObject>(std::move(replacement));
            return art.get();
        }
    }
    return nullptr;
}

} // namespace draftel
