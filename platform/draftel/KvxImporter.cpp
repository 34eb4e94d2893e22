/*
 * Turns an SVG file into the document's artboard attributes and art objects. Each element directly
 * below the root becomes one object carrying its type, its attributes and its inner markup as
 * text, so the contents of a group stay markup and do not become objects of their own. Objects are
 * collected locally and handed over at the end, which leaves the document unchanged when the file
 * is refused.
 */
#include "KvxImporter.h"

#include "Document.h"
#include "draftel/sdk/DraftelSuites.h"
#include "system/XmlInput.h"

#include <tinyxml.h>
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
    // Whatever has no case above, such as "rect" or an unknown element, counts as a path; the
    // element name kept in kind still tells them apart.
    return kPathArt;
}

// InnerMarkup returns the element's children (text and elements) as SVG text.
std::string InnerMarkup(const TiXmlElement& element) {
    std::string markup;
    for (const TiXmlNode* child = element.FirstChild(); child; child = child->NextSibling()) {
        if (const TiXmlText* text = child->ToText()) {
            // TinyXML hands out text with its entities decoded, so a bare "&" has to become
            // "&amp;" again for the result to be valid markup.
            std::string encoded;
            TiXmlBase::EncodeString(text->ValueStr(), &encoded);
            markup += encoded;
            continue;
        }
        TiXmlPrinter printer;
        // The printer indents and breaks lines by default; that added white space could show up
        // inside SVG text.
        printer.SetIndent("");
        printer.SetLineBreak("");
        child->Accept(&printer);
        markup += printer.Str();
    }
    return markup;
}

std::vector<std::pair<std::string, std::string>> AttributesOf(const TiXmlElement& element) {
    std::vector<std::pair<std::string, std::string>> attributes;
    for (const TiXmlAttribute* a = element.FirstAttribute(); a; a = a->Next())
        attributes.emplace_back(a->Name(), a->ValueStr());
    return attributes;
}

// ImageHref returns the image's reference: xlink:href, else href.
std::string ImageHref(const ArtObject& image) {
    std::string href = image.attribute("xlink:href");
    return href.empty() ? image.attribute("href") : href;
}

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
    TiXmlDocument svg;
    if (!orvex::sys::loadXmlFile(svg, path, kArtworkLimits))
        return kCantHappenErr;
    const TiXmlElement* root = svg.RootElement();
    if (!root || root->ValueStr() != "svg")
        return kCantHappenErr;

    const std::string::size_type slash = path.rfind('/');
    // The folder keeps its final slash so that a relative reference can be appended directly: for
    // "/art/a.kvx" it is "/art/", and "img/b.png" becomes "/art/img/b.png".
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::vector<ArtObject> objects;
    for (const TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
        const std::string element = e->ValueStr();
        if (element == "title" || element == "desc" || element == "metadata")
            continue;
        ArtObject object;
        object.type = ArtTypeOf(element);
        object.kind = element;
        object.attributes = AttributesOf(*e);
        object.content = InnerMarkup(*e);
        // Only images directly below the root get here; one nested in a group remains in that
        // group's markup.
        if (object.type == kPlacedArt) {
            const std::string href = ImageHref(object);
            if (href.compare(0, 5, "data:") == 0)
                object.type = kRasterArt; // the image travels inside the artwork already
            else if (href.compare(0, 7, "file://") == 0)
                object.linkedFile = href.substr(7);
            else if (!href.empty())
                object.linkedFile = href[0] == '/' ? href : folder + href;
            object.linkFolder = folder;
        }
        objects.push_back(std::move(object));
    }

    document.artboard() = AttributesOf(*root);
    // Objects go in file order, which in SVG is the painting order, later ones on top.
    for (ArtObject& object : objects)
        document.add(std::move(object));
    return kNoErr;
}

DRAFTEL_REGISTER_IMPORTER(KvxImporter)

} // namespace draftel
