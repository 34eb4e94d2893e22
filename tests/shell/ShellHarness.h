#ifndef ORVEX_TESTS_SHELLHARNESS_H
#define ORVEX_TESTS_SHELLHARNESS_H

// Shared helpers of the shell tests: where the bundles are and how to reach the probe's entry
// points.

#include "ShellProbe.h"
#include "draftel/Host.h"

#include <gtest/gtest.h>

#include <string>

namespace shelltest {

// kVumoBundle is the built plug-in bundle; kProbeBundle the probe bundle made of the shell.
inline const std::string kVumoBundle = ORVEX_BUILD_DIR "/plugins/OrvexVumosLoader.aip";
inline const std::string kProbeBundle = ORVEX_BUILD_DIR "/tests/ShellProbe.aip";

// kAllSuites lists the seventeen suites the plug-in requires, in acquisition order.
inline const char* const kAllSuites[] = {
    kHXAccessSuite,     kHXPluginsSuite,       kDTNotifierSuite, kDTContextSuite,
    kQLXBasicSuite,     kDTUnicodeStringSuite, kHXBlocksSuite,   kDTFilePathSuite,
    kDTFileFormatSuite, kHXInterfaceSuite,     kDTArtSetSuite,   kDTPlacedSuite,
    kDTArtSuite,        kDTFoldersSuite,       kDTRuntimeSuite,  kDTStringFormatUtilsSuite,
    kDTUserSuite,
};

// Entry resolves the probe entry point `name` of `plugin`, failing the test when it is absent.
template <typename Proc>
Proc Entry(draftel::LoadedPlugin& plugin, const char* name) {
    auto proc = reinterpret_cast<Proc>(plugin.symbol(name));
    EXPECT_NE(proc, nullptr) << name;
    return proc;
}

// TakeLog returns the probe's record of operations called since the last take.
inline std::string TakeLog(draftel::LoadedPlugin& probe) {
    char log[4096] = {};
    Entry<ProbeTakeLogProc>(probe, "ProbeTakeLog")(log, sizeof(log));
    return log;
}

// ProbeTest gives each test a host with the probe loaded and started.
class ProbeTest : public ::testing::Test {
protected:
    void SetUp() override {
        probe = &host.load(kProbeBundle);
        ASSERT_EQ(host.startup(*probe), kNoErr);
        ASSERT_NE(probe->globals, nullptr);
        TakeLog(*probe);
    }

    void TearDown() override {
        if (probe && probe->isLoaded())
            Entry<ProbeSetTimeProc>(*probe, "ProbeSetTime")(-1);
    }

    template <typename Proc>
    Proc entry(const char* name) {
        return Entry<Proc>(*probe, name);
    }

    draftel::Host host;
    draftel::LoadedPlugin* probe = nullptr;
};

} // namespace shelltest

#endif
