// The hook's entry points: the dispatch of every (install mode, entry mode) pair, the refusal
// of unsupported modes, and the phase order of whole modes.
#include "ExpectedLog.h"
#include "HookHarness.h"

#include <gtest/gtest.h>

using namespace hooktest;
using orvex::installer::HookLibrary;
using orvex::installer::InstallMode;
using orvex::installer::LogSink;

namespace {

// Drives the hook through callProc for single pairs of modes and through runMode for whole modes,
// comparing return codes and log lines. No product is recorded in either sandbox, so the
// procedures that do real work stop right after discovery, and this list and the next hold what
// they log on that path. That keeps the expectations about dispatch and order, not about
// installing.
const Lines kNoHostInstall = {"QVHK: BEGIN", "QVHK: (1) Populate INSTALLDIRS",
                              "CAPS: Error creating PDB session, No action taken",
                              "QVHK: No Products installed. Exiting silently", "QVHK: END"};
const Lines kNoHostUninstall = {"QVHK: BEGIN", "QVHK: (1) Populate INSTALLDIRS",
                                "CAPS: Error creating PDB session, No action taken",
                                "QVHK: All Products already UnInstalled. Exiting silently",
                                "QVHK: END"};

Lines join(const Lines& a, const Lines& b) {
    Lines lines = a;
    append(lines, b);
    return lines;
}

// The entry mode is unsigned, so the -1 case needs a cast and reaches the hook as 4294967295,
// above the valid range of 0 to 4.
struct DispatchCase {
    int32_t installMode;
    uint32_t entryMode;
    int32_t result;
    Lines lines;
};

// Built at start-up from the two lists above, so it must stay below them: objects in one file are
// initialised in the order of their definition. Result 0 means the pair was handled, 3 a refused
// install mode and 4 a refused entry mode; {3, 9} is wrong in both and gives 3. Install and
// reinstall do their work after the payload (entry mode 2), uninstall before it (entry mode 1).
const DispatchCase gDispatchCases[] = {
    {0, 0, 0, {"In InstallPreSystemCheckProc"}},
    {0, 1, 0, {"QVHK: In PrePayloadInstallProc"}},
    {0, 2, 0, join({"QVHK: In PostPayloadInstallProc"}, kNoHostInstall)},
    {0, 3, 0, {"In InstallSessionOpenProc"}},
    {0, 4, 0, {"In InstallSessionCloseProc"}},
    {1, 0, 0, {"In ReinstallPreSystemCheckProc"}},
    {1, 1, 0, {"QVHK: In PrePayloadReinstallProc"}},
    {1, 2, 0, join({"QVHK: In PostPayloadReinstallProc"}, kNoHostInstall)},
    {1, 3, 0, {"In ReinstallSessionOpenProc"}},
    {1, 4, 0, {"In ReinstallSessionCloseProc"}},
    {2, 0, 0, {"In UninstallPreSystemCheckProc"}},
    {2, 1, 0, join({"QVHK: In PrePayloadUninstallProc"}, kNoHostUninstall)},
    {2, 2, 0, {"QVHK: In PostPayloadUninstallProc"}},
    {2, 3, 0, {"In UninstallSessionOpenProc"}},
    {2, 4, 0, {"In UninstallSessionCloseProc"}},
    // The install mode is looked at first, so a bad pair reports the install mode.
    {3, 0, 3, {"Unsupported install mode specified."}},
    {-1, 0, 3, {"Unsupported install mode specified."}},
    {3, 9, 3, {"Unsupported install mode specified."}},
    {0, 5, 4, {"Unsupported entry mode specified."}},
    {0, static_cast<uint32_t>(-1), 4, {"Unsupported entry mode specified."}},
    {2, 5, 4, {"Unsupported entry mode specified."}},
};

} // namespace

TEST(HookDispatch, EveryPairRunsItsProcedureOrIsRefused) {
    Sandbox sandbox;
    for (bool withLog : {true, false}) {
        for (const DispatchCase& c : gDispatchCases) {
            // Each call gets its own child process, so state that one pair leaves in the library
            // cannot affect the next pair.
            HookRun run = runInChild(sandbox, [&](const HookLibrary& hook, const LogSink& sink,
                                                  std::vector<int32_t>& results) {
                // Just the closing null pair, which makes an empty property list.
                const KXPropertyPair none[] = {{nullptr, nullptr}};
                results.push_back(
                    hook.callProc(none, c.entryMode, c.installMode, withLog ? &sink : nullptr));
            });
            SCOPED_TRACE(testing::Message() << "installMode " << c.installMode << ", entryMode "
                                            << c.entryMode << (withLog ? "" : ", no callback"));
            EXPECT_EQ(0, run.exitStatus);
            EXPECT_EQ(std::vector<int32_t>{c.result}, run.results);
            // Without a callback the result must be the same and no line may arrive.
            EXPECT_EQ(withLog ? c.lines : Lines(), run.lines);
        }
    }
}

TEST(HookDispatch, WholeModesRunThePhasesInTheInstallersOrder) {
    Sandbox sandbox;
    // Reinstall expects the same work lines as install; only the name given to modeLines differs.
    const struct {
        InstallMode mode;
        const char* name;
        Lines work;
    } modes[] = {{InstallMode::kInstall, "Install", kNoHostInstall},
                 {InstallMode::kReinstall, "Reinstall", kNoHostInstall},
                 {InstallMode::kUninstall, "Uninstall", kNoHostUninstall}};
    for (const auto& m : modes) {
        // No setup.xml is created at this path. The run ends at discovery, before the media
        // matters, and still has to succeed.
        HookRun run = runMode(sandbox, m.mode, {{"mediaPath", sandbox.path("/media/setup.xml")}});
        SCOPED_TRACE(m.name);
        EXPECT_EQ(0, run.exitStatus);
        EXPECT_EQ(modeLines(m.name, m.work), run.lines);
        // Session start, five phases, session end: all 0.
        EXPECT_EQ(std::vector<int32_t>(7, 0), run.results);
    }
}
