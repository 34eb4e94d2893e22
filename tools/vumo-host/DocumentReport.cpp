#include "DocumentReport.h"

#include "draftel/Document.h"
#include "sdk/DraftelSuites.h"

#include <cctype>
#include <string>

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
    // The unsigned copy is cut into bytes from the highest down: 0x43414E54 gives 43, 41, 4E, 54,
    // which is "CANT". A code of 1 starts with a zero byte, which is not printable, so the loop
    // leaves at once with "1".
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
    // One line per object of a document of tens of thousands: built in memory, written in
    // large blocks rather than one stream insertion at a time.
    std::string text =
        "document \"" + document.name() + "\": " + std::to_string(document.art().size()) +
        " objects, " + std::to_string(embedded) + " embedded placed, " + std::to_string(linked) +
        " still linked, " + std::to_string(document.swatches().size()) + " swatches\n";
    for (const auto& object : document.art()) {
        text += "  ";
        text += TypeName(object->type);
        text += " <" + object->kind + ">";
        for (const auto& attribute : object->attributes) {
            if (attribute.first == "id") {
                if (!attribute.second.empty())
                    text += " id=" + attribute.second;
                break;
            }
        }
        if (!object->embeddedFrom.empty())
            text += " embedded from " + object->embeddedFrom + " (" +
                    std::to_string(object->embeddedData.size()) + " bytes)";
        if (object->type == kPlacedArt)
            text += " linked to " + object->linkedFile;
        text += "\n";
        if (text.size() >= 1 << 16) {
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
            text.clear();
        }
    }
    for (const draftel::Swatch& swatch : document.swatches())
        text += "  swatch " + swatch.name + " " + swatch.color + "\n";
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}
