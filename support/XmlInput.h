// XmlInput.h: handing text from outside to TinyXML. TinyXML 2.6.2 parsing in UTF-8 mode takes
// the length of a sequence from its lead byte on trust and skips that many bytes, so a sequence
// cut short by the end of the text makes it step over the terminating NUL and read past its
// buffer. Text that is not well-formed UTF-8 is therefore parsed byte by byte
// (TIXML_ENCODING_LEGACY), which never reads beyond the NUL; well-formed text is parsed as
// before. Every text is bounded first (XmlGuard.h): one over its caller's size or nesting
// limit fails as a syntax error would, before TinyXML sees it. Header-only: its users link
// TinyXML already.
#pragma once

#include "WellFormedUtf8.h"
#include "XmlGuard.h"

#include <tinyxml.h>

#include <cstring>
#include <string>

namespace orvex::sys {

// kXmlDefaultLimits bounds text whose caller names no limit of its own.
const XmlLimits kXmlDefaultLimits = {16u << 20};

// parseXmlText parses `text` into `document`, up to its first NUL as TinyXML reads it: with
// `encoding` when that much of it is well-formed UTF-8, else with TIXML_ENCODING_LEGACY and
// without a leading UTF-8 byte-order mark (which only UTF-8 mode skips). Text over `limits`
// is not parsed and fails with TIXML_ERROR. Returns true when TinyXML reported no error.
inline bool parseXmlText(TiXmlDocument& document, const std::string& text, TiXmlEncoding encoding,
                         const XmlLimits& limits = kXmlDefaultLimits) {
    const char* start = text.c_str();
    const std::size_t length = std::strlen(start);
    if (!withinXmlLimits(start, length, limits)) {
        document.SetError(TiXmlBase::TIXML_ERROR, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
        return false;
    }
    if (!isWellFormedUtf8(start, length)) {
        encoding = TIXML_ENCODING_LEGACY;
        if (std::strncmp(start, "\xEF\xBB\xBF", 3) == 0)
            start += 3;
    }
    document.Parse(start, nullptr, encoding);
    return !document.Error();
}

// loadXmlFile reads the file `path` into `document` the way TiXmlDocument::LoadFile(path,
// encoding) does (the document takes the path as its name; a file that cannot be opened or
// read, or is empty, fails; CR LF and lone CR become LF; the text ends at its first NUL) and
// parses it through parseXmlText with `limits`. Only a regular file is read, and never more
// of it than limits.maxBytes (see readXmlFile). Returns true when the file was read and parsed
// without error.
inline bool loadXmlFile(TiXmlDocument& document, const std::string& path,
                        const XmlLimits& limits = kXmlDefaultLimits,
                        TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING) {
    document.Clear();
    document.SetValue(path);
    std::string text;
    int error = TiXmlBase::TIXML_NO_ERROR;
    switch (readXmlFile(path, limits, text)) {
    case XmlFileRead::kRead:
        if (text.empty())
            error = TiXmlBase::TIXML_ERROR_DOCUMENT_EMPTY;
        break;
    case XmlFileRead::kUnreadable:
        error = TiXmlBase::TIXML_ERROR_OPENING_FILE;
        break;
    case XmlFileRead::kTooBig:
        error = TiXmlBase::TIXML_ERROR;
        break;
    }
    if (error != TiXmlBase::TIXML_NO_ERROR) {
        document.SetError(error, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
        return false;
    }
    return parseXmlText(document, text, encoding, limits);
}

} // namespace orvex::sys
