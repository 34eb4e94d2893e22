// fuzz_xmlguard: the nesting the XML guard counts against the nesting each parser that follows
// it builds: TinyXML in each of its encodings, and expat as ExpatParser makes it, in the
// encodings the host's readers give it. Wherever the guard lets text through, the parser must
// nest no deeper than the guard said for it; the guard may count more (it also counts past a
// parser's error), never less. Text the guard lets through to expat never declares an entity.
#include "support/ExpatInput.h"
#include "support/XmlInput.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// ExpatDepth is the deepest nesting expat delivered.
struct ExpatDepth {
    std::size_t depth = 0, deepest = 0;
};

void XMLCALL ExpatStart(void* data, const XML_Char*, const XML_Char**) {
    auto* d = static_cast<ExpatDepth*>(data);
    d->deepest = std::max(d->deepest, ++d->depth);
}

void XMLCALL ExpatEnd(void* data, const XML_Char*) {
    --static_cast<ExpatDepth*>(data)->depth;
}

// checkExpat aborts when expat, given `text` as the host's readers give it (up to its first
// NUL, as orvex::sys::readXmlFile reads a file), nests deeper than the guard counted for it, or
// meets an internal subset the guard let through.
void checkExpat(const std::string& whole) {
    const std::string text = whole.substr(0, whole.find('\0'));
    const std::size_t counted = orvex::sys::xmlNestingDepth(
        text.data(), text.size(), orvex::sys::kXmlMaxDepth, orvex::sys::XmlParser::kExpat);
    if (counted > orvex::sys::kXmlMaxDepth)
        return; // refused: expat never sees it
    for (const char* encoding : {"UTF-8", "ISO-8859-1"}) {
        orvex::sys::ExpatParser expat(encoding);
        ExpatDepth depth;
        XML_SetUserData(expat.get(), &depth);
        XML_SetElementHandler(expat.get(), ExpatStart, ExpatEnd);
        (void)expat.parse(text.data(), text.size(), true);
        if (depth.deepest > counted || expat.refused())
            std::abort();
    }
}

// domDepth returns the deepest element nesting of what TinyXML built, without recursion.
std::size_t domDepth(const TiXmlNode& root) {
    std::size_t depth = 0, deepest = 0;
    const TiXmlNode* node = root.FirstChild();
    while (node) {
        if (node->ToElement() && ++depth > deepest)
            deepest = depth;
        if (node->ToElement() && node->FirstChild()) {
            node = node->FirstChild();
            continue;
        }
        if (node->ToElement())
            --depth;
        while (node && !node->NextSibling()) {
            node = node->Parent();
            if (node == &root)
                node = nullptr;
            else if (node)
                --depth;
        }
        if (node)
            node = node->NextSibling();
    }
    return deepest;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    checkExpat(text);
    const std::size_t counted =
        orvex::sys::xmlNestingDepth(text.data(), text.size(), orvex::sys::kXmlMaxDepth);
    if (counted > orvex::sys::kXmlMaxDepth)
        return 0; // refused: TinyXML never sees it
    const char* start = text.c_str();
    const bool utf8 = orvex::sys::isWellFormedUtf8(start, std::strlen(start));
    for (TiXmlEncoding encoding :
         {TIXML_ENCODING_UNKNOWN, TIXML_ENCODING_LEGACY, TIXML_ENCODING_UTF8}) {
        // TinyXML reads past the end of text that is not UTF-8 in UTF-8 mode (which a leading
        // byte-order mark selects), so XmlInput.h hands such text over only byte by byte and
        // without the mark; the guard answers for what TinyXML is given.
        const char* given = start;
        if (!utf8) {
            if (encoding != TIXML_ENCODING_LEGACY)
                continue;
            if (std::strncmp(given, "\xEF\xBB\xBF", 3) == 0)
                given += 3;
        }
        TiXmlDocument document;
        document.Parse(given, nullptr, encoding);
        if (domDepth(document) > counted)
            std::abort();
    }
    return 0;
}
