// XmlEscape.h: writing text into XML that other parsers read back.
#pragma once

#include "WellFormedUtf8.h"

#include <cstddef>
#include <cstring>
#include <string>

namespace orvex::sys {

// XmlQuotes says whether escapeXml writes the double quote as an entity.
enum class XmlQuotes {
    kEscape, // for attribute values in double quotes as well as element text
    kKeep,   // for element text only
};

// escapeXml returns `text` with &, <, > and (unless `quotes` is kKeep) the double quote
// written as entities, fit for element text and, with the quote escaped, for attribute values
// in double quotes; every other byte stays as it is.
inline std::string escapeXml(const std::string& text, XmlQuotes quotes = XmlQuotes::kEscape) {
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
            out += quotes == XmlQuotes::kEscape ? "&quot;" : "\"";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// kReplacementCharacter is U+FFFD in UTF-8, which stands for what XML cannot carry.
const char kReplacementCharacter[] = "\xEF\xBF\xBD";

// isXmlCodePoint is true for a character that XML 1.0 allows: tab, line feed, carriage
// return, U+0020 to U+D7FF, U+E000 to U+FFFD and U+10000 to U+10FFFF.
inline bool isXmlCodePoint(unsigned long c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// xmlCharLength returns the length of the UTF-8 sequence at `p` (before `end`) when it is
// well-formed and a character XML 1.0 allows, else 0.
inline std::size_t xmlCharLength(const unsigned char* p, const unsigned char* end) {
    const std::size_t length = utf8SequenceLength(p, end);
    if (length == 1)
        return isXmlCodePoint(*p) ? 1 : 0;
    // Of the longer sequences only U+FFFE and U+FFFF are not characters of XML.
    if (length == 3 && p[0] == 0xEF && p[1] == 0xBF && p[2] >= 0xBE)
        return 0;
    return length;
}

// replaceNonXmlChars returns `text` with every character XML 1.0 does not allow (control
// characters but tab, line feed and carriage return; U+FFFE; U+FFFF) and every byte that is not
// part of well-formed UTF-8 replaced by U+FFFD.
inline std::string replaceNonXmlChars(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* end = p + text.size();
    while (p < end) {
        const std::size_t length = xmlCharLength(p, end);
        if (length == 0) {
            // A character XML does not allow goes as one; a byte that starts none, alone.
            const std::size_t sequence = utf8SequenceLength(p, end);
            out += kReplacementCharacter;
            p += sequence ? sequence : 1;
        } else {
            out.append(reinterpret_cast<const char*>(p), length);
            p += length;
        }
    }
    return out;
}

// escapeXmlChars returns escapeXml(replaceNonXmlChars(text)): text of any bytes written so
// that every XML 1.0 parser reads back what it can of it.
inline std::string escapeXmlChars(const std::string& text) {
    return escapeXml(replaceNonXmlChars(text));
}

// sanitizeXml returns `escaped`, text that is already escaped for XML (element text, or an
// attribute value without its quotes), fit for XML 1.0: predefined entity references and
// numeric references to characters XML allows stay as written; a numeric reference to any
// other character, and every character or byte that replaceNonXmlChars replaces, become U+FFFD;
// an '&' that starts no reference becomes "&amp;" and '<' becomes "&lt;".
inline std::string sanitizeXml(const std::string& escaped) {
    std::string out;
    out.reserve(escaped.size());
    const std::string text = replaceNonXmlChars(escaped);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '<') {
            out += "&lt;";
            continue;
        }
        if (c != '&') {
            out += c;
            continue;
        }
        const std::size_t semicolon = text.find(';', i);
        const std::string name =
            semicolon == std::string::npos ? std::string() : text.substr(i + 1, semicolon - i - 1);
        bool reference =
            name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos";
        if (!reference && name.size() >= 2 && name[0] == '#') {
            const bool hex = name[1] == 'x';
            const std::string digits = name.substr(hex ? 2 : 1);
            bool digitsOnly = !digits.empty() && digits.size() <= 8;
            for (char d : digits)
                digitsOnly = digitsOnly &&
                             (hex ? std::strchr("0123456789abcdefABCDEF", d) != nullptr
                                  : (d >= '0' && d <= '9')) &&
                             d != '\0';
            if (digitsOnly) {
                if (!isXmlCodePoint(std::stoul(digits, nullptr, hex ? 16 : 10))) {
                    out += kReplacementCharacter;
                    i = semicolon;
                    continue;
                }
                reference = true;
            }
        }
        if (reference) {
            out.append(text, i, semicolon - i + 1);
            i = semicolon;
        } else {
            out += "&amp;";
        }
    }
    return out;
}

} // namespace orvex::sys
