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
    fArt.push_back(std::make_unique<ArtObject>(std::move(object)));
    return *fArt.back();
}

std::uint64_t Document::embeddedBytes() const {
    std::uint64_t total = 0;
    for (const auto& art : fArt)
        total += art->embeddedData.size();
    return total;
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
            art = std::make_unique<ArtObject>(std::move(replacement));
            return art.get();
        }
    }
    return nullptr;
}

} // namespace draftel
