// XmlEscape.h: writing text into XML that other parsers read back.
#pragma once

#include <string>

namespace orvex::sys {

// escapeXml returns `text` with &, <, > and the double quote written as entities, fit for
// element text and for attribute values in double quotes; every other byte stays as it is.
inline std::string escapeXml(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace orvex::sys
