// fuzz_xmlguard: the nesting the XML guard counts against the nesting TinyXML builds, in each
// of its encodings. Wherever the guard lets text through, TinyXML must nest no deeper than the
// guard said; the guard may count more (it also counts past a TinyXML error), never less.
#include "system/XmlInput.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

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
