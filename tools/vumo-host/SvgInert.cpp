#include "SvgInert.h"

#include "support/XmlEscape.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace {

// gInertElements are sorted for binary search.
const char* const gInertElements[] = {
    "circle",  "clipPath", "defs",           "desc",           "ellipse",  "g",
    "image",   "line",     "linearGradient", "mask",           "metadata", "path",
    "pattern", "polygon",  "polyline",       "radialGradient", "rect",     "stop",
    "svg",     "symbol",   "text",           "title",          "tspan",
};

// gInertAttributes are sorted for binary search: geometry, presentation and text attributes,
// namespaces and references (whose values IsInertAttribute checks).
const char* const gInertAttributes[] = {
    "class",
    "clip-path",
    "clip-rule",
    "clipPathUnits",
    "color",
    "cx",
    "cy",
    "d",
    "display",
    "dominant-baseline",
    "dx",
    "dy",
    "fill",
    "fill-opacity",
    "fill-rule",
    "font-family",
    "font-size",
    "font-stretch",
    "font-style",
    "font-variant",
    "font-weight",
    "fr",
    "fx",
    "fy",
    "gradientTransform",
    "gradientUnits",
    "height",
    "href",
    "id",
    "lengthAdjust",
    "letter-spacing",
    "mask",
    "maskContentUnits",
    "maskUnits",
    "offset",
    "opacity",
    "paint-order",
    "patternContentUnits",
    "patternTransform",
    "patternUnits",
    "points",
    "preserveAspectRatio",
    "r",
    "rotate",
    "rx",
    "ry",
    "spreadMethod",
    "stop-color",
    "stop-opacity",
    "stroke",
    "stroke-dasharray",
    "stroke-dashoffset",
    "stroke-linecap",
    "stroke-linejoin",
    "stroke-miterlimit",
    "stroke-opacity",
    "stroke-width",
    "style",
    "text-anchor",
    "text-decoration",
    "textLength",
    "transform",
    "version",
    "viewBox",
    "visibility",
    "width",
    "word-spacing",
    "writing-mode",
    "x",
    "x1",
    "x2",
    "xlink:href",
    "xml:lang",
    "xml:space",
    "xmlns",
    "xmlns:xlink",
    "y",
    "y1",
    "y2",
};

// The order is strcmp's byte order, so capitals come before small letters and "clip-rule" comes
// before "clipPathUnits", as '-' is less than 'P'. An entry added out of this order can make the
// search miss names that are listed. The match is case-sensitive.
bool InSorted(const char* const* begin, const char* const* end, const std::string& name) {
    return std::binary_search(begin, end, name.c_str(),
                              [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
}

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// InertReference is true for a reference to inline image data, to an element of the document
// ("#id") or to a path that names neither a scheme nor a host. A viewer reads the reference as
// a URL parser does: leading spaces and control characters and every tab and line break are
// dropped and '\' counts as '/', so "//host/x", "\\host\x" and " /\t/host/x" all fetch from a
// host (over SMB, on Windows).
bool InertReference(const std::string& value) {
    std::string target;
    for (char c : value) {
        if (c == '\t' || c == '\n' || c == '\r' ||
            (target.empty() && static_cast<unsigned char>(c) <= 0x20))
            continue;
        target += c == '\\' ? '/' : c;
    }
    const std::string lower = Lower(target);
    if (lower.compare(0, 11, "data:image/") == 0 || lower.compare(0, 1, "#") == 0)
        return true;
    if (target.compare(0, 2, "//") == 0)
        return false;
    const std::string::size_type colon = target.find(':');
    const std::string::size_type slash = target.find('/');
    return colon == std::string::npos || (slash != std::string::npos && slash < colon);
}

// gInertFunctions are sorted for binary search: the CSS functions of colours and transforms,
// which load nothing. Any other function may (image-set(), -webkit-image-set(), image(),
// cross-fade() take URLs as plain strings), and url() is checked on its own.
const char* const gInertFunctions[] = {
    "calc",   "hsl",    "hsla",  "matrix", "rgb",       "rgba",       "rotate",     "scale",
    "scalex", "scaley", "skewx", "skewy",  "translate", "translatex", "translatey", "url",
};

bool IsCssNameChar(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u >= 0x80 || std::isalnum(u) || c == '-' || c == '_';
}

// InertFunctions is true when every parenthesis of the value `lower` (in lower case) opens a
// function of gInertFunctions.
bool InertFunctions(const std::string& lower) {
    for (std::string::size_type open = lower.find('('); open != std::string::npos;
         open = lower.find('(', open + 1)) {
        std::string::size_type start = open;
        while (start > 0 && IsCssNameChar(lower[start - 1]))
            --start;
        if (!InSorted(std::begin(gInertFunctions), std::end(gInertFunctions),
                      lower.substr(start, open - start)))
            return false;
    }
    return true;
}

// InertValue is true for a value whose every url(...) is a reference into the document, whose
// functions load nothing (when `css`, a value a style or presentation attribute takes) and
// that holds no style-sheet import or expression.
bool InertValue(const std::string& value, bool css) {
    const std::string lower = Lower(value);
    if (lower.find("@import") != std::string::npos ||
        lower.find("expression") != std::string::npos ||
        lower.find("javascript:") != std::string::npos || lower.find('\\') != std::string::npos)
        return false;
    if (css && !InertFunctions(lower))
        return false;
    for (std::string::size_type at = lower.find("url("); at != std::string::npos;
         at = lower.find("url(", at + 4)) {
        std::string inside = value.substr(at + 4);
        inside.erase(0, inside.find_first_not_of(" \t\n\r'\""));
        if (inside.compare(0, 1, "#") != 0)
            return false;
    }
    return true;
}

// Decoded returns an attribute value as escaped in markup, with its entity references replaced
// by the characters they name (an unknown one stays as written).
std::string Decoded(const std::string& escaped) {
    static const struct {
        const char* entity;
        char c;
    } gEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    // One pass, and what has been decoded is not read again: "&amp;lt;" becomes "&lt;", not "<".
    for (std::string::size_type i = 0; i < escaped.size();) {
        bool replaced = false;
        if (escaped[i] == '&') {
            for (const auto& e : gEntities) {
                const std::size_t n = std::strlen(e.entity);
                if (escaped.compare(i, n, e.entity) == 0) {
                    out += e.c;
                    i += n;
                    replaced = true;
                    break;
                }
            }
            if (!replaced && escaped.compare(i, 2, "&#") == 0) {
                const std::string::size_type semicolon = escaped.find(';', i);
                if (semicolon != std::string::npos) {
                    // For "&#x6A;" the semicolon is 5 places after the "&", so 5 - 3 = 2 digits
                    // are taken, "6A", which is 'j'. The decimal form has a prefix one character
                    // shorter.
                    const bool hex = escaped.compare(i, 3, "&#x") == 0;
                    const std::string digits =
                        escaped.substr(i + (hex ? 3 : 2), semicolon - i - (hex ? 3 : 2));
                    char* end = nullptr;
                    const unsigned long code = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
                    // The number must use up all the digits and be below 0x80, so that it fits one
                    // output byte. "&#233;" therefore stays as written.
                    if (!digits.empty() && *end == '\0' && code < 0x80) {
                        out += static_cast<char>(code);
                        i = semicolon + 1;
                        replaced = true;
                    }
                }
            }
        }
        // Moves on by one character, so an unknown reference is copied from its "&" onwards and
        // the loop always advances.
        if (!replaced)
            out += escaped[i++];
    }
    return out;
}

// Tag is one start tag of the markup.
struct Tag {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes; // values as escaped
    // Runs parallel to attributes: quotes[i] is the quote character around value i, needed to
    // write the value back without escaping it again.
    std::vector<char> quotes;
    bool empty = false;
};

bool IsNameChar(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up are accepted so that a name in UTF-8 is read as one piece.
    return u >= 0x80 || std::isalnum(u) || c == '_' || c == '-' || c == '.' || c == ':';
}

// ReadTag reads the start tag at markup[at] ('<' then a name) into tag and returns the position
// after it, or npos when it does not end well.
std::string::size_type ReadTag(const std::string& markup, std::string::size_type at, Tag& tag) {
    // Traced on <g id="a"> from position 0: the name ends at 2, the attribute name runs from 3 to
    // 5, the quote is at 6 and its partner at 8, so the value is the one character at 7. The '>'
    // at 9 then gives a return of 10.
    std::string::size_type p = at + 1;
    while (p < markup.size() && IsNameChar(markup[p]))
        ++p;
    tag.name = markup.substr(at + 1, p - at - 1);
    for (;;) {
        while (p < markup.size() && std::isspace(static_cast<unsigned char>(markup[p])))
            ++p;
        if (p >= markup.size())
            return std::string::npos;
        if (markup[p] == '>')
            return p + 1;
        if (markup.compare(p, 2, "/>") == 0) {
            tag.empty = true;
            return p + 2;
        }
        const std::string::size_type nameStart = p;
        while (p < markup.size() && IsNameChar(markup[p]))
            ++p;
        // An attribute needs a name, an "=" directly after it and a quoted value. A bare attribute
        // or blanks around the "=" make the whole tag fail.
        if (p == nameStart || p + 1 >= markup.size() || markup[p] != '=' ||
            (markup[p + 1] != '"' && markup[p + 1] != '\''))
            return std::string::npos;
        const char quote = markup[p + 1];
        // The search is for the same quote character, so a '>' or the other kind of quote inside
        // the value does not end it.
        const std::string::size_type close = markup.find(quote, p + 2);
        if (close == std::string::npos)
            return std::string::npos;
        tag.attributes.emplace_back(markup.substr(nameStart, p - nameStart),
                                    markup.substr(p + 2, close - p - 2));
        tag.quotes.push_back(quote);
        p = close + 1;
    }
}

// InertComment is true for a comment body that XML allows as it stands.
bool InertComment(const std::string& body) {
    // XML forbids "--" in a comment and a "-" just before its end. The last test refuses a body
    // that sanitizeXml would change.
    return body.find("--") == std::string::npos && (body.empty() || body.back() != '-') &&
           orvex::sys::sanitizeXml(body) == body;
}

} // namespace

bool IsInertElement(const std::string& name) {
    return InSorted(std::begin(gInertElements), std::end(gInertElements), name);
}

bool IsInertAttribute(const std::string& name, const std::string& value) {
    // Namespace declarations are inert whatever they declare.
    if (name.compare(0, 6, "xmlns:") != 0 &&
        !InSorted(std::begin(gInertAttributes), std::end(gInertAttributes), name))
        return false;
    const bool reference = name == "href" || name == "xlink:href";
    if (reference && !InertReference(value))
        return false;
    // Names and references are no CSS: "images/sun(2).png" and id "layer(1)" stay.
    return InertValue(value, !reference && name != "id" && name != "class");
}

// Rebuilds the markup piece by piece, and whatever the input, each element it opens is also
// closed. A construct that never ends stops the reading: the rest is dropped, but what was kept so
// far is still returned.
std::string InertMarkup(const std::string& markup) {
    std::string out;
    std::vector<std::string> open; // the kept elements not yet closed
    std::size_t skipping = 0;      // depth inside an element left out
    std::string::size_type p = 0;
    while (p < markup.size()) {
        if (markup[p] != '<') {
            std::string::size_type next = markup.find('<', p);
            if (next == std::string::npos)
                next = markup.size();
            if (!skipping)
                out += orvex::sys::sanitizeXml(markup.substr(p, next - p));
            p = next;
        } else if (markup.compare(p, 4, "<!--") == 0) {
            const std::string::size_type end = markup.find("-->", p + 4);
            if (end == std::string::npos)
                break;
            const std::string body = markup.substr(p + 4, end - p - 4);
            if (!skipping && InertComment(body))
                out += "<!--" + body + "-->";
            p = end + 3;
        } else if (markup.compare(p, 9, "<![CDATA[") == 0) {
            const std::string::size_type end = markup.find("]]>", p + 9);
            if (end == std::string::npos)
                break;
            // CDATA content is literal text, so it is escaped here and goes out as ordinary
            // character data.
            if (!skipping)
                out += orvex::sys::escapeXmlChars(markup.substr(p + 9, end - p - 9));
            p = end + 3;
        } else if (markup.compare(p, 2, "</") == 0) {
            const std::string::size_type end = markup.find('>', p);
            if (end == std::string::npos)
                break;
            // The name in the end tag is not looked at. Inside a left-out element it only lowers
            // the depth; otherwise it closes the innermost kept element, which keeps the output
            // nested properly. With nothing open it is dropped.
            if (skipping)
                --skipping;
            else if (!open.empty()) {
                out += "</" + open.back() + ">";
                open.pop_back();
            }
            p = end + 1;
        } else if (p + 1 < markup.size() && IsNameChar(markup[p + 1])) {
            Tag tag;
            const std::string::size_type end = ReadTag(markup, p, tag);
            if (end == std::string::npos)
                break;
            p = end;
            if (skipping || !IsInertElement(tag.name)) {
                // Inside a left-out element even listed tags count, because their end tags will
                // lower the depth again: a refused element around <g>x</g> goes 1, 2, 1, 0. An
                // empty tag has no end tag and adds nothing.
                skipping += tag.empty ? 0 : 1;
                continue;
            }
            out += "<" + tag.name;
            for (std::size_t i = 0; i < tag.attributes.size(); ++i) {
                const auto& attribute = tag.attributes[i];
                // Decoding first lets the check see what an XML reader would: "&#106;avascript:"
                // is judged as "javascript:".
                if (!IsInertAttribute(attribute.first, Decoded(attribute.second)))
                    continue;
                // The original quote is used again, since the value may hold the other kind
                // unescaped.
                out += " " + attribute.first + "=" + tag.quotes[i] +
                       orvex::sys::sanitizeXml(attribute.second) + tag.quotes[i];
            }
            if (tag.empty) {
                out += " />";
            } else {
                out += ">";
                // Only tags with a separate end tag are pushed, so that open matches the end tags
                // still to be written.
                open.push_back(tag.name);
            }
        } else {
            // A processing instruction, a declaration or a stray '<'.
            const std::string::size_type end = markup.find('>', p);
            // Everything up to the next '>' goes, so "a < b > c" keeps "a " and " c".
            if (end == std::string::npos)
                break;
            p = end + 1;
        }
    }
    // Closes what the input left open, innermost first, also after an early stop.
    for (; !open.empty(); open.pop_back())
        out += "</" + open.back() + ">";
    return out;
}

namespace {

// IdByte appends byte `c` of an id to `id`, kept when `keep` allows it, else in hexadecimal.
void IdByte(std::string& id, char c, bool keep) {
    static const char kHex[] = "0123456789ABCDEF";
    const unsigned char u = static_cast<unsigned char>(c);
    // Letters, digits and "-" stay. The underscore is encoded too, as "_5F", because it introduces
    // the hexadecimal form; without that, different texts could give the same part.
    if (keep && u < 0x80 && (std::isalnum(u) || c == '-')) {
        id += c;
    } else {
        id += '_';
        // The high four bits come first: a space, 0x20, becomes "_20".
        id += kHex[u >> 4];
        id += kHex[u & 15];
    }
}

} // namespace

// The result may be empty or start with a digit or "-", so it suits the inside of an id, as after
// "swatch-", rather than a whole one.
std::string XmlIdPart(const std::string& text) {
    std::string id;
    for (char c : text)
        IdByte(id, c, true);
    return id;
}

std::string XmlId(const std::string& text) {
    // A valid id is returned unchanged. Digits, "-" and "." count as valid only after the first
    // character, and a colon or a non-ASCII byte makes the id invalid.
    bool valid = !text.empty();
    for (std::size_t i = 0; valid && i < text.size(); ++i) {
        const unsigned char u = static_cast<unsigned char>(text[i]);
        valid = u < 0x80 && (std::isalpha(u) || u == '_' ||
                             (i > 0 && (std::isdigit(u) || u == '-' || u == '.')));
    }
    if (valid)
        return text;
    if (text.empty())
        return "_";
    std::string id;
    // An id must not start with a digit or "-", so the first byte is kept only when it is a
    // letter: "1a" becomes "_31a". The rest follows XmlIdPart's rules, so "a b" becomes "a_20b".
    IdByte(id, text[0], std::isalpha(static_cast<unsigned char>(text[0])) != 0);
    return id + XmlIdPart(text.substr(1));
}
