// Alerts: the silent list, the repeat suppression and the alert texts of list 16050.

#include "ShellHarness.h"

using namespace shelltest;

namespace {

const ASErr kA = dtFourCC("TEST");
const ASErr kB = 1234;

} // namespace

TEST_F(ProbeTest, RepeatedCodeIsShownOncePerWindow) {
    struct Step {
        int64_t time;
        ASErr code;
        bool shown;
    };
    // The window is 5 seconds from the last time the code was shown; a suppressed report does
    // not move it, and another code in between shows the first one again.
    const Step steps[] = {
        {100, kA, true}, {100, kA, false}, {103, kA, false}, {104, kA, false},
        {105, kA, true}, {106, kB, true},  {106, kA, true},  {107, kA, false},
        {111, kA, true}, {200, kB, true},  {201, kB, false},
    };
    auto setTime = entry<ProbeSetTimeProc>("ProbeSetTime");
    auto setResult = entry<ProbeSetResultProc>("ProbeSetResult");
    size_t alerts = 0;
    for (const Step& step : steps) {
        setTime(step.time);
        setResult(step.code);
        EXPECT_EQ(host.sendBlank(*probe, kDTTimerCaller, kDTGoSelector), step.code);
        if (step.shown)
            ++alerts;
        EXPECT_EQ(host.alerts().size(), alerts) << "at " << step.time;
    }
}

TEST_F(ProbeTest, SilentCodesAreReturnedButNeverShown) {
    const ASErr silent[] = {
        dtFourCC("FMT?"),
        dtFourCC("RFSE"),
        dtFourCC("AFTR"),
        dtFourCC("VALD"),
        dtFourCC("MOOT"),
        dtFourCC("TRSH"),
        dtFourCC("CHEK"),
        dtFourCC("CHIT"),
        dtFourCC("TLTK"),
        dtFourCC("pFls"),
        dtFourCC("S!Fd"),
        dtFourCC("!Acq"),
        dtFourCC("dsRP"),
        dtFourCC("skpE"),
        dtFourCC("DONE"),
        dtFourCC("STOP"),
        361,
    };
    auto setResult = entry<ProbeSetResultProc>("ProbeSetResult");
    auto defaultError = entry<ProbeDefaultErrorProc>("ProbeDefaultError");
    for (ASErr code : silent) {
        setResult(code);
        EXPECT_EQ(host.sendBlank(*probe, kDTTimerCaller, kDTGoSelector), code);
        defaultError(probe->ref(), code);
    }
    EXPECT_TRUE(host.alerts().empty());
    // Near neighbours of silent codes are shown.
    defaultError(probe->ref(), 360);
    defaultError(probe->ref(), dtFourCC("FMT!"));
    EXPECT_EQ(host.alerts().size(), 2u);
}

TEST_F(ProbeTest, AlertTextsFollowTheStringList) {
    struct Case {
        ASErr code;
        const char* text;
    };
    const Case cases[] = {
        {dtFourCC("TEST"), "Four-character code TEST."},
        {1234, "Decimal code 1234."},
        {-39, "Negative code -39."},
        // Codes without a pair of their own take the last pair's message.
        {dtFourCC("ABCD"), "Fallback for ABCD."},
        {16385, "Fallback for ??@?."}, // above 16384: four characters, unprintable ones as '?'
        {16384, "Fallback for 16384."},
        {-1, "Fallback for -1."},
        {dtFourCC("\xC0\x01\x02\x03"), "Fallback for -1073675773."}, // negative: decimal
        {dtFourCC("LONG"),                                           // 120 characters
         "At 120 characters or more a message is shown just as it is written, with its %s left "
         "alone and no code put in its place."},
    };
    auto defaultError = entry<ProbeDefaultErrorProc>("ProbeDefaultError");
    for (const Case& c : cases) {
        size_t before = host.alerts().size();
        defaultError(probe->ref(), c.code);
        ASSERT_EQ(host.alerts().size(), before + 1) << c.code;
        EXPECT_EQ(host.alerts().back(), c.text) << c.code;
    }
}

TEST(Alerts, PluginWithoutAnErrorListShowsNothing) {
    // The dialog manager is there, the list is not (the host's built-in importers have no
    // bundle): the code goes back to the host without an alert.
    draftel::Host host;
    draftel::LoadedPlugin& probe = host.load(kProbeBundle);
    ASSERT_EQ(host.startup(probe), kNoErr);
    auto defaultError = Entry<ProbeDefaultErrorProc>(probe, "ProbeDefaultError");
    draftel::HostPlugin* builtIn = host.formats().importerPlugin("shelltest.notes");
    ASSERT_NE(builtIn, nullptr);
    defaultError(builtIn->ref(), dtFourCC("TEST"));
    EXPECT_TRUE(host.alerts().empty());
    defaultError(probe.ref(), dtFourCC("TEST"));
    EXPECT_EQ(host.alerts().size(), 1u);
}

TEST(Alerts, ShippedErrorListIsUsable) {
    // Every code fits the 10-byte lookup buffer and every message fits the 128-byte one and,
    // being shorter than 120 characters, has its "%s" replaced by the code.
    draftel::StringLists lists(kVumoBundle);
    const draftel::StringList* list = lists.find(16050);
    ASSERT_NE(list, nullptr);
    ASSERT_GE(list->size(), 4u);
    ASSERT_EQ(list->size() % 2, 0u) << "code/message pairs";
    for (long i = 1; i <= static_cast<long>(list->size()); i += 2) {
        EXPECT_LE(list->entry(i)->size(), 9u) << *list->entry(i);
        const std::string& message = *list->entry(i + 1);
        EXPECT_LT(message.size(), 120u) << message;
        EXPECT_NE(message.find("%s"), std::string::npos) << message;
    }
    const draftel::StringList* about = lists.find(16600);
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->size(), 2u);
}
