#include "Base64.h"

#include "support/Base64.h"

#include <algorithm>
#include <array>

namespace HVT {
namespace {

// decodeTable maps every character to its Base64 value, 0 for the other significant ones.
const std::array<unsigned char, 256>& decodeTable() {
    static const std::array<unsigned char, 256> table = [] {
        std::array<unsigned char, 256> values{};
        for (unsigned index = 0; index < 64; ++index)
            values[static_cast<unsigned char>(orvex::sys::kBase64Digits[index])] =
                static_cast<unsigned char>(index);
        return values;
    }();
    return table;
}

bool significant(unsigned char c) {
    return (c >= '0' && c <= 'z') || c == '+' || c == '/';
}

} // namespace

// The encoder is the one of the platform layer, which the SVG export shares; this form keeps
// the exported interface of the database utilities.
Base64TextOut Base64Encode(const unsigned char* first, const unsigned char* last,
                           Base64TextOut out) {
    std::string text;
    orvex::sys::appendBase64(first, static_cast<size_t>(last - first), text);
    return std::copy(text.begin(), text.end(), out);
}

Base64TextOut Base64Encode(const char* first, const char* last, Base64TextOut out) {
    return Base64Encode(reinterpret_cast<const unsigned char*>(first),
                        reinterpret_cast<const unsigned char*>(last), out);
}

Base64BytesOut Base64Decode(const char* first, const char* last, Base64BytesOut out,
                            bool& success) {
    success = true;
    const std::array<unsigned char, 256>& table = decodeTable();
    unsigned char group[4];
    int filled = 0;
    for (; first != last; ++first) {
        unsigned char c = static_cast<unsigned char>(*first);
        if (!significant(c))
            continue;
        group[filled++] = c;
        if (filled < 4)
            continue;
        filled = 0;
        if (group[0] == '=' || group[1] == '=' || (group[2] == '=' && group[3] != '=')) {
            success = false;
            return out;
        }
        unsigned value = table[group[0]] << 18 | table[group[1]] << 12 |
                         (group[2] == '=' ? 0u : table[group[2]] << 6) |
                         (group[3] == '=' ? 0u : table[group[3]]);
        *out++ = static_cast<unsigned char>(value >> 16);
        if (group[2] != '=')
            *out++ = static_cast<unsigned char>(value >> 8 & 0xff);
        if (group[3] != '=')
            *out++ = static_cast<unsigned char>(value & 0xff);
    }
    if (filled != 0)
        success = false;
    return out;
}

} // namespace HVT
