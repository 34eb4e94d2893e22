// Base64.h: the standard Base64 of RFC 4648 used for alias texts and licence texts.
#pragma once

#include <iterator>
#include <string>
#include <vector>

namespace HVT {

using Base64TextOut = std::back_insert_iterator<std::string>;
using Base64BytesOut = std::back_insert_iterator<std::vector<unsigned char>>;

// Base64Encode appends the Base64 text of the bytes [first, last) to `out`, with "=" filling
// the last group and no line breaks, and returns the output position.
Base64TextOut Base64Encode(const unsigned char* first, const unsigned char* last,
                           Base64TextOut out);
Base64TextOut Base64Encode(const char* first, const char* last, Base64TextOut out);

// Base64Decode appends the bytes of the Base64 text [first, last) to `out` and returns the
// output position. Characters outside "0".."z", "+", "/" and "=" (blanks, line breaks) are
// skipped; any other character that is not a Base64 digit (":", "@", "_", ...) counts as 0.
// `success` is
// false when a group has "=" in its first or second place, "=" in the third but not the
// fourth, or the text ends inside a group; decoding stops there.
Base64BytesOut Base64Decode(const char* first, const char* last, Base64BytesOut out, bool& success);

} // namespace HVT
