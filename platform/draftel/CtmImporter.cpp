/*
 * Loads an XML colour theme, a "colortheme" root with "swatch" children, into the document's
 * swatches. The elements are checked and gathered in a local list first, and the document is
 * touched only once all of them have passed, so a refused file leaves it as it was.
 */
#include "CtmImporter.h"

#include "Document.h"
#include "draftel/sdk/DraftelSuites.h"
#include "system/XmlInput.h"

#include <cctype>
#include <tinyxml.h>
#include <vector>

namespace draftel {

namespace {

// kThemeLimits bound a colour theme: a flat list of swatches.
const orvex::sys::XmlLimits kThemeLimits = {16u << 20};

// ColourText returns `rgb` in lower case when it is "#" and six hexadecimal digits, else "".
std::string ColourText(const char* rgb) {
    std::string text = rgb ? rgb : "";
    if (text.size() != 7 || text[0] != '#')
        return std::string();
    // The scan starts after the "#": "#FF8000" becomes "#ff8000", while "#12345G" gives "".
    for (std::size_t i = 1; i < text.size(); ++i) {
        // isxdigit and tolower are undefined for negative values, which a plain char may hold for
        // non-ASCII bytes.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isxdigit(c))
            return std::string();
        text[i] = static_cast<char>(std::tolower(c));
    }
    return text;
}

} // namespace

std::string CtmImporter::name() const {
    return "Vumos Colour Theme";
}

std::string CtmImporter::extension() const {
    return "ctm";
}

int32_t CtmImporter::options() const {
    return kFileFormatRead | kFileFormatImportStyles;
}

ASErr CtmImporter::read(Host&, Document& document, const std::string& path, int32_t) {
    TiXmlDocument theme;
    if (!orvex::sys::loadXmlFile(theme, path, kThemeLimits))
        return kCantHappenErr;
    const TiXmlElement* root = theme.RootElement();
    if (!root || root->ValueStr() != "colortheme")
        return kCantHappenErr;

    std::vector<Swatch> swatches;
    for (const TiXmlElement* e = root->FirstChildElement("swatch"); e;
         e = e->NextSiblingElement("swatch")) {
        Swatch swatch;
        swatch.name = e->Attribute("name") ? e->Attribute("name") : "";
        swatch.color = ColourText(e->Attribute("rgb"));
        // One swatch without a name or a well-formed colour refuses the whole theme.
        if (swatch.name.empty() || swatch.color.empty())
            return kCantHappenErr;
        swatches.push_back(swatch);
    }
    // Swatches already in the document stay in front, and equal names are not merged.
    document.swatches().insert(document.swatches().end(), swatches.begin(), swatches.end());
    return kNoErr;
}

DRAFTEL_REGISTER_IMPORTER(CtmImporter)

} // namespace draftel
