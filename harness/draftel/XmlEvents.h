#ifndef DRAFTEL_XMLEVENTS_H
#define DRAFTEL_XMLEVENTS_H

#include "support/XmlGuard.h"

#include <string>
#include <utility>
#include <vector>

namespace draftel {

// XmlTag is one start tag: its name and its attributes in order, the values decoded
// (DecodeXmlValue).
struct XmlTag {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
};

// XmlEventHandler receives the markup of a document in order, as the host's importers take
// it: elements, the text between markup (condensed, see DecodeXmlText; blank text is not
// delivered), CDATA sections, and comments and processing instructions as written.
class XmlEventHandler {
public:
    virtual ~XmlEventHandler() = default;
    // startElement opens an element; `depth` is 1 for the root. The handler may take the
    // tag's strings.
    virtual void startElement(XmlTag& tag, std::size_t depth) = 0;
    // endElement closes the element opened last at `depth`.
    virtual void endElement(std::size_t depth) = 0;
    // text is text inside the element at `depth`: decoded and condensed, or the content of a
    // CDATA section as written (`cdata`).
    virtual void text(const std::string& value, bool cdata, std::size_t depth) = 0;
    // markup is a comment ("<!--...-->") or processing instruction ("<?...?>") as written,
    // inside the element at `depth` (0 before or after the root).
    virtual void markup(const std::string& written, std::size_t depth) = 0;
};

// ReadXmlEvents reads the file `path` (regular, within `limits`; see orvex::sys::readXmlFile)
// with expat and delivers its events to `handler`. Text that is not well-formed UTF-8 is read
// as ISO-8859-1 and its bytes delivered as they are; numeric references become UTF-8 when the
// document is UTF-8 by its byte-order mark or declaration, else one byte. A document that
// declares entities or has an internal subset is refused as malformed (see
// orvex::sys::ExpatParser). Returns false, after delivering what came before, for a file that
// cannot be read, is over the limits (as expat reads it), is refused or is not well-formed
// XML.
bool ReadXmlEvents(const std::string& path, const orvex::sys::XmlLimits& limits,
                   XmlEventHandler& handler);

} // namespace draftel

#endif
