// WellFormedUtf8.h: whether bytes are well-formed UTF-8. Header-only, so that every part of the
// tree that takes text from outside (the package library, the hook, the plug-in, the stand-in
// host, the tools) can check it without linking anything new.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace orvex::sys {

// utf8SequenceLength returns the length (1 to 4) of the well-formed UTF-8 sequence that starts
// at `p`, of the bytes before `end`, or 0 when none does there: a sequence cut short, a stray
// continuation byte, an overlong form, a surrogate (U+D800 to U+DFFF) or a value above
// U+10FFFF. NUL is a character like any other.
inline std::size_t utf8SequenceLength(const unsigned char* p, const unsigned char* end) {
    const unsigned char lead = *p;
    if (lead < 0x80)
        return 1;
    // The lead byte fixes the length and the range of the first continuation byte, which is
    // where overlong forms, surrogates and values above U+10FFFF are told apart.
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0; // a continuation byte, C0, C1 or F5 to FF
    }
    if (static_cast<std::size_t>(end - p) < length)
        return 0;
    if (p[1] < low || p[1] > high)
        return 0;
    for (std::size_t k = 2; k < length; ++k)
        if ((p[k] & 0xC0) != 0x80)
            return 0;
    return length;
}

// isWellFormedUtf8 returns true when the `size` bytes at `bytes` are well-formed UTF-8 as
// Unicode defines it (see utf8SequenceLength); empty text is well-formed.
inline bool isWellFormedUtf8(const char* bytes, std::size_t size) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
    const unsigned char* end = p + size;
    while (p < end) {
        // Runs of ASCII, which most text is, go eight bytes at a time.
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, sizeof word);
            if (word & 0x8080808080808080ull)
                break;
            p += 8;
        }
        if (p == end)
            break;
        const std::size_t length = utf8SequenceLength(p, end);
        if (length == 0)
            return false;
        p += length;
    }
    return true;
}

// isWellFormedUtf8 returns true when `text` is well-formed UTF-8 (see above).
inline bool isWellFormedUtf8(const std::string& text) {
    return isWellFormedUtf8(text.data(), text.size());
}

} // namespace orvex::sys
