#include "XmlText.h"

#include "Utf8.h"

#include <cstdio>
#include <cstring>

namespace draftel {

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool IsByteOrderMark(const std::string& text, std::size_t at) {
    if (text.size() - at < 3 || static_cast<unsigned char>(text[at]) != 0xEF)
        return false;
    const unsigned char b1 = static_cast<unsigned char>(text[at + 1]);
    const unsigned char b2 = static_cast<unsigned char>(text[at + 2]);
    return (b1 == 0xBB && b2 == 0xBF) || (b1 == 0xBF && (b2 == 0xBE || b2 == 0xBF));
}

// DecodeChar appends the character at raw[at] (a reference counts as one) and returns the
// position after it.
std::size_t DecodeChar(const std::string& raw, std::size_t at, bool utf8, std::string& out) {
    static const struct {
        const char* text;
        char c;
    } gEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    if (raw[at] != '&') {
        out += raw[at];
        return at + 1;
    }
    if (raw.compare(at, 2, "&#") == 0) {
        const bool hex = raw.compare(at, 3, "&#x") == 0;
        const std::size_t digits = at + (hex ? 3 : 2);
        const std::size_t semicolon = raw.find(';', digits);
        if (semicolon != std::string::npos) {
            unsigned long code = 0;
            bool valid = true;
            for (std::size_t i = digits; i < semicolon && valid; ++i) {
                const char c = raw[i];
                const int digit = c >= '0' && c <= '9'          ? c - '0'
                                  : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                                  : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                                : -1;
                valid = digit >= 0;
                code = code * (hex ? 16 : 10) + static_cast<unsigned long>(digit);
            }
            if (valid) {
                if (!utf8)
                    out += static_cast<char>(code);
                else if (code < 0x200000) // TinyXML writes nothing for larger numbers
                    AppendUtf8(out, static_cast<char32_t>(code));
                return semicolon + 1;
            }
        }
    }
    for (const auto& entity : gEntities) {
        const std::size_t n = std::strlen(entity.text);
        if (raw.compare(at, n, entity.text) == 0) {
            out += entity.c;
            return at + n;
        }
    }
    out += '&';
    return at + 1;
}

} // namespace

std::string DecodeXmlValue(const std::string& raw, bool utf8) {
    if (raw.find('&') == std::string::npos)
        return raw;
    std::string out;
    out.reserve(raw.size());
    for (std::size_t at = 0; at < raw.size();)
        at = DecodeChar(raw, at, utf8, out);
    return out;
}

std::string DecodeXmlText(const std::string& raw, bool utf8) {
    std::string out;
    std::size_t at = 0;
    while (at < raw.size() && (IsSpace(raw[at]) || (utf8 && IsByteOrderMark(raw, at))))
        at += IsSpace(raw[at]) ? 1 : 3;
    bool space = false;
    while (at < raw.size()) {
        if (IsSpace(raw[at])) {
            space = true;
            ++at;
            continue;
        }
        if (space) {
            out += ' ';
            space = false;
        }
        at = DecodeChar(raw, at, utf8, out);
    }
    // A text of references to white space only is blank too.
    for (char c : out)
        if (!IsSpace(c))
            return out;
    return std::string();
}

std::string EncodeXmlText(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size();) {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        if (c == '&' && i + 2 < value.size() && value[i + 1] == '#' && value[i + 2] == 'x') {
            // A hexadecimal reference already: passed through up to its ';'.
            while (i + 1 < value.size()) {
                out += value[i++];
                if (value[i] == ';')
                    break;
            }
        } else if (c == '&') {
            out += "&amp;";
            ++i;
        } else if (c == '<') {
            out += "&lt;";
            ++i;
        } else if (c == '>') {
            out += "&gt;";
            ++i;
        } else if (c == '"') {
            out += "&quot;";
            ++i;
        } else if (c == '\'') {
            out += "&apos;";
            ++i;
        } else if (c < 32) {
            char reference[8];
            std::snprintf(reference, sizeof reference, "&#x%02X;", static_cast<unsigned>(c));
            out += reference;
            ++i;
        } else {
            out += static_cast<char>(c);
            ++i;
        }
    }
    return out;
}

} // namespace draftel
