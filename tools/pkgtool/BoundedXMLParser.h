// BoundedXMLParser: what pkgtool's two IXMLParser adapters (TinyXMLParser, ExpatXMLParser) share:
// the handler they deliver to and the bounded read of the document text.
#pragma once

#include <pkglib/IXMLParser.h>

#include <cstddef>
#include <istream>
#include <string>

namespace pkgtool {

// BoundedXMLParser holds the event handler of an IXMLParser and reads the text it parses with a
// bound; a subclass implements parse() on top of readText().
class BoundedXMLParser : public pkg::IXMLParser {
public:
    // kMaxBytes is the largest text parsed: a properties document holds a few lines per entry.
    static const std::size_t kMaxBytes = 64u << 20;

    void setEventHandler(pkg::IXMLParser_EventHandler* handler) override { fHandler = handler; }

    void reset() override { fHandler = nullptr; }

protected:
    // readText reads `stream` to its end, but stops once more than kMaxBytes have been read, so
    // a text over the bound comes back longer than kMaxBytes (for the parser's limit check to
    // refuse) without the whole stream being held.
    static std::string readText(std::istream& stream) {
        std::string text;
        char block[16384];
        while (text.size() <= kMaxBytes && stream.read(block, sizeof block).gcount() > 0)
            text.append(block, static_cast<std::size_t>(stream.gcount()));
        return text;
    }

    pkg::IXMLParser_EventHandler* fHandler = nullptr;
};

} // namespace pkgtool
