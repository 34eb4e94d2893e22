// Base64.h: the standard Base64 of RFC 4648, for the texts that carry bytes (file aliases and
// licence texts in the installer databases, images embedded in exported SVG).
#pragma once

#include <cstddef>
#include <string>

namespace orvex::sys {

// kBase64Digits: the 64 digits in the order of their values.
constexpr char kBase64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// appendBase64 appends the Base64 text of the `size` bytes at `data` to `out`, with "=" filling
// the last group and no line breaks.
inline void appendBase64(const void* data, size_t size, std::string& out) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    out.reserve(out.size() + (size + 2) / 3 * 4);
    size_t at = 0;
    for (; size - at >= 3; at += 3) {
        const unsigned value = bytes[at] << 16 | bytes[at + 1] << 8 | bytes[at + 2];
        out += kBase64Digits[value >> 18 & 63];
        out += kBase64Digits[value >> 12 & 63];
        out += kBase64Digits[value >> 6 & 63];
        out += kBase64Digits[value & 63];
    }
    if (size - at == 0)
        return;
    const unsigned value = bytes[at] << 16 | (size - at == 2 ? bytes[at + 1] << 8 : 0u);
    out += kBase64Digits[value >> 18 & 63];
    out += kBase64Digits[value >> 12 & 63];
    out += size - at == 2 ? kBase64Digits[value >> 6 & 63] : '=';
    out += '=';
}

} // namespace orvex::sys
