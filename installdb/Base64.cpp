#include "Base64.h"

#include <array>

namespace HVT {
namespace {

const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

template <class Byte>
Base64TextOut encode(const Byte* first, const Byte* last, Base64TextOut out) {
    while (last - first >= 3) {
        unsigned value = static_cast<unsigned char>(first[0]) << 16 |
                         static_cast<unsigned char>(first[1]) << 8 |
                         static_cast<unsigned char>(first[2]);
        *out++ = kDigits[value >> 18 & 63];
        *out++ = kDigits[value >> 12 & 63];
        *out++ = kDigits[value >> 6 & 63];
        *out++ = kDigits[value & 63];
        first += 3;
    }
    if (last - first == 1) {
        unsigned value = static_cast<unsigned char>(first[0]) << 16;
        *out++ = kDigits[value >> 18 & 63];
        *out++ = kDigits[value >> 12 & 63];
        *out++ = '=';
        *out++ = '=';
    } else if (last - first == 2) {
        unsigned value =
            static_cast<unsigned char>(first[0]) << 16 | static_cast<unsigned char>(first[1]) << 8;
        *out++ = kDigits[value >> 18 & 63];
        *out++ = kDigits[value >> 12 & 63];
        *out++ = kDigits[value >> 6 & 63];
        *out++ = '=';
    }
    return out;
}

// decodeTable maps every character to its Base64 value, 0 for the other significant ones.
const std::array<unsigned char, 256>& decodeTable() {
    static const std::array<unsigned char, 256> table = [] {
        std::array<unsigned char, 256> values{};
        for (unsigned index = 0; index < 64; ++index)
            values[static_cast<unsigned char>(kDigits[index])] = static_cast<unsigned char>(index);
        return values;
    }();
    return table;
}

bool significant(unsigned char c) {
    return (c >= '0' && c <= 'z') || c == '+' || c == '/';
}

} // namespace

Base64TextOut Base64Encode(const unsigned char* first, const unsigned char* last,
                           Base64TextOut out) {
    return encode(first, last, out);
}

Base64TextOut Base64Encode(const char* first, const char* last, Base64TextOut out) {
    return encode(first, last, out);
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
