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

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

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
// of it than limits.maxBytes: a larger one fails unread, and a FIFO or device fails without
// blocking. Returns true when the file was read and parsed without error.
inline bool loadXmlFile(TiXmlDocument& document, const std::string& path,
                        const XmlLimits& limits = kXmlDefaultLimits,
                        TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING) {
    document.Clear();
    document.SetValue(path);
    auto fail = [&document](int error) {
        document.SetError(error, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
        return false;
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return fail(TiXmlBase::TIXML_ERROR_OPENING_FILE);
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return fail(TiXmlBase::TIXML_ERROR_OPENING_FILE);
    }
    if (static_cast<unsigned long long>(status.st_size) > limits.maxBytes) {
        ::close(fd);
        return fail(TiXmlBase::TIXML_ERROR);
    }
    // The file may grow while it is read: reading one byte more than the limit tells.
    const std::size_t cap = limits.maxBytes + 1;
    std::string text(std::min(static_cast<std::size_t>(status.st_size) + 1, cap), '\0');
    std::size_t got = 0;
    for (;;) {
        if (got == text.size()) {
            if (got == cap)
                break;
            text.resize(std::min(cap, 2 * got));
        }
        const ssize_t n = ::read(fd, &text[got], text.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return fail(TiXmlBase::TIXML_ERROR_OPENING_FILE);
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    text.resize(got);
    if (got > limits.maxBytes)
        return fail(TiXmlBase::TIXML_ERROR);
    if (text.empty())
        return fail(TiXmlBase::TIXML_ERROR_DOCUMENT_EMPTY);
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
    return parseXmlText(document, text, encoding, limits);
}

} // namespace orvex::sys
