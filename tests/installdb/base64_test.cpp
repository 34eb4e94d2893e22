// Base64 encoding and the decoder's tolerance and failures.
#include "Base64.h"

#include <gtest/gtest.h>
#include <random>

namespace {

// The codec gets a pointer range and appends through an output iterator, so zero bytes inside
// `bytes` are encoded like others and do not end the input.
std::string encode(const std::string& bytes) {
    std::string out;
    HVT::Base64Encode(bytes.data(), bytes.data() + bytes.size(), std::back_inserter(out));
    return out;
}

// The result and `ok` are separate: when decoding fails, the bytes already appended are still
// returned. DecoderFailures relies on this to see how far the decoder got.
std::string decode(const std::string& text, bool& ok) {
    std::vector<unsigned char> out;
    HVT::Base64Decode(text.data(), text.data() + text.size(), std::back_inserter(out), ok);
    return std::string(out.begin(), out.end());
}

TEST(Base64, Rfc4648Vectors) {
    struct Case {
        std::string plain, coded;
    } cases[] = {{"", ""},
                 {"f", "Zg=="},
                 {"fo", "Zm8="},
                 {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="},
                 {"fooba", "Zm9vYmE="},
                 {"foobar", "Zm9vYmFy"}};
    for (const Case& c : cases) {
        EXPECT_EQ(encode(c.plain), c.coded);
        // Starts as the opposite of the expected value, so the check passes only if the decoder
        // sets it.
        bool ok = false;
        EXPECT_EQ(decode(c.coded, ok), c.plain);
        EXPECT_TRUE(ok) << c.coded;
    }
}

TEST(Base64, RoundTripsAnyBytes) {
    // The fixed seed repeats the same bytes in each run. Lengths 0 to 69 cover the three possible
    // endings: a full group, one byte left over and two bytes left over.
    std::mt19937 random(7);
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    for (size_t length = 0; length < 70; ++length) {
        std::string bytes;
        for (size_t i = 0; i < length; ++i)
            bytes += static_cast<char>(random());
        bool ok = false;
        EXPECT_EQ(decode(encode(bytes), ok), bytes);
        EXPECT_TRUE(ok);
    }
    bool ok = false;
    EXPECT_EQ(decode(encode(all), ok), all);
    EXPECT_TRUE(ok);
    // Input as unsigned bytes that needs the last two alphabet characters: ff 00 fe splits into
    // the 6-bit values 63, 48, 3 and 62, giving "/", "w", "D" and "+".
    const unsigned char raw[] = {0xff, 0x00, 0xfe};
    std::string out;
    HVT::Base64Encode(raw, raw + 3, std::back_inserter(out));
    EXPECT_EQ(out, "/wD+");
}

TEST(Base64, DecoderSkipsBlanksAndCountsStrayCharactersAsZero) {
    struct Case {
        std::string coded, plain;
    } cases[] = {
        {" Zm9v\r\nYmFy\t", "foobar"},
        {"Zm9v YmE=", "fooba"},
        {"Zg==Zg==", "ff"},             // decoding goes on after a padded group
        {"::::", std::string(3, '\0')}, // significant but not Base64: value 0
        {"Zm9v!*~YmFy", "foobar"},      // outside "0".."z": skipped
    };
    for (const Case& c : cases) {
        bool ok = false;
        EXPECT_EQ(decode(c.coded, ok), c.plain) << c.coded;
        EXPECT_TRUE(ok) << c.coded;
    }
}

TEST(Base64, DecoderFailures) {
    struct Case {
        std::string coded, before;
    } cases[] = {
        {"Zg", ""},          {"Zm9vY", "foo"}, {"Zm9vYmE", "foo"}, {"=AAA", ""},
        {"Zm9v=AAA", "foo"}, {"A=AA", ""},     {"AA=A", ""},       {"Zm9vAA=A", "foo"},
    };
    // Whole groups before the fault stay in the output, and the faulty group adds nothing:
    // "Zm9vYmE" gives "foo" and drops the three characters "YmE".
    for (const Case& c : cases) {
        bool ok = true;
        EXPECT_EQ(decode(c.coded, ok), c.before) << c.coded;
        EXPECT_FALSE(ok) << c.coded;
    }
}

} // namespace
