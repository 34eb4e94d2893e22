// ExpatInput.h: handing text from outside to expat. Expat expands the entities that a document
// declares in its internal subset: a chain of thirty thousand entities, each naming the one
// before, overflows its recursion, and six ten-fold levels of references to "<rect/>" in a few
// kilobytes make a million elements, well within the amplification expat allows. No reader of
// the project has a use for a DTD, so every expat parser is made here and refuses a document
// that declares one of its own before anything in it can be expanded. Header-only: its users
// link expat (support_expat).
#pragma once

#include "XmlGuard.h"

#include <expat.h>

#include <climits>
#include <cstddef>

namespace orvex::sys {

// ExpatParser owns one expat parser (without namespace processing) that refuses every document
// with an internal subset or an entity declaration: the parse stops where the document type
// declaration opens its subset and fails as for malformed text. No external subset or external
// entity is ever read. The caller sets its own handlers and user data on get(), except the
// document-type and entity-declaration handlers, which are the refusal's; text goes in only
// through parse. Text read by such a parser is bounded first with
// withinXmlLimits(..., XmlParser::kExpat), which refuses an internal subset too.
class ExpatParser {
public:
    // ExpatParser makes the parser for text in `encoding` (which overrides the document's own
    // declaration; null: the document says); ok() tells whether that worked.
    explicit ExpatParser(const char* encoding) : fParser(XML_ParserCreate(encoding)) {
        if (!fParser)
            return;
        XML_SetParamEntityParsing(fParser, XML_PARAM_ENTITY_PARSING_NEVER);
        XML_SetStartDoctypeDeclHandler(fParser, StartDoctype);
        XML_SetEntityDeclHandler(fParser, EntityDeclaration);
    }
    ~ExpatParser() {
        if (fParser)
            XML_ParserFree(fParser);
    }
    ExpatParser(const ExpatParser&) = delete;
    ExpatParser& operator=(const ExpatParser&) = delete;

    // ok is true when the parser was made.
    bool ok() const { return fParser != nullptr; }

    // get is the parser, for setting handlers and user data.
    XML_Parser get() const { return fParser; }

    // parse hands expat the `size` bytes at `data` (the last of the text when `final`) and
    // returns true when expat found them well-formed so far and nothing was refused.
    bool parse(const char* data, std::size_t size, bool final) {
        if (!fParser || fRefused)
            return false;
        ExpatParser*& current = Current();
        ExpatParser* const outer = current;
        current = this;
        bool ok = true;
        do {
            const std::size_t piece = size < kPiece ? size : kPiece;
            ok = XML_Parse(fParser, data, static_cast<int>(piece),
                           final && piece == size ? XML_TRUE : XML_FALSE) == XML_STATUS_OK;
            data += piece;
            size -= piece;
        } while (ok && size > 0);
        current = outer;
        return ok && !fRefused;
    }

    // refused is true once the parser met an internal subset or an entity declaration.
    bool refused() const { return fRefused; }

private:
    // kPiece: XML_Parse takes its length as an int.
    static const std::size_t kPiece = static_cast<std::size_t>(INT_MAX) / 2 + 1;

    // Current is the parser whose parse runs on this thread: expat hands the handlers only the
    // caller's user data, and the refusal must stop the parser that met the declaration.
    static ExpatParser*& Current() {
        static thread_local ExpatParser* current = nullptr;
        return current;
    }

    void refuse() {
        fRefused = true;
        XML_StopParser(fParser, XML_FALSE);
    }

    static void XMLCALL StartDoctype(void*, const XML_Char*, const XML_Char*, const XML_Char*,
                                     int hasInternalSubset) {
        if (hasInternalSubset && Current())
            Current()->refuse();
    }
    static void XMLCALL EntityDeclaration(void*, const XML_Char*, int, const XML_Char*, int,
                                          const XML_Char*, const XML_Char*, const XML_Char*,
                                          const XML_Char*) {
        if (Current())
            Current()->refuse();
    }

    XML_Parser fParser;
    bool fRefused = false;
};

} // namespace orvex::sys
