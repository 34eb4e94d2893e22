#include "XmlEvents.h"

#include "XmlText.h"
#include "support/ExpatInput.h"
#include "support/WellFormedUtf8.h"

#include <cctype>
#include <cstring>

namespace draftel {

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Reader turns expat's events into the handler's. The text between two pieces of markup and
// the attributes of a start tag are taken from the document as written, since expat hands
// them over already decoded by its own rules.
class Reader {
public:
    Reader(const std::string& text, bool wellFormed, XmlEventHandler& handler, XML_Parser parser)
        : fText(text), fHandler(handler), fParser(parser), fWellFormed(wellFormed),
          fUtf8(wellFormed && text.compare(0, 3, "\xEF\xBB\xBF") == 0) {}

    static void XMLCALL Start(void* self, const XML_Char*, const XML_Char**) {
        static_cast<Reader*>(self)->start();
    }
    static void XMLCALL End(void* self, const XML_Char*) { static_cast<Reader*>(self)->end(); }
    static void XMLCALL Comment(void* self, const XML_Char*) {
        static_cast<Reader*>(self)->written();
    }
    static void XMLCALL Instruction(void* self, const XML_Char*, const XML_Char*) {
        static_cast<Reader*>(self)->written();
    }
    static void XMLCALL StartCdata(void* self) { static_cast<Reader*>(self)->startCdata(); }
    static void XMLCALL EndCdata(void* self) { static_cast<Reader*>(self)->endCdata(); }
    // Declaration: a document that is UTF-8 reads its references as UTF-8 when its
    // declaration says so (or names no encoding); without a declaration, only by its mark.
    static void XMLCALL Declaration(void* self, const XML_Char*, const XML_Char* encoding, int) {
        auto* reader = static_cast<Reader*>(self);
        std::string name = encoding ? encoding : "";
        for (char& c : name)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (reader->fWellFormed &&
            (name.empty() || name.compare(0, 5, "UTF-8") == 0 || name.compare(0, 4, "UTF8") == 0))
            reader->fUtf8 = true;
    }

private:
    // here returns the span of the current event in the text.
    std::pair<std::size_t, std::size_t> here() const {
        const XML_Index at = XML_GetCurrentByteIndex(fParser);
        const int count = XML_GetCurrentByteCount(fParser);
        const std::size_t begin = at < 0 ? fEnd : static_cast<std::size_t>(at);
        return {begin, begin + static_cast<std::size_t>(count > 0 ? count : 0)};
    }

    // flush delivers the text between the last markup and the markup at `begin`.
    void flush(std::size_t begin) {
        if (fDepth > 0 && begin > fEnd) {
            const std::string value = DecodeXmlText(fText.substr(fEnd, begin - fEnd), fUtf8);
            if (!value.empty())
                fHandler.text(value, false, fDepth);
        }
    }

    void start() {
        const auto span = here();
        flush(span.first);
        fEnd = span.second;
        XmlTag tag;
        readTag(span.first, span.second, tag);
        fHandler.startElement(tag, ++fDepth);
    }

    void end() {
        const auto span = here();
        // The end of an empty-element tag is the tag that started it.
        if (span.first >= fEnd) {
            flush(span.first);
            fEnd = span.second;
        }
        fHandler.endElement(fDepth--);
    }

    void written() {
        const auto span = here();
        flush(span.first);
        fEnd = span.second;
        fHandler.markup(fText.substr(span.first, span.second - span.first), fDepth);
    }

    void startCdata() {
        const auto span = here();
        flush(span.first);
        fEnd = span.second;
        fCdataStart = span.second;
    }

    void endCdata() {
        const auto span = here();
        fHandler.text(fText.substr(fCdataStart, span.first - fCdataStart), true, fDepth);
        fEnd = span.second;
    }

    // readTag reads the start tag text[begin, end), which expat found well-formed.
    void readTag(std::size_t begin, std::size_t end, XmlTag& tag) const {
        if (end <= begin + 1)
            return;
        std::size_t p = begin + 1;
        auto nameEnd = [this, end](std::size_t q) {
            while (q < end && !IsSpace(fText[q]) && fText[q] != '=' && fText[q] != '/' &&
                   fText[q] != '>')
                ++q;
            return q;
        };
        std::size_t q = nameEnd(p);
        tag.name.assign(fText, p, q - p);
        for (p = q;;) {
            while (p < end && IsSpace(fText[p]))
                ++p;
            if (p >= end || fText[p] == '/' || fText[p] == '>')
                return;
            q = nameEnd(p);
            const std::size_t nameBegin = p;
            p = fText.find_first_of("\"'", q);
            if (p == std::string::npos || p >= end)
                return;
            const std::size_t close = fText.find(fText[p], p + 1);
            if (close == std::string::npos || close >= end)
                return;
            tag.attributes.emplace_back();
            auto& attribute = tag.attributes.back();
            attribute.first.assign(fText, nameBegin, q - nameBegin);
            if (std::memchr(fText.data() + p + 1, '&', close - p - 1))
                attribute.second = DecodeXmlValue(fText.substr(p + 1, close - p - 1), fUtf8);
            else
                attribute.second.assign(fText, p + 1, close - p - 1);
            p = close + 1;
        }
    }

    const std::string& fText;
    XmlEventHandler& fHandler;
    XML_Parser fParser;
    std::size_t fDepth = 0;
    std::size_t fEnd = 0; // where the last markup ended
    std::size_t fCdataStart = 0;
    bool fWellFormed;
    bool fUtf8;
};

} // namespace

bool ReadXmlEvents(const std::string& path, const orvex::sys::XmlLimits& limits,
                   XmlEventHandler& handler) {
    std::string text;
    if (orvex::sys::readXmlFile(path, limits, text) != orvex::sys::XmlFileRead::kRead ||
        text.empty() ||
        !orvex::sys::withinXmlLimits(text.data(), text.size(), limits,
                                     orvex::sys::XmlParser::kExpat))
        return false;
    const bool wellFormed = orvex::sys::isWellFormedUtf8(text);
    orvex::sys::ExpatParser expat(wellFormed ? "UTF-8" : "ISO-8859-1");
    if (!expat.ok())
        return false;
    XML_Parser parser = expat.get();
    Reader reader(text, wellFormed, handler, parser);
    XML_SetUserData(parser, &reader);
    XML_SetXmlDeclHandler(parser, Reader::Declaration);
    XML_SetElementHandler(parser, Reader::Start, Reader::End);
    XML_SetCommentHandler(parser, Reader::Comment);
    XML_SetProcessingInstructionHandler(parser, Reader::Instruction);
    XML_SetCdataSectionHandler(parser, Reader::StartCdata, Reader::EndCdata);
    return expat.parse(text.data(), text.size(), true);
}

} // namespace draftel
