// TinyXMLParser: an IXMLParser over TinyXML, for clients of the package library that want the
// package-properties document read (pkgtool and the package library's tests).
#pragma once

#include <pkglib/IXMLParser.h>

// By path: this header is included by targets that do not see the platform folder.
#include "../../platform/system/XmlInput.h"

#include <tinyxml.h>

#include <istream>
#include <iterator>
#include <string>
#include <vector>

namespace pkgtool {

// TinyXMLParser parses a whole document with TinyXML and delivers its nodes as events to the
// handler, in document order; it stops at the first callback that returns -1. The text is parsed
// as UTF-8 whatever its declaration says, or byte by byte when it is not well-formed UTF-8, so
// such bytes reach the handler as they are. parse returns 0 when the document was read and
// delivered to its end, 1 for a syntax error, -1 when a callback stopped it.
class TinyXMLParser : public pkg::IXMLParser {
public:
    void setEventHandler(pkg::IXMLParser_EventHandler* handler) override { fHandler = handler; }

    int parse(std::istream& stream) override {
        const std::string text((std::istreambuf_iterator<char>(stream)),
                               std::istreambuf_iterator<char>());
        TiXmlDocument doc;
        if (!orvex::sys::parseXmlText(doc, text, TIXML_ENCODING_UTF8))
            return 1;
        if (fHandler == nullptr)
            return 0;
        for (const TiXmlNode* node = doc.FirstChild(); node != nullptr; node = node->NextSibling())
            if (!deliver(node))
                return -1;
        return 0;
    }

    void reset() override { fHandler = nullptr; }

private:
    // deliver sends the events of `node` and its children; false once a callback said stop.
    bool deliver(const TiXmlNode* node) {
        switch (node->Type()) {
        case TiXmlNode::TINYXML_ELEMENT: {
            const TiXmlElement* element = node->ToElement();
            std::vector<const char*> attributes;
            for (const TiXmlAttribute* a = element->FirstAttribute(); a != nullptr; a = a->Next()) {
                attributes.push_back(a->Name());
                attributes.push_back(a->Value());
            }
            attributes.push_back(nullptr);
            if (fHandler->startElement(element->Value(), attributes.data()) == -1)
                return false;
            for (const TiXmlNode* child = node->FirstChild(); child != nullptr;
                 child = child->NextSibling())
                if (!deliver(child))
                    return false;
            return fHandler->endElement(element->Value()) != -1;
        }
        case TiXmlNode::TINYXML_TEXT: {
            const std::string text = node->Value();
            return fHandler->characterData(text.data(), static_cast<int>(text.size())) != -1;
        }
        case TiXmlNode::TINYXML_COMMENT: {
            const std::string text = node->Value();
            return fHandler->comment(text.data(), static_cast<int>(text.size())) != -1;
        }
        case TiXmlNode::TINYXML_DECLARATION: {
            const std::string data = node->Value();
            return fHandler->processingInstruction("xml", data.data(),
                                                   static_cast<int>(data.size())) != -1;
        }
        default:
            return true;
        }
    }

    pkg::IXMLParser_EventHandler* fHandler = nullptr;
};

} // namespace pkgtool
