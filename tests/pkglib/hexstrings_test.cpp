// Tests of the hexadecimal text form of header values.
#include "BasePkgHexStrings.h"

#include <pkglib/PackageException.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using pkg::PkgString;
typedef pkg::BasePkgHexStrings<pkg::PkgAppContext> HexStrings;
typedef pkg::PackageException<PkgString> PkgError;

HexStrings& hex() {
    return *HexStrings::getInstance();
}

TEST(BasePkgHexStrings, EncodesBytesHighNibbleFirst) {
    const unsigned char bytes[] = {0x00, 0x01, 0xAB, 0x7F, 0xFF};
    EXPECT_EQ("0001AB7FFF", hex().encodeHexString(bytes, sizeof bytes));
    EXPECT_EQ("", hex().encodeHexString(bytes, 0));
    EXPECT_EQ("54455854", hex().encodeHexString("TEXT", 4));
}

TEST(BasePkgHexStrings, IntegersUseMemoryOrderLeastSignificantFirst) {
    // The low byte comes first, so 0x1234 becomes "34" then "12", while inside each pair the high
    // digit still leads.
    EXPECT_EQ("3412", hex().iToHexString(static_cast<unsigned short>(0x1234)));
    EXPECT_EQ("0201", hex().iToHexString(static_cast<unsigned short>(0x0102)));
    EXPECT_EQ("FF", hex().iToHexString(static_cast<char>(-1)));
    EXPECT_EQ("7F", hex().iToHexString(static_cast<unsigned char>(0x7F)));
    // As a short, -2 is 0xFFFE, which puts FE before FF.
    EXPECT_EQ("FEFF", hex().iToHexString(static_cast<short>(-2)));
    EXPECT_EQ("78563412", hex().iToHexString(0x12345678));
    EXPECT_EQ("FFFFFFFF", hex().iToHexString(0xFFFFFFFFu));
    EXPECT_EQ("0807060504030201", hex().iToHexString(0x0102030405060708LL));
    // Bit 32 lies in the fifth byte, so four zero pairs come before the "01".
    EXPECT_EQ("0000000001000000", hex().iToHexString(0x100000000ULL));

    unsigned short us = 1;
    hex().hexStringToI("0201", us);
    EXPECT_EQ(0x0102, us);
    short s = 0;
    hex().hexStringToI("FEFF", s);
    EXPECT_EQ(-2, s);
    long long ll = 0;
    hex().hexStringToI(hex().iToHexString(-5LL), ll);
    EXPECT_EQ(-5, ll);
    unsigned long long ull = 0;
    hex().hexStringToI("0000000001000000", ull);
    EXPECT_EQ(0x100000000ULL, ull);
}

TEST(BasePkgHexStrings, DecodingStopsAtTheTextOrTheTarget) {
    // The target starts nonzero to show that decoding clears it first: empty text must give 0, and
    // "12" must leave no old high bytes behind.
    unsigned int u = 0xDEADBEEF;
    hex().hexStringToI("", u);
    EXPECT_EQ(0u, u);
    hex().hexStringToI("12", u); // shorter text fills the low bytes only
    EXPECT_EQ(0x12u, u);
    hex().hexStringToI("1234567890ABCDEF", u); // longer text: the first 4 pairs
    EXPECT_EQ(0x78563412u, u);
    hex().hexStringToI("123", u); // an odd last digit is ignored
    EXPECT_EQ(0x12u, u);

    unsigned char buf[4] = {0, 0, 0, 0};
    unsigned long size = sizeof buf;
    // The result counts the complete pairs in the text, while size goes in as the capacity and
    // comes back as the number of bytes written.
    EXPECT_EQ(1u, hex().decodeHexString("ABC", buf, size));
    EXPECT_EQ(1u, size);
    EXPECT_EQ(0xAB, buf[0]);
    EXPECT_EQ(0, buf[1]);

    // With room for 2 of 3 bytes the result stays 3, so a caller can detect truncation by
    // comparing it with size.
    size = 2;
    EXPECT_EQ(3u, hex().decodeHexString("0102FF", buf, size));
    EXPECT_EQ(2u, size);
    EXPECT_EQ(0x01, buf[0]);
    EXPECT_EQ(0x02, buf[1]);

    size = 99;
    EXPECT_EQ(3u, hex().decodeHexString("0102FF", nullptr, size));
    EXPECT_EQ(99u, size) << "a null buffer only counts";
}

TEST(BasePkgHexStrings, TextThatIsNotHexIsACallerErrorNotACrash) {
    // A valid first pair does not save the text: "12" followed by non-ASCII bytes must still
    // throw.
    const char* const bad[] = {"G0", "0x12", " 1", "12\xC3\xA9", "-1"};
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        unsigned int u = 7;
        try {
            hex().hexStringToI(text, u);
            ADD_FAILURE() << "decoded";
        } catch (const PkgError& e) {
            EXPECT_EQ(pkg::PkgErr_BadArgument, e.getErrorCode());
        }
        unsigned char buf[8];
        unsigned long size = sizeof buf;
        EXPECT_THROW(hex().decodeHexString(text, buf, size), PkgError);
    }
    // Lower-case digits are understood as what they plainly mean.
    unsigned short us = 0;
    // The pairs AB and CD fill the low byte and then the high byte, giving 0xCDAB.
    hex().hexStringToI("abcd", us);
    EXPECT_EQ(0xCDAB, us);
}

TEST(BasePkgHexStrings, OneInstanceAcrossThreads) {
    // The vector has its full size before any thread starts, and each thread writes its own slot,
    // so no lock is needed.
    std::vector<HexStrings*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = HexStrings::getInstance(); });
    // Joining makes the threads' writes visible to the comparisons below.
    for (std::thread& t : threads)
        t.join();
    for (HexStrings* p : seen)
        EXPECT_EQ(HexStrings::getInstance(), p);
}

} // namespace
