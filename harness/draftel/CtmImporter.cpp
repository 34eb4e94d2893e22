#include "CtmImporter.h"

#include "Document.h"
#include "XmlEvents.h"
#include "sdk/DraftelSuites.h"

#include <cctype>
#include <vector>

namespace draftel {

namespace {

// kThemeLimits bound a colour theme: a flat list of swatches.
const orvex::sys::XmlLimits kThemeLimits = {16u << 20};

// ColourText returns `rgb` in lower case when it is "#" and six hexadecimal digits, else "".
std::string ColourText(const std::string& rgb) {
    std::string text = rgb;
    if (text.size() != 7 || text[0] != '#')
        return std::string();
    for (std::size_t i = 1; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isxdigit(c))
            return std::string();
        text[i] = static_cast<char>(std::tolower(c));
    }
    return text;
}

// ThemeReader takes the swatches, the root's child elements named "swatch"; it answers false
// for a swatch without a name or a proper colour.
class ThemeReader : public XmlEventHandler {
public:
    bool rootIsTheme = false;
    bool valid = true;
    std::vector<Swatch> swatches;

    void startElement(XmlTag& tag, std::size_t depth) override {
        if (depth == 1)
            rootIsTheme = tag.name == "colortheme";
        if (depth != 2 || tag.name != "swatch")
            return;
        Swatch swatch;
        for (const auto& attribute : tag.attributes) {
            if (attribute.first == "name")
                swatch.name = attribute.second;
            else if (attribute.first == "rgb")
                swatch.color = ColourText(attribute.second);
        }
        valid = valid && !swatch.name.empty() && !swatch.color.empty();
        swatches.push_back(swatch);
    }
    void endElement(std::size_t) override {}
    void text(const std::string&, bool, std::size_t) override {}
    void markup(const std::string&, std::size_t) override {}
};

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
    ThemeReader reader;
    if (!ReadXmlEvents(path, kThemeLimits, reader) || !reader.rootIsTheme || !reader.valid)
        return kCantHappenErr;
    document.swatches().insert(document.swatches().end(), reader.swatches.begin(),
                               reader.swatches.end());
    return kNoErr;
}

DRAFTEL_REGISTER_IMPORTER(CtmImporter)

} // namespace draftel
