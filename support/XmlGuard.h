// XmlGuard.h: bounding XML text from outside before a parser sees it. TinyXML 2.6.2 parses
// elements by recursion (and frees and prints them the same way), so a few kilobytes of
// "<a><a><a>..." overflow the stack at some tens of thousands of levels; other parsers and the
// code that walks their trees have the same weakness or a memory cost per byte. The guard
// takes the text's size and the deepest element nesting a parser can reach in it, without
// recursing and without allocating. It reads the text as the parser that follows it does:
// TinyXML and expat end a document type declaration, a processing instruction and a name in
// different places, and markup that one parser skips the other builds. Header-only, free of any
// parser, so that the package library, the hook, the plug-in, the stand-in host and the tools
// can all use it.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace orvex::sys {

// kXmlMaxDepth is the deepest element nesting accepted: far beyond any real document (property
// lists, descriptors, SVG artwork and colour themes nest a dozen levels at most), far below
// what a recursive parser's stack survives.
const std::size_t kXmlMaxDepth = 256;

// XmlLimits bounds one kind of document: its size in bytes and its element nesting.
struct XmlLimits {
    std::size_t maxBytes;
    std::size_t maxDepth = kXmlMaxDepth;
};

// XmlParser names the parser that reads a text after the guard.
enum class XmlParser {
    kTinyXml, // TinyXML 2.6.2, in any of its encodings
    kExpat,   // expat without namespace processing, as orvex::sys::ExpatParser makes it
    kAny,     // either: a caller's parser (the package library's IXMLParser) may be any of them
};

namespace xmlguard {

// The scanner below follows TinyXML's own reading of markup, which is also the reading of
// every conforming parser for well-formed text: where a comment, a CDATA section, a
// declaration, an unknown "<!...>" or "<?...?>", a quoted attribute value or a character
// reference ends decides what is markup and what is not, and so what nests. It is exact
// where TinyXML is lenient (a "&#x...;" reference is skipped up to its ';' as TinyXML skips
// it, markup characters included) and stops where TinyXML stops with an error.

inline bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// isNameStart: TinyXML takes every byte from 127 up as a letter.
inline bool isNameStart(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u >= 127 || c == '_' || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

inline bool isNameChar(char c) {
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':';
}

inline bool startsWith(const char* p, const char* end, const char* word) {
    const std::size_t n = std::strlen(word);
    return static_cast<std::size_t>(end - p) >= n && std::memcmp(p, word, n) == 0;
}

// startsWithNoCase compares ASCII letters without regard to case; `word` is lower case.
inline bool startsWithNoCase(const char* p, const char* end, const char* word) {
    for (; *word; ++p, ++word) {
        if (p == end)
            return false;
        char c = *p;
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != *word)
            return false;
    }
    return true;
}

// pastText returns the position after the first `word` at or after p, or null.
inline const char* pastText(const char* p, const char* end, const char* word) {
    const std::size_t n = std::strlen(word);
    for (; static_cast<std::size_t>(end - p) >= n; ++p)
        if (std::memcmp(p, word, n) == 0)
            return p + n;
    return nullptr;
}

// stepChar steps over one character of text or of a quoted value as TinyXML reads them: a
// numeric reference "&#...;" or "&#x...;" is taken up to its ';' whatever lies before the last
// digits; null where TinyXML fails on a reference.
inline const char* stepChar(const char* p, const char* end) {
    if (*p != '&' || end - p < 3 || p[1] != '#')
        return p + 1;
    const bool hex = p[2] == 'x';
    const char* from = p + (hex ? 3 : 2);
    if (from == end)
        return nullptr;
    const char* semicolon = static_cast<const char*>(std::memchr(from, ';', end - from));
    if (!semicolon)
        return nullptr;
    for (const char* q = semicolon - 1; *q != (hex ? 'x' : '#'); --q) {
        const char c = *q;
        const bool digit =
            (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
        if (!digit)
            return nullptr;
    }
    return semicolon + 1;
}

// pastQuoted returns the position after the quote that closes a value begun before p.
inline const char* pastQuoted(const char* p, const char* end, char quote) {
    while (p && p < end) {
        const char* close = static_cast<const char*>(std::memchr(p, quote, end - p));
        if (!close)
            return nullptr;
        const char* amp = static_cast<const char*>(std::memchr(p, '&', close - p));
        if (!amp)
            return close + 1;
        p = stepChar(amp, end);
    }
    return nullptr;
}

// isByteOrderMark: in UTF-8 mode TinyXML skips these three sequences as white space, in the
// other modes it does not.
inline bool isByteOrderMark(const char* p, const char* end) {
    return end - p >= 3 && static_cast<unsigned char>(p[0]) == 0xEF &&
           ((static_cast<unsigned char>(p[1]) == 0xBB &&
             static_cast<unsigned char>(p[2]) == 0xBF) ||
            (static_cast<unsigned char>(p[1]) == 0xBF &&
             (static_cast<unsigned char>(p[2]) == 0xBE ||
              static_cast<unsigned char>(p[2]) == 0xBF)));
}

// declarationEnd returns the position after an XML declaration whose "<?xml" ends just before
// p, read as TinyXML reads it outside UTF-8 mode: it ends at the first '>' outside the quoted
// values of its version, encoding and standalone attributes. Null where TinyXML fails.
inline const char* declarationEnd(const char* p, const char* end) {
    auto skipSpace = [end](const char* q) {
        while (q < end && isSpace(*q))
            ++q;
        return q;
    };
    while (p < end) {
        if (*p == '>')
            return p + 1;
        p = skipSpace(p);
        if (startsWithNoCase(p, end, "version") || startsWithNoCase(p, end, "encoding") ||
            startsWithNoCase(p, end, "standalone")) {
            while (p < end && isNameChar(*p))
                ++p;
            p = skipSpace(p);
            if (p == end || *p != '=')
                return nullptr;
            p = skipSpace(p + 1);
            if (p == end)
                return nullptr;
            if (*p == '"' || *p == '\'') {
                p = pastQuoted(p + 1, end, *p);
                if (!p)
                    return nullptr;
            } else {
                for (; p < end && !isSpace(*p) && *p != '/' && *p != '>'; ++p)
                    if (*p == '"' || *p == '\'')
                        return nullptr;
            }
        } else {
            while (p < end && *p != '>' && !isSpace(*p))
                ++p;
        }
    }
    return nullptr;
}

// modeDependent is true when a byte-order mark lies in [p, to): in UTF-8 mode TinyXML skips
// one as white space inside a declaration, which can move its end; up to the first such mark
// every mode reads a declaration alike.
inline bool modeDependent(const char* p, const char* to, const char* end) {
    for (; p < to; ++p)
        if (isByteOrderMark(p, end))
            return true;
    return false;
}

// doctypeEnd returns the position after a document type declaration whose "<!" ends just
// before p, read as expat reads one: up to the first '>' outside its quoted literals (which may
// hold '>', "<!--" or anything but their quote). Sets `subset` and returns null at an internal
// subset ('[' outside the literals), which expat reads up to "]>" by rules of its own; null
// where the declaration does not end.
inline const char* doctypeEnd(const char* p, const char* end, bool& subset) {
    while (p < end) {
        if (*p == '>')
            return p + 1;
        if (*p == '[') {
            subset = true;
            return nullptr;
        }
        if (*p == '"' || *p == '\'') {
            const char* close = static_cast<const char*>(std::memchr(p + 1, *p, end - p - 1));
            if (!close)
                return nullptr;
            p = close + 1;
        } else {
            ++p;
        }
    }
    return nullptr;
}

} // namespace xmlguard

// xmlNestingDepth returns the deepest nesting of elements that `parser` reaches in the `size`
// bytes at `text` (read up to the first NUL, where TinyXML stops and expat fails): 1 for
// "<a/>", 2 for "<a><b/></a>", 0 for text without elements. It never underestimates the
// parser's nesting (TinyXML's in any of its encodings); it stops counting once the nesting
// exceeds `stopAbove`. It returns the largest std::size_t for text that it cannot answer for:
// for TinyXML, text whose reading depends on the encoding (a byte-order mark inside an XML
// declaration); for expat, a document type declaration with an internal subset, where entities
// are declared (and which ExpatParser refuses in any case). For kAny it answers for both.
inline std::size_t xmlNestingDepth(const char* text, std::size_t size, std::size_t stopAbove,
                                   XmlParser parser = XmlParser::kTinyXml) {
    using namespace xmlguard;
    if (parser == XmlParser::kAny)
        return std::max(xmlNestingDepth(text, size, stopAbove, XmlParser::kTinyXml),
                        xmlNestingDepth(text, size, stopAbove, XmlParser::kExpat));
    const bool expat = parser == XmlParser::kExpat;
    const void* nul = std::memchr(text, '\0', size);
    const char* end = nul ? static_cast<const char*>(nul) : text + size;
    std::size_t open = 0, deepest = 0;
    const char* p = text;
    while (p && p < end && deepest <= stopAbove) {
        if (*p != '<') {
            // Up to the next '<', only a reference can hide markup.
            const char* lt = static_cast<const char*>(std::memchr(p, '<', end - p));
            const char* to = lt ? lt : end;
            const char* amp = static_cast<const char*>(std::memchr(p, '&', to - p));
            p = amp ? stepChar(amp, end) : to;
        } else if (startsWith(p, end, "</")) {
            // At the top level TinyXML reads "</...>" as an unknown node: the same extent.
            if (open > 0)
                --open;
            p = pastText(p + 2, end, ">");
        } else if (expat && startsWith(p, end, "<?")) {
            // Expat ends the XML declaration and every processing instruction at "?>" only.
            p = pastText(p + 2, end, "?>");
        } else if (startsWithNoCase(p, end, "<?xml")) {
            const char* after = declarationEnd(p + 5, end);
            if (modeDependent(p + 5, after ? after : end, end))
                return static_cast<std::size_t>(-1);
            p = after;
        } else if (startsWith(p, end, "<!--")) {
            p = pastText(p + 4, end, "-->");
        } else if (startsWith(p, end, "<![CDATA[")) {
            p = pastText(p + 9, end, "]]>");
        } else if (expat && startsWith(p, end, "<!")) {
            // Anywhere but before the root expat fails on "<!": only a document type
            // declaration matters.
            bool subset = false;
            p = doctypeEnd(p + 2, end, subset);
            if (subset)
                return static_cast<std::size_t>(-1);
        } else if (end - p >= 2 && (isNameStart(p[1]) || (expat && p[1] == ':'))) {
            // An element (expat without namespaces also starts a name with ':'): quoted values
            // may hold '>' and "/>"; nothing else in a start tag that the parser accepts can.
            if (open + 1 > deepest)
                deepest = open + 1;
            const char* q = p + 2;
            for (;;) {
                if (!q || q == end) {
                    q = nullptr;
                } else if (*q == '"' || *q == '\'') {
                    q = pastQuoted(q + 1, end, *q);
                    continue;
                } else if (*q == '>') {
                    ++open;
                    ++q;
                } else if (*q == '/' && q + 1 < end && q[1] == '>') {
                    q += 2;
                } else {
                    ++q;
                    continue;
                }
                break;
            }
            p = q;
        } else {
            // "<!DOCTYPE ...>", "<?target ...?>" and any other '<': an unknown node up to '>'.
            p = pastText(p + 1, end, ">");
        }
    }
    return deepest;
}

// withinXmlLimits returns true when the `size` bytes at `text` are no more than
// `limits.maxBytes` and nest elements no deeper than `limits.maxDepth` as `parser` reads them
// (see xmlNestingDepth).
inline bool withinXmlLimits(const char* text, std::size_t size, const XmlLimits& limits,
                            XmlParser parser = XmlParser::kTinyXml) {
    return size <= limits.maxBytes &&
           xmlNestingDepth(text, size, limits.maxDepth, parser) <= limits.maxDepth;
}

// XmlFileRead is what readXmlFile came to.
enum class XmlFileRead {
    kRead,       // the text was read
    kUnreadable, // the file could not be opened or read, or is not a regular file
    kTooBig,     // the file holds more than the limit allows; it was not read beyond that
};

// readXmlFile reads the regular file `path` into `text` as XML readers take it: CR LF and a
// lone CR become LF, and the text ends at its first NUL. The file is opened without blocking
// and checked first, so a FIFO or device is refused unread; no more than limits.maxBytes + 1
// bytes of it are ever held. `text` is only changed for kRead.
inline XmlFileRead readXmlFile(const std::string& path, const XmlLimits& limits,
                               std::string& text) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return XmlFileRead::kUnreadable;
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return XmlFileRead::kUnreadable;
    }
    if (static_cast<unsigned long long>(status.st_size) > limits.maxBytes) {
        ::close(fd);
        return XmlFileRead::kTooBig;
    }
    // The file may grow while it is read: reading one byte more than the limit tells.
    const std::size_t cap = limits.maxBytes + 1;
    std::string bytes(std::min(static_cast<std::size_t>(status.st_size) + 1, cap), '\0');
    std::size_t got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (got == cap)
                break;
            bytes.resize(std::min(cap, 2 * got));
        }
        const ssize_t n = ::read(fd, &bytes[got], bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return XmlFileRead::kUnreadable;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (got > limits.maxBytes)
        return XmlFileRead::kTooBig;
    const void* nul = std::memchr(bytes.data(), '\0', got);
    if (nul)
        got = static_cast<std::size_t>(static_cast<const char*>(nul) - bytes.data());
    const void* cr = std::memchr(bytes.data(), '\r', got);
    std::size_t kept =
        cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - bytes.data()) : got;
    for (std::size_t i = kept; i < got; ++i) {
        if (bytes[i] == '\r') {
            bytes[kept++] = '\n';
            if (i + 1 < got && bytes[i + 1] == '\n')
                ++i;
        } else {
            bytes[kept++] = bytes[i];
        }
    }
    bytes.resize(kept);
    text.swap(bytes);
    return XmlFileRead::kRead;
}

} // namespace orvex::sys
