/*
 * Turns a host code into readable text once, at construction, so that what() only returns a stored
 * buffer.
 */
#include "DtError.h"

#include <cctype>
#include <cstdio>

namespace dt {

Error::Error(ASErr code) : fCode(code), fText() {
    auto value = static_cast<uint32_t>(code);
    char c[4];
    bool printable = true;
    for (int i = 0; i < 4; ++i) {
        // Takes the high byte first, so 0x43414E54 gives 'CANT'; a single unprintable byte selects
        // the decimal form instead, so 3 gives "host error 3".
        c[i] = static_cast<char>(value >> (24 - 8 * i));
        printable = printable && std::isprint(static_cast<unsigned char>(c[i]));
    }
    if (printable)
        std::snprintf(fText, sizeof(fText), "host error '%c%c%c%c'", c[0], c[1], c[2], c[3]);
    else
        std::snprintf(fText, sizeof(fText), "host error %d", static_cast<int>(code));
}

} // namespace dt
