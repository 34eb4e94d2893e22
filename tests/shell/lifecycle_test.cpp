// Start-up, unload, reload and shut-down of real bundles loaded the way the host loads them.

#include "ShellHarness.h"

#include <cstdlib>

using namespace shelltest;

namespace {

// ExpectEverySuiteBalanced checks that each of the seventeen suites was acquired `times` times
// and released as often.
void ExpectEverySuiteBalanced(draftel::Host& host, int times) {
    for (const char* suite : kAllSuites) {
        EXPECT_EQ(host.suites().acquisitions(suite), times) << suite;
        EXPECT_EQ(host.suites().releases(suite), times) << suite;
    }
    // The counts above cover the listed suites; the total also catches a suite outside the list
    // that is still held. The refused releases show whether something was released without being
    // held.
    EXPECT_EQ(host.suites().totalHeld(), 0);
    EXPECT_EQ(host.suites().refusedReleases(), 0);
}

} // namespace

TEST(Lifecycle, BundleRunsStartupNotificationUnloadReloadAndShutdown) {
    draftel::Host host;
    draftel::LoadedPlugin& plugin = host.load(kVumoBundle);

    ASSERT_EQ(host.startup(plugin), kNoErr);
    ASSERT_NE(plugin.globals, nullptr);
    EXPECT_EQ(plugin.name(), "VumoFileFormat");
    EXPECT_EQ(host.suites().totalHeld(), 17);
    EXPECT_EQ(plugin.accessReferences, 1) << "the loader keeps itself loaded until shut-down";
    ASSERT_EQ(host.notifiers().size(), 1u);
    EXPECT_EQ(host.notifiers()[0]->name, "VumoFileFormat App Started Notifier");

    draftel::FileFormat* format = host.formats().findByName("com.orvex.vumos.document");
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->owner, &plugin);
    EXPECT_EQ(format->title, "Orvex Vumo File");
    EXPECT_EQ(format->extension, "vumo");
    EXPECT_EQ(format->options, kFileFormatRead);

    EXPECT_EQ(host.notify(kDTApplicationStartedNotifier), kNoErr);
    EXPECT_EQ(host.contextDepth(), 0u);

    // Remembered to show that unload and reload keep the same object; a new one made on reload
    // would change the address.
    void* object = plugin.globals;
    EXPECT_EQ(host.unload(plugin), kNoErr);
    EXPECT_FALSE(plugin.isLoaded());
    EXPECT_EQ(plugin.globals, object) << "the object survives the unload";
    EXPECT_EQ(host.suites().totalHeld(), 0);

    EXPECT_EQ(host.reload(plugin), kNoErr);
    EXPECT_EQ(plugin.globals, object);
    EXPECT_EQ(host.suites().totalHeld(), 17);
    EXPECT_EQ(host.notify(kDTApplicationStartedNotifier), kNoErr)
        << "the reloaded object answers with the new code";

    EXPECT_EQ(host.shutdown(plugin), kNoErr);
    EXPECT_EQ(plugin.globals, nullptr);
    // Twice, because start-up and reload each acquire the full set, while unload and shut-down
    // each release it.
    ExpectEverySuiteBalanced(host, 2);
    EXPECT_EQ(plugin.accessReferences, 0);
    EXPECT_EQ(host.liveStrings(), 0u);
    EXPECT_EQ(host.livePaths(), 0u);
    EXPECT_EQ(host.liveBlocks(), 0u);
    EXPECT_EQ(host.memory().allocations(), host.memory().frees());
    EXPECT_TRUE(host.alerts().empty());
}

TEST(Lifecycle, StartupWithoutMemoryAnswersMemAndLeavesNoObject) {
    // 0: the plug-in object itself is refused; 1: the object is made, its suite table refused.
    for (long successes : {0L, 1L}) {
        // A new host for each round starts all counters at zero and keeps the first failure out of
        // the second.
        draftel::Host host;
        draftel::LoadedPlugin& plugin = host.load(kVumoBundle);
        host.memory().failAfter(successes);
        EXPECT_EQ(host.startup(plugin), kOutOfMemoryErr) << successes;
        EXPECT_EQ(plugin.globals, nullptr) << successes;
        EXPECT_EQ(host.suites().totalHeld(), 0) << successes;
        EXPECT_EQ(host.memory().allocations(), host.memory().frees()) << successes;
        // The user is told even though no plug-in object exists at this point, so the alert cannot
        // depend on one.
        ASSERT_EQ(host.alerts().size(), 1u) << successes;
        EXPECT_EQ(host.alerts()[0], "There is not enough memory to open the Vumo file. Close "
                                    "other documents and try again. (!MEM)");
        host.memory().failAllocations(false);
    }
}

TEST(Lifecycle, RefusedSuiteFailsStartupAndReleasesWhatWasAcquired) {
    const ASErr kRefusal = dtFourCC("Nope");
    for (size_t refused = 0; refused < 17; ++refused) {
        draftel::Host host;
        draftel::LoadedPlugin& plugin = host.load(kVumoBundle);
        host.suites().refuse(kAllSuites[refused], kRefusal);
        EXPECT_EQ(host.startup(plugin), kRefusal) << kAllSuites[refused];
        EXPECT_EQ(plugin.globals, nullptr);
        const bool dialogsRefused = std::string(kAllSuites[refused]) == kQLXBasicSuite;
        for (size_t i = 0; i < 17; ++i) {
            // Suites are acquired in list order, so those before the refused one are taken once
            // and the rest not at all. The dialog suite is taken once more for the alert, unless
            // it is the one refused. With index 5 refused, suites 0 to 4 count 1 and the dialog
            // suite, at index 4, counts 2. With index 2 refused it was not reached yet and counts
            // 1.
            int expected = i < refused ? 1 : 0;
            if (std::string(kAllSuites[i]) == kQLXBasicSuite && !dialogsRefused)
                ++expected; // version 11, acquired for the alert

            EXPECT_EQ(host.suites().acquisitions(kAllSuites[i]), expected) << kAllSuites[i];
            EXPECT_EQ(host.suites().releases(kAllSuites[i]), expected) << kAllSuites[i];
        }
        EXPECT_EQ(host.suites().refusedReleases(), 0);
        // The file format must not stay registered for a plug-in that did not start.
        EXPECT_EQ(host.formats().findByName("com.orvex.vumos.document"), nullptr);
        EXPECT_EQ(host.suites().totalHeld(), 0);
        if (dialogsRefused) {
            EXPECT_TRUE(host.alerts().empty()) << "no dialog manager, no alert";
            continue;
        }
        // The alert comes from the last pair of list 16050, through the dialog manager
        // acquired for the occasion (version 11) and released again.
        ASSERT_EQ(host.alerts().size(), 1u);
        EXPECT_NE(host.alerts()[0].find("(Nope)"), std::string::npos) << host.alerts()[0];
    }
}

TEST(Lifecycle, SuiteMissingFromTheHostIsSilent) {
    // A host without "DT User Suite" answers 'S!Fd', which the user never sees.
    draftel::Host host;
    draftel::LoadedPlugin& plugin = host.load(kVumoBundle);
    // Without a code of its own, the refusal makes the host answer as if it did not know the
    // suite.
    host.suites().refuse(kDTUserSuite);
    EXPECT_EQ(host.startup(plugin), kSuiteNotFoundErr);
    EXPECT_EQ(plugin.globals, nullptr);
    EXPECT_TRUE(host.alerts().empty());
    EXPECT_EQ(host.suites().totalHeld(), 0);
    // This suite is the last in the list, so every other one was already held when it was refused.
    // The release of the runtime suite shows that they are given back.
    EXPECT_EQ(host.suites().acquisitions(kDTUserSuite), 0);
    EXPECT_EQ(host.suites().releases(kDTRuntimeSuite), 1);
}

TEST(Lifecycle, RefusedRegistrationFailsStartupAndLetsGoOfTheAccessReference) {
    draftel::Host host;
    draftel::LoadedPlugin& plugin = host.load(kVumoBundle);
    // Lets all suites be acquired and fails the later step of registering the format, so start-up
    // has both suites and the access reference to undo.
    host.formats().failRegistrations(dtFourCC("Nope"));
    EXPECT_EQ(host.startup(plugin), dtFourCC("Nope"));
    EXPECT_EQ(plugin.globals, nullptr);
    EXPECT_EQ(plugin.accessReferences, 0) << "nothing keeps a plug-in loaded that did not start";
    EXPECT_EQ(host.suites().totalHeld(), 0);
    EXPECT_EQ(host.alerts().size(), 1u);
}

TEST_F(ProbeTest, MessagesBetweenUnloadAndReloadReachNoHandler) {
    EXPECT_EQ(host.sendBlank(*probe, kHXAccessCaller, kHXAccessUnloadSelector), kNoErr);
    EXPECT_EQ(TakeLog(*probe), "UnloadPlugin");
    EXPECT_EQ(host.suites().totalHeld(), 0);

    auto setResult = entry<ProbeSetResultProc>("ProbeSetResult");
    // A trap: if a handler ran in spite of the unload, it could answer 'TEST', which is not a
    // silent code and would show up as a result and an alert.
    setResult(dtFourCC("TEST"));
    testing::internal::CaptureStderr();
    for (const char* caller : {kDTTimerCaller, kDTMenuCaller, kHXCacheCaller, "No Such Caller"})
        EXPECT_EQ(host.sendBlank(*probe, caller, kDTGoSelector), kNoErr) << caller;
    EXPECT_EQ(host.sendBlank(*probe, kHXInterfaceCaller, kHXInterfaceAboutSelector), kNoErr);
    // Even the unknown caller prints no warning. While unloaded, the plug-in answers 0 without
    // looking the message up, unlike the loaded case in the dispatch tests.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(TakeLog(*probe), "");
    EXPECT_TRUE(host.alerts().empty());
    setResult(0);

    EXPECT_EQ(host.sendBlank(*probe, kHXAccessCaller, kHXAccessReloadSelector), kNoErr);
    EXPECT_EQ(TakeLog(*probe), "ReloadPlugin");
    EXPECT_EQ(host.suites().totalHeld(), 17);
    // A message with a handler is sent last to show that routing works again after the reload.
    EXPECT_EQ(host.sendBlank(*probe, kDTToolCaller, kDTReselectSelector), kNoErr);
    EXPECT_EQ(TakeLog(*probe), "ReselectTool");
}

TEST_F(ProbeTest, ReloadThatIsRefusedASuiteReportsAndStaysUnloaded) {
    ASSERT_EQ(host.unload(*probe), kNoErr);
    host.suites().refuse(kDTArtSuite, dtFourCC("TEST"));
    // The suites acquired before the refused one must be released again. The plug-in then counts
    // as still unloaded, which is what allows the second reload below to succeed.
    EXPECT_EQ(host.reload(*probe), dtFourCC("TEST"));
    EXPECT_EQ(host.suites().totalHeld(), 0);
    ASSERT_EQ(host.alerts().size(), 1u);
    EXPECT_EQ(host.alerts()[0], "Four-character code TEST.");

    host.suites().allow(kDTArtSuite);
    EXPECT_EQ(host.sendBlank(*probe, kHXAccessCaller, kHXAccessReloadSelector), kNoErr);
    EXPECT_EQ(host.suites().totalHeld(), 17);
}

TEST_F(ProbeTest, ShutdownReleasesEverySuiteOnce) {
    EXPECT_EQ(host.shutdown(*probe), kNoErr);
    EXPECT_EQ(probe->globals, nullptr);
    ExpectEverySuiteBalanced(host, 1);
    EXPECT_EQ(host.memory().allocations(), host.memory().frees());
    // With no object, every message but start-up is answered 0 untouched.
    testing::internal::CaptureStderr();
    EXPECT_EQ(host.sendBlank(*probe, kDTTimerCaller, kDTGoSelector), kNoErr);
    // A second shut-down finds no object and must release nothing again; it answers 0 without a
    // warning.
    EXPECT_EQ(host.shutdown(*probe), kNoErr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(Lifecycle, AllocationBeforeTheFirstMessageYieldsNull) {
    draftel::Host host;
    draftel::LoadedPlugin& probe = host.load(kProbeBundle);
    auto allocate = Entry<ProbeNewProc>(probe, "ProbeNew");
    auto release = Entry<ProbeDeleteProc>(probe, "ProbeDelete");
    for (int form = 0; form < 4; ++form) {
        // Memory comes from the host's basic suite, which the plug-in does not have before its
        // first message. Each form must then give null without reaching the host, and releasing
        // null must do no harm.
        EXPECT_EQ(allocate(form, 16), nullptr) << form;
        release(form, nullptr);
    }
    EXPECT_EQ(host.memory().allocations(), 0);

    ASSERT_EQ(host.startup(probe), kNoErr);
    // Start-up allocates too, so the four allocations are counted from here and not from zero.
    long before = host.memory().allocations();
    for (int form = 0; form < 4; ++form) {
        void* block = allocate(form, 16);
        EXPECT_NE(block, nullptr) << form;
        release(form, block);
    }
    EXPECT_EQ(host.memory().allocations(), before + 4) << "every form uses the basic suite";
    host.memory().failAllocations(true);
    for (int form = 0; form < 4; ++form)
        EXPECT_EQ(allocate(form, 16), nullptr) << "refused memory is null, never a throw";
    host.memory().failAllocations(false);
}
