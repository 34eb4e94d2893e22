// IXMLParser and IXMLParser_EventHandler: the XML parser a client lends the package library for
// reading the package-properties document.
#pragma once

#include <istream>
#include <pkglib/PkgExport.h>

namespace pkg {

// IXMLParser_EventHandler receives the parser's events. Each callback returns 0 to continue and
// -1 to make the parser stop.
class PKGLIB_API IXMLParser_EventHandler {
public:
    // ~IXMLParser_EventHandler releases the handler.
    virtual ~IXMLParser_EventHandler() {}
    // startElement reports an opening tag; attributes is a null-terminated list of alternating
    // name and value pointers.
    virtual int startElement(const char* name, const char** attributes) = 0;
    // endElement reports a closing tag (also the end of an empty element).
    virtual int endElement(const char* name) = 0;
    // characterData reports `length` bytes of text (not NUL-terminated).
    virtual int characterData(const char* text, int length) = 0;
    // processingInstruction reports a processing instruction with `length` bytes of data.
    virtual int processingInstruction(const char* target, const char* data, int length) = 0;
    // comment reports a comment of `length` bytes.
    virtual int comment(const char* text, int length) = 0;
};

// IXMLParser parses one document at a time into the events of its handler. The library calls
// setEventHandler, parse and reset, in that order.
class PKGLIB_API IXMLParser {
public:
    // ~IXMLParser releases the parser.
    virtual ~IXMLParser() {}
    // setEventHandler makes `handler` (not owned) the receiver of the next parse's events.
    virtual void setEventHandler(IXMLParser_EventHandler* handler) = 0;
    // parse reads the whole stream and delivers its events; it stops as soon as a callback
    // returns -1. It returns 0 when the document was parsed to its end, non-zero otherwise.
    virtual int parse(std::istream& stream) = 0;
    // reset forgets the handler and any state of the last parse.
    virtual void reset() = 0;
};

} // namespace pkg
