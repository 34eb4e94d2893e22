// The dt:: wrappers of host strings and paths, run inside the probe against the host's real
// Unicode strings.

#include "ShellHarness.h"
#include "TestFiles.h"

#include <cstdio>
#include <fstream>
#include <unistd.h>

using namespace shelltest;

// Each row pairs a byte limit with the text that should survive it. The returned length is that of
// the whole text, however much is cut: "ab€" is 5 bytes, so with a limit of 4 only 2 bytes are
// left after "ab", the 3-byte € is dropped whole, out[0] is 2 and the call still returns 5.
TEST_F(ProbeTest, GetToBufferDropsWholeCharactersFromTheEnd) {
    struct Case {
        const char* text;
        unsigned long maxBytes;
        size_t fullLength;
        std::string kept;
    };
    // Must outlive `cases`, whose last row keeps only a pointer into it.
    const std::string long300(300, 'x');
    const Case cases[] = {
        {"Orvex", 255, 5, "Orvex"},
        {"Orvex", 5, 5, "Orvex"}, // limit equal to the length
        {"Orvex", 3, 5, "Orv"},
        {"", 10, 0, ""},
        {nullptr, 10, 0, ""},                   // null text: empty, no host string
        {"h\xC3\xA9llo", 6, 6, "h\xC3\xA9llo"}, // é fits exactly
        {"ab\xE2\x82\xAC", 4, 5, "ab"},         // € (3 bytes) does not fit in 2
        {"ab\xE2\x82\xAC", 3, 5, "ab"},
        {"a\xF0\x9F\x98\x80", 4, 5, "a"}, // 😀 (4 bytes) cut whole
        {"\xC3\xA9\xC3\xA9", 3, 4, "\xC3\xA9"},
        {"\xC3\xA9", 1, 2, ""},
        {"Orvex", 0, 5, ""},
        {long300.c_str(), 1000, 300, std::string(255, 'x')}, // a Pascal string holds 255 bytes
    };
    auto getToBuffer = entry<ProbeGetToBufferProc>("ProbeGetToBuffer");
    for (const Case& c : cases) {
        // The longest result takes 256 bytes, a length byte and 255 of text; the rest leaves room
        // for the marker byte checked after it.
        unsigned char out[300];
        // The marker is refilled for each row, so text left by an earlier row cannot pass for the
        // current result.
        std::fill(out, out + sizeof(out), 0xEE);
        ASErr error = 0;
        const std::string label = c.text ? c.text : "(null)";
        EXPECT_EQ(getToBuffer(c.text, c.maxBytes, out, &error), c.fullLength) << label;
        EXPECT_EQ(error, kNoErr) << label;
        EXPECT_EQ(out[0], c.kept.size()) << label;
        // The length comes from out[0], as in a Pascal string, so no terminating NUL is relied on.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out + 1), out[0]), c.kept) << label;
        EXPECT_EQ(out[1 + c.kept.size()], 0xEE) << label << ": nothing written past the text";
    }
    EXPECT_EQ(host.liveStrings(), 0u) << "every copy and temporary string is destroyed";
    EXPECT_EQ(host.liveBlocks(), 0u) << "every encoded block is freed";
}

// The byte 0xFF never occurs in UTF-8, so the host refuses the text. The failure arrives as a code
// in `error` with a length of 0, and no host string may stay alive on that path either.
TEST_F(ProbeTest, HostFailureInAWrapperBecomesDtError) {
    auto getToBuffer = entry<ProbeGetToBufferProc>("ProbeGetToBuffer");
    unsigned char out[16] = {};
    ASErr error = 0;
    EXPECT_EQ(getToBuffer("bad \xFF byte", 10, out, &error), 0u);
    EXPECT_EQ(error, kBadEncodingErr);
    EXPECT_EQ(host.liveStrings(), 0u);
}

TEST_F(ProbeTest, PathsConvertToLocalTextAndBack) {
    const testfiles::Sandbox box("shell-paths", "/tmp");
    const std::string folder = box.dir().string();
    const std::string file = folder + "/sk\xC3\xA9tch.vumo";
    // The temporary stream closes at the end of this statement, so the file is on disk before
    // Exists is asked.
    std::ofstream(file) << "x";

    auto path = entry<ProbePathProc>("ProbePath");
    char out[512];
    // Starts at neither answer, so a probe that stores nothing fails the check.
    int exists = -1;
    EXPECT_EQ(path(file.c_str(), out, sizeof(out), &exists), 1);
    EXPECT_EQ(std::string(out), file);
    EXPECT_EQ(exists, 1);

    // Conversion does not depend on the file being there: the text comes back in full and only
    // `exists` changes.
    const std::string missing = folder + "/missing";
    EXPECT_EQ(path(missing.c_str(), out, sizeof(out), &exists), 1);
    EXPECT_EQ(std::string(out), missing);
    EXPECT_EQ(exists, 0);

    // An empty path has no full path: the text is left as it was and Exists answers false.
    EXPECT_EQ(path("", out, sizeof(out), &exists), 0);
    // `out` held the previous path before this call, so this word is put there by the probe ahead
    // of the conversion.
    EXPECT_EQ(std::string(out), "unchanged");
    EXPECT_EQ(exists, 0);

    EXPECT_EQ(host.livePaths(), 0u);
    EXPECT_EQ(host.liveStrings(), 0u);
}

TEST_F(ProbeTest, PluginSuiteTableHasTwelveRequiredRowsAndNoOptionalOnes) {
    auto optional = entry<ProbeOptionalSuitesProc>("ProbeOptionalSuites");
    ASSERT_EQ(host.shutdown(*probe), kNoErr); // the shared count must be 0 again
    ProbeSuiteResult result = {};
    optional(host.basicSuite(), "", 0, 0, &result);
    EXPECT_EQ(result.error, kNoErr);
    EXPECT_EQ(result.requiredCount, 12);
    EXPECT_EQ(result.optionalTotal, 0);
    EXPECT_EQ(result.optionalAcquired, 0);
    EXPECT_EQ(host.suites().totalHeld(), 17);
    // Taken after step 0, so the comparison covers the retry alone.
    int before = host.suites().totalAcquisitions();
    optional(host.basicSuite(), "", 0, 1, &result);
    EXPECT_EQ(result.optionalAcquired, 0);
    EXPECT_EQ(host.suites().totalAcquisitions(), before) << "nothing to retry";
    optional(host.basicSuite(), "", 0, 2, &result);
    EXPECT_EQ(host.suites().totalHeld(), 0);
}

TEST_F(ProbeTest, OptionalSuitesAreRetriedUntilHeldAndReleasedOnce) {
    auto optional = entry<ProbeOptionalSuitesProc>("ProbeOptionalSuites");
    ASSERT_EQ(host.shutdown(*probe), kNoErr);
    // The host's counts run on from earlier use, so the checks below compare differences.
    const int acquired = host.suites().acquisitions(kDTArtSuite);
    const int released = host.suites().releases(kDTArtSuite);
    // Has to come before step 0, which makes the first attempt; otherwise the suite would be held
    // at once and step 1 would have nothing to retry.
    host.suites().refuse(kDTArtSuite);
    ProbeSuiteResult result = {};
    optional(host.basicSuite(), kDTArtSuite, kDTArtSuiteVersion, 0, &result);
    EXPECT_EQ(result.error, kNoErr) << "a missing optional suite is no failure";
    EXPECT_EQ(result.requiredCount, 1);
    EXPECT_EQ(result.optionalTotal, 1);
    EXPECT_EQ(result.optionalAcquired, 0);
    EXPECT_EQ(result.acquiredCount, 1);

    host.suites().allow(kDTArtSuite);
    optional(host.basicSuite(), kDTArtSuite, kDTArtSuiteVersion, 1, &result);
    EXPECT_EQ(result.optionalAcquired, 1);
    EXPECT_EQ(result.optionalHeld, 1);
    // Of the three chances to acquire, the first was refused, the second succeeded and this one is
    // skipped, so the count rises by exactly 1.
    optional(host.basicSuite(), kDTArtSuite, kDTArtSuiteVersion, 1, &result);
    EXPECT_EQ(host.suites().acquisitions(kDTArtSuite), acquired + 1)
        << "a held suite is not asked again";

    // One acquisition is matched by one release, although step 1 ran twice.
    optional(host.basicSuite(), kDTArtSuite, kDTArtSuiteVersion, 2, &result);
    EXPECT_EQ(result.optionalHeld, 0);
    EXPECT_EQ(host.suites().releases(kDTArtSuite), released + 1);
    EXPECT_EQ(host.suites().totalHeld(), 0);
}
