// XmlInput.h: handing text from outside to TinyXML. TinyXML 2.6.2 parsing in UTF-8 mode takes
// the length of a sequence from its lead byte on trust and skips that many bytes, so a sequence
// cut short by the end of the text makes it step over the terminating NUL and read past its
// buffer. Text that is not well-formed UTF-8 is therefore parsed byte by byte
// (TIXML_ENCODING_LEGACY), which never reads beyond the NUL; well-formed text is parsed as
// before. Header-only: its users link TinyXML already.
#pragma once

#include "WellFormedUtf8.h"

#include <tinyxml.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace orvex::sys {

// parseXmlText parses `text` into `document`, up to its first NUL as TinyXML reads it: with
// `encoding` when that much of it is well-formed UTF-8, else with TIXML_ENCODING_LEGACY and
// without a leading UTF-8 byte-order mark (which only UTF-8 mode skips). Returns true when
// TinyXML reported no error.
inline bool parseXmlText(TiXmlDocument& document, const std::string& text, TiXmlEncoding encoding) {
    const char* start = text.c_str();
    const std::size_t length = std::strlen(start);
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
// parses it through parseXmlText. Returns true when the file was read and parsed without error.
// The whole file is held in memory, as TinyXML holds it: std::bad_alloc passes through.
inline bool loadXmlFile(TiXmlDocument& document, const std::string& path,
                        TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING) {
    document.Clear();
    document.SetValue(path);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        document.SetError(TiXmlBase::TIXML_ERROR_OPENING_FILE, nullptr, nullptr,
                          TIXML_ENCODING_UNKNOWN);
        return false;
    }
    std::string text;
    char buffer[8192];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        text.append(buffer, got);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        document.SetError(TiXmlBase::TIXML_ERROR_OPENING_FILE, nullptr, nullptr,
                          TIXML_ENCODING_UNKNOWN);
        return false;
    }
    if (text.empty()) {
        document.SetError(TiXmlBase::TIXML_ERROR_DOCUMENT_EMPTY, nullptr, nullptr,
                          TIXML_ENCODING_UNKNOWN);
        return false;
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < text.size() && text[i] != '\0'; ++i) {
        if (text[i] == '\r') {
            text[kept++] = '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            text[kept++] = text[i];
        }
    }
    text.resize(kept);
    return parseXmlText(document, text, encoding);
}

} // namespace orvex::sys
