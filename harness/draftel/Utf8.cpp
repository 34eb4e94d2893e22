/*
 * Converts between UTF-8 bytes and code points, and shortens UTF-8 text without splitting a
 * character. Decoding is strict, but encoding does not check its input: a surrogate is written as
 * three bytes that DecodeUtf8 would reject. CutUtf8 looks only at byte patterns and relies on its
 * input being well-formed.
 */
#include "Utf8.h"

namespace draftel {

bool DecodeUtf8(const std::string& bytes, std::u32string& out) {
    out.clear();
    size_t i = 0;
    while (i < bytes.size()) {
        auto lead = static_cast<unsigned char>(bytes[i]);
        size_t extra;
        char32_t value;
        char32_t minimum;
        // The lead byte's high bits give the number of continuation bytes, and `minimum` is the
        // smallest value that needs that length. A stray continuation byte, or a lead from 0xF8
        // up, matches no branch and fails.
        if (lead < 0x80) {
            extra = 0;
            value = lead;
            minimum = 0;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            value = lead & 0x1F;
            minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            value = lead & 0x0F;
            minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            value = lead & 0x07;
            minimum = 0x10000;
        } else {
            return false;
        }
        // i + extra is the index of the last byte needed, so a sequence cut off by the end of the
        // input fails before it is read.
        if (extra > 0 && i + extra >= bytes.size())
            return false;
        for (size_t k = 1; k <= extra; ++k) {
            auto c = static_cast<unsigned char>(bytes[i + k]);
            if ((c & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            value = (value << 6) | (c & 0x3F);
        }
        // The minimum catches overlong forms: C0 80 yields 0, which is below 0x80.
        if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        out.push_back(value);
        i += extra + 1;
    }
    return true;
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string EncodeUtf8(const std::u32string& text) {
    std::string out;
    for (char32_t c : text)
        AppendUtf8(out, c);
    return out;
}

std::string CutUtf8(const std::string& bytes, size_t limit) {
    if (bytes.size() <= limit)
        return bytes;
    size_t end = limit;
    // bytes[end] is the first byte to be dropped, and it exists because the text is longer than
    // the limit. If it is a continuation byte, the cut lies inside a character and moves back to
    // its lead: E2 82 AC with limit 2 gives an empty string.
    while (end > 0 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80)
        --end;
    return bytes.substr(0, end);
}

} // namespace draftel
