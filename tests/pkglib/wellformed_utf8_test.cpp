// Tests of the UTF-8 check that guards every place where text from outside reaches TinyXML or
// the package library's strings.
#include "support/WellFormedUtf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WellFormedUtf8, TellsWellFormedTextFromEveryKindOfBrokenSequence) {
    // A hex escape takes in all hex digits that follow it, so the character after one in these
    // literals must not be a hex digit.
    const struct {
        const char* what;
        // Cases with a NUL inside pass an explicit length, since converting a plain literal would
        // stop at the first NUL.
        std::string bytes;
        // Overlong forms are refused even though they decode: E0 9F BF gives U+07FF, which fits in
        // two bytes. F4 90 80 80 gives 0x110000, one past the highest code point.
        bool wellFormed;
    } cases[] = {
        {"empty", "", true},
        {"ASCII with a NUL inside", std::string("a\0b", 3), true},
        {"two-byte (U+00E9)", "caf\xC3\xA9", true},
        {"three-byte (U+20AC)", "\xE2\x82\xAC", true},
        {"four-byte (U+1F600)", "\xF0\x9F\x98\x80", true},
        {"highest code point (U+10FFFF)", "\xF4\x8F\xBF\xBF", true},
        {"last before the surrogates (U+D7FF)", "\xED\x9F\xBF", true},
        {"byte-order mark", "\xEF\xBB\xBF<a/>", true},
        {"Latin-1 byte", "caf\xE9", false},
        {"two-byte lead at the end", "ab\xC3", false},
        {"three-byte sequence cut after two bytes", "\xE2\x82", false},
        {"four-byte sequence cut after three bytes", "x\xF0\x9F\x98", false},
        {"four-byte lead before a NUL", std::string("\xF4\0\0\0", 4), false},
        {"lead byte followed by ASCII markup", "\xE9</a>", false},
        {"stray continuation byte", "a\x80z", false},
        {"continuation byte after a complete sequence", "\xC3\xA9\xA9", false},
        {"overlong two-byte (C0 80)", "\xC0\x80", false},
        {"overlong two-byte (C1 BF)", "\xC1\xBF", false},
        {"overlong three-byte (E0 9F BF)", "\xE0\x9F\xBF", false},
        {"overlong four-byte (F0 8F BF BF)", "\xF0\x8F\xBF\xBF", false},
        {"surrogate (U+D800)", "\xED\xA0\x80", false},
        {"above U+10FFFF (F4 90 80 80)", "\xF4\x90\x80\x80", false},
        {"F5 lead", "\xF5\x80\x80\x80", false},
        {"FF byte", "\xFF", false},
    };
    for (const auto& c : cases) {
        // Both overloads run on the same bytes and must agree.
        EXPECT_EQ(c.wellFormed, orvex::sys::isWellFormedUtf8(c.bytes)) << c.what;
        EXPECT_EQ(c.wellFormed, orvex::sys::isWellFormedUtf8(c.bytes.data(), c.bytes.size()))
            << c.what;
    }
}

TEST(WellFormedUtf8, LooksOnlyAtTheBytesItIsGiven) {
    // A sequence cut short by the length is broken; a broken byte just past the length does
    // not count.
    const char text[] = "ab\xC3\xA9\xFF";
    // Three bytes end after the lead byte C3, without its continuation. Four bytes complete the
    // pair and leave out the FF at index 4.
    EXPECT_FALSE(orvex::sys::isWellFormedUtf8(text, 3));
    EXPECT_TRUE(orvex::sys::isWellFormedUtf8(text, 4));
    // With length zero a null pointer is allowed and counts as well-formed, like the empty string.
    EXPECT_TRUE(orvex::sys::isWellFormedUtf8(nullptr, 0));
}

} // namespace
