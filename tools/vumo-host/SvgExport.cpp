#include "SvgExport.h"

#include "draftel/Document.h"
#include "draftel/sdk/DraftelSuites.h"
#include "system/Base64.h"
#include "system/XmlEscape.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

void WriteAttribute(std::ostringstream& svg, const std::string& name, const std::string& value) {
    svg << ' ' << name << "=\"" << orvex::sys::escapeXml(value) << '"';
}

void WriteObject(std::ostringstream& svg, const draftel::ArtObject& object) {
    svg << "  <" << object.kind;
    const bool embedded = object.type == kRasterArt && !object.embeddedFrom.empty();
    for (const auto& attribute : object.attributes) {
        // An embedded image carries its data instead of the link into the unpacked folder.
        if (embedded && (attribute.first == "href" || attribute.first == "xlink:href"))
            continue;
        WriteAttribute(svg, attribute.first, attribute.second);
    }
    if (embedded)
        WriteAttribute(svg, "href",
                       "data:" + MediaTypeOf(object.embeddedFrom) + ";base64," +
                           Base64(object.embeddedData));
    if (object.content.empty())
        svg << "/>\n";
    else
        svg << '>' << object.content << "</" << object.kind << ">\n";
}

} // namespace

std::string MediaTypeOf(const std::string& file) {
    const std::string::size_type dot = file.rfind('.');
    std::string extension = dot == std::string::npos ? "" : file.substr(dot + 1);
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == "png")
        return "image/png";
    if (extension == "jpg" || extension == "jpeg")
        return "image/jpeg";
    if (extension == "gif")
        return "image/gif";
    if (extension == "svg")
        return "image/svg+xml";
    return "application/octet-stream";
}

std::string Base64(const std::string& bytes) {
    std::string text;
    orvex::sys::appendBase64(bytes.data(), bytes.size(), text);
    return text;
}

std::string WriteSvg(const draftel::Document& document) {
    std::ostringstream svg;
    svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg";
    bool hasNamespace = false;
    for (const auto& attribute : document.artboard()) {
        WriteAttribute(svg, attribute.first, attribute.second);
        hasNamespace = hasNamespace || attribute.first == "xmlns";
    }
    if (!hasNamespace)
        WriteAttribute(svg, "xmlns", "http://www.w3.org/2000/svg");
    svg << ">\n";
    if (!document.swatches().empty()) {
        svg << "  <defs>\n";
        for (const draftel::Swatch& swatch : document.swatches()) {
            svg << "    <linearGradient";
            WriteAttribute(svg, "id", "swatch-" + swatch.name);
            svg << "><stop";
            WriteAttribute(svg, "stop-color", swatch.color);
            svg << "/></linearGradient>\n";
        }
        svg << "  </defs>\n";
    }
    for (const auto& object : document.art())
        WriteObject(svg, *object);
    svg << "</svg>\n";
    return svg.str();
}

bool ExportSvg(const draftel::Document& document, const std::string& out, std::string& error) {
    const std::string text = WriteSvg(document);
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    if (file)
        file.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (file)
        file.close();
    if (!file) {
        error = "cannot write " + out;
        std::remove(out.c_str());
        return false;
    }
    return true;
}
