// ExpatXMLParser: an IXMLParser over expat, for clients of the package library that want the
// package-properties document read by a streaming parser (the package library's tests read
// every document with it as well as with TinyXMLParser). Header-only: its users link expat.
#pragma once

#include "BoundedXMLParser.h"

#include "support/ExpatInput.h"

#include <cstddef>
#include <exception>
#include <istream>
#include <string>

namespace pkgtool {

// ExpatXMLParser parses a whole document with expat and hands its events to the handler as
// expat delivers them: text comes in as many pieces as expat makes of it (it starts a new
// piece at every entity and character reference and at every line end), so a handler must
// join the pieces of one text itself. It stops at the first callback that returns -1. A
// document that declares entities or has an internal subset is refused (see
// orvex::sys::ExpatParser), as is a text over kMaxBytes or nesting deeper than a few hundred
// levels as expat reads it. An exception thrown by a callback stops the parse and leaves
// parse() once expat has returned. parse returns 0 when the document was read and delivered to
// its end, 1 when it was refused or is not well-formed, -1 when a callback stopped it.
class ExpatXMLParser : public BoundedXMLParser {
public:
    int parse(std::istream& stream) override {
        const std::string text = readText(stream);
        if (!orvex::sys::withinXmlLimits(text.data(), text.size(), {kMaxBytes},
                                         orvex::sys::XmlParser::kExpat))
            return 1;
        orvex::sys::ExpatParser expat("UTF-8");
        if (!expat.ok())
            return 1;
        XML_Parser parser = expat.get();
        fParser = parser;
        fStatus = 0;
        fFailure = nullptr;
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, &ExpatXMLParser::onStart, &ExpatXMLParser::onEnd);
        XML_SetCharacterDataHandler(parser, &ExpatXMLParser::onText);
        XML_SetProcessingInstructionHandler(parser, &ExpatXMLParser::onInstruction);
        XML_SetCommentHandler(parser, &ExpatXMLParser::onComment);
        const bool parsed = expat.parse(text.data(), text.size(), true);
        fParser = nullptr;
        if (fFailure)
            std::rethrow_exception(fFailure);
        if (fStatus != 0)
            return fStatus;
        return parsed ? 0 : 1;
    }

private:
    // deliver runs one callback of the handler; -1 or an exception stops the parse.
    template <class Call>
    static void deliver(void* self, Call call) {
        auto* me = static_cast<ExpatXMLParser*>(self);
        if (me->fHandler == nullptr || me->fStatus != 0)
            return;
        try {
            if (call(*me->fHandler) == -1)
                me->stop(-1);
        } catch (...) {
            me->fFailure = std::current_exception();
            me->stop(-1);
        }
    }

    void stop(int status) {
        fStatus = status;
        XML_StopParser(fParser, XML_FALSE);
    }

    static void XMLCALL onStart(void* self, const XML_Char* name, const XML_Char** attributes) {
        deliver(self, [&](pkg::IXMLParser_EventHandler& h) {
            return h.startElement(name, const_cast<const char**>(attributes));
        });
    }
    static void XMLCALL onEnd(void* self, const XML_Char* name) {
        deliver(self, [&](pkg::IXMLParser_EventHandler& h) { return h.endElement(name); });
    }
    static void XMLCALL onText(void* self, const XML_Char* text, int length) {
        deliver(self,
                [&](pkg::IXMLParser_EventHandler& h) { return h.characterData(text, length); });
    }
    static void XMLCALL onInstruction(void* self, const XML_Char* target, const XML_Char* data) {
        deliver(self, [&](pkg::IXMLParser_EventHandler& h) {
            return h.processingInstruction(target, data,
                                           static_cast<int>(std::char_traits<char>::length(data)));
        });
    }
    static void XMLCALL onComment(void* self, const XML_Char* text) {
        deliver(self, [&](pkg::IXMLParser_EventHandler& h) {
            return h.comment(text, static_cast<int>(std::char_traits<char>::length(text)));
        });
    }
    XML_Parser fParser = nullptr;
    int fStatus = 0;
    std::exception_ptr fFailure;
};

} // namespace pkgtool
