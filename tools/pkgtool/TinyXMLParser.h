// TinyXMLParser: an IXMLParser over TinyXML, for clients of the package library that want the
// package-properties document read (pkgtool and the package library's tests).
#pragma once

#include "BoundedXMLParser.h"

#include "support/XmlInput.h"

#include <tinyxml.h>

#include <cstddef>
#include <istream>
#include <string>
#include <vector>

namespace pkgtool {

// TinyXMLParser parses a whole document with TinyXML and delivers its nodes as events to the
// handler, in document order; it stops at the first callback that returns -1. The text is parsed
// as UTF-8 whatever its declaration says, or byte by byte when it is not well-formed UTF-8, so
// such bytes reach the handler as they are. A text over kMaxBytes, or nesting elements deeper
// than a few hundred levels, is a syntax error and is not parsed. parse returns 0 when the
// document was read and delivered to its end, 1 for a syntax error, -1 when a callback stopped
// it.
class TinyXMLParser : public BoundedXMLParser {
public:
    int parse(std::istream& stream) override {
        const std::string text = readText(stream);
        TiXmlDocument doc;
        if (!orvex::sys::parseXmlText(doc, text, TIXML_ENCODING_UTF8, {kMaxBytes}))
            return 1;
        if (fHandler == nullptr)
            return 0;
        // The walk keeps no stack of its own: a node's parent and next sibling lead back up.
        const TiXmlNode* node = doc.FirstChild();
        while (node != nullptr) {
            if (!enter(node))
                return -1;
            if (node->ToElement() != nullptr && node->FirstChild() != nullptr) {
                node = node->FirstChild();
                continue;
            }
            for (;;) {
                if (node->ToElement() != nullptr && fHandler->endElement(node->Value()) == -1)
                    return -1;
                if (node->NextSibling() != nullptr) {
                    node = node->NextSibling();
                    break;
                }
                node = node->Parent();
                if (node == &doc) {
                    node = nullptr;
                    break;
                }
            }
        }
        return 0;
    }

private:
    // enter sends the event that opens `node` (or is the whole of it); false once a callback
    // said stop.
    bool enter(const TiXmlNode* node) {
        switch (node->Type()) {
        case TiXmlNode::TINYXML_ELEMENT: {
            const TiXmlElement* element = node->ToElement();
            std::vector<const char*> attributes;
            for (const TiXmlAttribute* a = element->FirstAttribute(); a != nullptr; a = a->Next()) {
                attributes.push_back(a->Name());
                attributes.push_back(a->Value());
            }
            attributes.push_back(nullptr);
            return fHandler->startElement(element->Value(), attributes.data()) != -1;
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
};

} // namespace pkgtool
