#include "KvxImporter.h"

#include "Document.h"
#include "XmlEvents.h"
#include "XmlText.h"
#include "sdk/DraftelSuites.h"

#include <utility>
#include <vector>

namespace draftel {

namespace {

// kArtworkLimits bound an artwork file: images inline as data make big ones, but none nests
// deeper than a few groups.
const orvex::sys::XmlLimits kArtworkLimits = {256u << 20};

// ArtTypeOf maps an SVG element to the host's art type.
int16_t ArtTypeOf(const std::string& element) {
    if (element == "g")
        return kGroupArt;
    if (element == "text")
        return kTextFrameArt;
    if (element == "image")
        return kPlacedArt;
    return kPathArt;
}

// ImageHref returns the image's reference: xlink:href, else href.
std::string ImageHref(const ArtObject& image) {
    std::string href = image.attribute("xlink:href");
    return href.empty() ? image.attribute("href") : href;
}

// ArtworkReader makes one art object of every element below the root, keeping the markup
// inside it as the host writes markup: attributes in double quotes (single ones for a value
// holding a double quote), text and values escaped (EncodeXmlText), an element without
// content closed as "<name />", CDATA inside nested elements kept as CDATA.
class ArtworkReader : public XmlEventHandler {
public:
    explicit ArtworkReader(std::string folder) : fFolder(std::move(folder)) {}

    bool rootIsSvg = false;
    std::vector<std::pair<std::string, std::string>> artboard;
    std::vector<ArtObject> objects;

    void startElement(XmlTag& tag, std::size_t depth) override {
        if (depth == 1) {
            rootIsSvg = tag.name == "svg";
            artboard = std::move(tag.attributes);
        } else if (depth == 2) {
            fInObject = tag.name != "title" && tag.name != "desc" && tag.name != "metadata";
            if (fInObject)
                objects.push_back(Object(tag));
        } else if (fInObject) {
            openChild();
            std::string& markup = objects.back().content;
            markup += '<';
            markup += tag.name;
            for (const auto& attribute : tag.attributes) {
                const char quote = attribute.second.find('"') == std::string::npos ? '"' : '\'';
                markup += ' ';
                markup += EncodeXmlText(attribute.first);
                markup += '=';
                markup += quote;
                markup += EncodeXmlText(attribute.second);
                markup += quote;
            }
            fOpen.push_back({tag.name, true});
        }
    }

    void endElement(std::size_t depth) override {
        if (depth <= 2 || !fInObject)
            return;
        std::string& markup = objects.back().content;
        if (fOpen.back().second)
            markup += " />";
        else
            markup += "</" + fOpen.back().first + ">";
        fOpen.pop_back();
    }

    void text(const std::string& value, bool cdata, std::size_t depth) override {
        if (depth < 2 || !fInObject)
            return;
        openChild();
        // The object's own text is written escaped, CDATA or not.
        if (cdata && depth > 2)
            objects.back().content += "<![CDATA[" + value + "]]>";
        else
            objects.back().content += EncodeXmlText(value);
    }

    void markup(const std::string& written, std::size_t depth) override {
        if (depth < 2 || !fInObject)
            return;
        openChild();
        objects.back().content += written;
    }

private:
    // openChild ends the start tag of the element a child arrives in.
    void openChild() {
        if (!fOpen.empty() && fOpen.back().second) {
            objects.back().content += '>';
            fOpen.back().second = false;
        }
    }

    ArtObject Object(XmlTag& tag) const {
        ArtObject object;
        object.type = ArtTypeOf(tag.name);
        object.kind = std::move(tag.name);
        object.attributes = std::move(tag.attributes);
        if (object.type == kPlacedArt) {
            const std::string href = ImageHref(object);
            if (href.compare(0, 5, "data:") == 0)
                object.type = kRasterArt; // the image travels inside the artwork already
            else if (href.compare(0, 7, "file://") == 0)
                object.linkedFile = href.substr(7);
            else if (!href.empty())
                object.linkedFile = href[0] == '/' ? href : fFolder + href;
            object.linkFolder = fFolder;
        }
        return object;
    }

    std::string fFolder;
    bool fInObject = false;
    std::vector<std::pair<std::string, bool>> fOpen; // nested elements: name, start tag open
};

} // namespace

std::string KvxImporter::name() const {
    return "Vumos Artwork";
}

std::string KvxImporter::extension() const {
    return "kvx";
}

int32_t KvxImporter::options() const {
    return kFileFormatRead | kFileFormatImportArt;
}

ASErr KvxImporter::read(Host&, Document& document, const std::string& path, int32_t) {
    const std::string::size_type slash = path.rfind('/');
    ArtworkReader reader(slash == std::string::npos ? "" : path.substr(0, slash + 1));
    if (!ReadXmlEvents(path, kArtworkLimits, reader) || !reader.rootIsSvg)
        return kCantHappenErr;
    document.artboard() = std::move(reader.artboard);
    for (ArtObject& object : reader.objects)
        document.add(std::move(object));
    return kNoErr;
}

DRAFTEL_REGISTER_IMPORTER(KvxImporter)

} // namespace draftel
