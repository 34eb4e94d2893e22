#include "DocumentReport.h"

#include "draftel/Document.h"
#include "draftel/sdk/DraftelSuites.h"

#include <cctype>

namespace {

const char* TypeName(int16_t type) {
    switch (type) {
    case kGroupArt:
        return "group";
    case kPathArt:
        return "path";
    case kCompoundPathArt:
        return "compound";
    case kTextFrameArt:
        return "text";
    case kRasterArt:
        return "raster";
    case kPlacedArt:
        return "placed";
    default:
        return "art";
    }
}

} // namespace

std::string CodeText(ASErr code) {
    if (code == 0)
        return "0";
    const uint32_t value = static_cast<uint32_t>(code);
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const unsigned char c = static_cast<unsigned char>(value >> shift);
        if (!std::isprint(c))
            return std::to_string(code);
        text += static_cast<char>(c);
    }
    return text;
}

void PrintDocument(std::ostream& out, const draftel::Document& document) {
    std::size_t embedded = 0, linked = 0;
    for (const auto& object : document.art()) {
        embedded += !object->embeddedFrom.empty();
        linked += object->type == kPlacedArt;
    }
    out << "document \"" << document.name() << "\": " << document.art().size() << " objects, "
        << embedded << " embedded placed, " << linked << " still linked, "
        << document.swatches().size() << " swatches\n";
    for (const auto& object : document.art()) {
        out << "  " << TypeName(object->type) << " <" << object->kind << ">";
        const std::string id = object->attribute("id");
        if (!id.empty())
            out << " id=" << id;
        if (!object->embeddedFrom.empty())
            out << " embedded from " << object->embeddedFrom << " (" << object->embeddedData.size()
                << " bytes)";
        if (object->type == kPlacedArt)
            out << " linked to " << object->linkedFile;
        out << "\n";
    }
    for (const draftel::Swatch& swatch : document.swatches())
        out << "  swatch " << swatch.name << " " << swatch.color << "\n";
}
