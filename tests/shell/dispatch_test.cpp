// Routing of host messages to the base Plugin's operations, and what PluginMain makes of the
// results.

#include "ShellHarness.h"

#include <cstring>

using namespace shelltest;

namespace {

// One message and what must come of it, read by two tests. The first hands it straight to the
// plug-in's message operation and compares `result`. The second sends it through PluginMain, where
// `result` instead decides whether a warning is expected. A row added to the table is therefore
// checked on both paths.
struct Row {
    const char* caller;
    const char* selector;
    // An empty string means that no operation may run, which is how the near misses and the
    // Startup row show that nothing was reached.
    const char* operations; // recorded by the probe, in order
    ASErr result;           // Plugin::Message's result
};

const ASErr kMsg = kUnhandledMsgErr;

// Every row of the dispatch table with the base result, and near misses that must not match.
const Row kRows[] = {
    {"HX Interface", "About", "About", 0},
    {"HX Interface", "Startup", "", 0},
    {"HX Cache", "Plug-in Purge", "Purge", 0},
    {"HX Properties", "Acquire", "AcquireProperty", kMsg},
    {"HX Properties", "Release", "ReleaseProperty", kMsg},
    {"DT Notifier", "DT Notify", "Notify", 0},
    {"DT Notifier", "Something Else", "", kMsg},
    {"Action Manager", "Do Action", "GoAction", 0},
    {"DT Menu", "DT Go", "GoMenuItem", kMsg},
    {"DT Menu", "DT Update", "UpdateMenuItem", kMsg},
    {"DT Filter", "DT Get Parameters", "GetFilterParameters", kMsg},
    {"DT Filter", "DT Go", "GoFilter", kMsg},
    {"DT Plugin Group", "DT Notify Edits", "PluginGroupNotify", kMsg},
    {"DT Plugin Group", "DT Update", "PluginGroupUpdate", kMsg},
    {"DT File Format", "DT Get Parameters", "GetFileFormatParameters", kMsg},
    {"DT File Format", "DT Go", "GoFileFormat", kMsg},
    {"DT File Format", "DT Check", "CheckFileFormat", kMsg},
    {"DT File Format", "DT Update DT140", "FileFormatUpdate", kMsg},
    {"DT File Format", "Do Action", "SetFileFormatParameters", kMsg},
    {"DT Tool", "DT Edit Options", "EditTool", kMsg},
    {"DT Tool", "DT Track Cursor", "TrackToolCursor", kMsg},
    {"DT Tool", "DT Mouse Down", "ToolMouseDown", kMsg},
    {"DT Tool", "DT Mouse Drag", "ToolMouseDrag", kMsg},
    {"DT Tool", "DT Mouse Up", "ToolMouseUp", kMsg},
    {"DT Tool", "DT Select", "SelectTool", kMsg},
    {"DT Tool", "DT Deselect", "DeselectTool", kMsg},
    {"DT Tool", "DT Reselect", "ReselectTool", 0},
    {"DT Tool", "DT Decrease Diameter", "DecreaseDiameter", 0},
    {"DT Tool", "DT Increase Diameter", "IncreaseDiameter", 0},
    {"DT Live Effect", "DT Live Effect Edit Parameters", "EditLiveEffectParameters", kMsg},
    {"DT Live Effect", "DT Live Effect Go Live", "GoLiveEffect", kMsg},
    {"DT Live Effect", "DT Live Effect Interpolate Parameters", "LiveEffectInterpolate", kMsg},
    {"DT Live Effect", "DT Live Effect Input Type", "LiveEffectGetInputType", kMsg},
    {"DT Live Effect", "DT Live Effect Scale Parameters", "LiveEffectScaleParameters", kMsg},
    {"DT Live Effect", "DT Live Effect Convert Color Space", "LiveEffectConvertColorSpace", kMsg},
    {"DT Live Effect", "DT Live Effect Adjust Colors", "LiveEffectAdjustColors", kMsg},
    {"DT Live Effect", "DT Live Effect Handle Merge", "LiveEffectHandleMerge", kMsg},
    {"DT Timer", "DT Go", "GoTimer", kMsg},
    {"DT Clipboard", "DT Go", "GoClipboard", kMsg},
    {"DT Clipboard", "DT Can Copy", "CanCopyClipboard", kMsg},
    {"DT Clipboard", "DT Clone", "CloneClipboard", kMsg},
    {"DT Clipboard", "DT Dispose", "DisposeClipboard", kMsg},
    {"Workspace Manager", "Write Woskspace", "WorkspaceWrite", kMsg},
    {"Workspace Manager", "Restore Woskspace", "WorkspaceRestore", kMsg},
    {"Workspace Manager", "Default Woskspace", "WorkspaceDefault", kMsg},
    // Near misses: comparisons are exact and case-sensitive.
    {"Workspace Manager", "Write Workspace", "", kMsg},
    {"DT Timer", "DT go", "", kMsg},
    {"dt timer", "DT Go", "", kMsg},
    {"DT Tool ", "DT Select", "", kMsg},
    {"HX Interface", "Shutdown", "", kMsg},
    {"No Such Caller", "DT Go", "", kMsg},
};

} // namespace

// Calls ProbeMessage and not PluginMain, so the '!MSG' of an unhandled message is seen as it is;
// PluginMain would turn it into 0.
TEST_F(ProbeTest, EveryRowReachesItsOperationWithTheBaseResult) {
    auto message = entry<ProbeMessageProc>("ProbeMessage");
    for (const Row& row : kRows) {
        // A fresh zeroed record for each row keeps what one operation writes from becoming the
        // next one's input. Beyond the common part `d`, the operations see zeros.
        DTFileFormatMessage record = {}; // the largest record the rows use
        record.d.self = probe->ref();
        record.d.basic = host.basicSuite();
        record.d.globals = probe->globals;
        EXPECT_EQ(message(probe->globals, row.caller, row.selector, &record), row.result)
            << row.caller << " / " << row.selector;
        // Taking the log also empties it, so a row that runs a wrong operation fails by itself and
        // does not spoil the comparison of the next row.
        EXPECT_EQ(TakeLog(*probe), row.operations) << row.caller << " / " << row.selector;
    }
}

// PluginMain answers 0 for handled and unhandled messages alike, so the return value cannot tell
// them apart. The difference is in what reaches stderr, which is captured separately for each row.
TEST_F(ProbeTest, PluginMainAnswersUnhandledMessagesWithZeroAndAWarning) {
    for (const Row& row : kRows) {
        if (std::strcmp(row.caller, "HX Interface") == 0 && std::strcmp(row.selector, "About") != 0)
            continue; // PluginMain runs start-up and shut-down itself
        testing::internal::CaptureStderr();
        EXPECT_EQ(host.sendBlank(*probe, row.caller, row.selector), kNoErr)
            << row.caller << " / " << row.selector;
        std::string warning = testing::internal::GetCapturedStderr();
        // The row {"DT Timer", "DT go"} must print: Warning: Unhandled plugin message: caller "DT
        // Timer" selector "DT go", with a line break at the end. A row with result 0 must print
        // nothing, so a warning for a handled message fails too.
        std::string expected = row.result == kMsg
                                   ? std::string("Warning: Unhandled plugin message: caller \"") +
                                         row.caller + "\" selector \"" + row.selector + "\"\n"
                                   : std::string();
        EXPECT_EQ(warning, expected) << row.caller << " / " << row.selector;
    }
    EXPECT_TRUE(host.alerts().empty());
}

// Two independent choices are crossed here: the notifier type decides whether PostStartupPlugin
// runs, and the selector decides whether Notify does. So "Other" with the started type still runs
// the first, and "DT Notify" with a foreign type still runs the second.
TEST_F(ProbeTest, NotifierRunsPostStartupForTheStartedTypeThenNotify) {
    struct Case {
        const char* selector;
        const char* type;
        ASErr postStartup; // what PostStartupPlugin returns
        const char* operations;
        ASErr result;
    };
    const Case cases[] = {
        {"DT Notify", kDTApplicationStartedNotifier, 0, "PostStartupPlugin Notify", 0},
        {"Other", kDTApplicationStartedNotifier, 0, "PostStartupPlugin", 0},
        {"DT Notify", "Some Other Notifier", 0, "Notify", 0},
        // A failing post-start-up is returned at once; Notify does not run.
        {"DT Notify", kDTApplicationStartedNotifier, dtFourCC("XXXX"), "PostStartupPlugin",
         dtFourCC("XXXX")},
        // '!MSG' from the post-start-up lets Notify run.
        {"DT Notify", kDTApplicationStartedNotifier, kMsg, "PostStartupPlugin Notify", 0},
    };
    auto message = entry<ProbeMessageProc>("ProbeMessage");
    auto setResult = entry<ProbeSetResultProc>("ProbeSetResult");
    for (const Case& c : cases) {
        DTNotifierMessage record = {};
        record.d.self = probe->ref();
        record.type = c.type;
        // Presets what PostStartupPlugin will answer. The last case presets '!MSG' and still
        // expects 0, so that code must not come out as the result of the whole message.
        setResult(c.postStartup);
        EXPECT_EQ(message(probe->globals, "DT Notifier", c.selector, &record), c.result);
        setResult(0);
        EXPECT_EQ(TakeLog(*probe), c.operations);
        EXPECT_EQ(host.contextDepth(), 0u) << "the application context is popped on every exit";
    }
}

// Here the host finds the receiver through the subscription made at start-up, while the test above
// builds the record and calls the plug-in itself.
TEST_F(ProbeTest, HostNotificationReachesTheSubscribedPlugin) {
    ASSERT_EQ(host.notifiers().size(), 1u);
    EXPECT_EQ(host.notifiers()[0]->name, "Plugin App Started Notifier");
    EXPECT_EQ(host.notify(kDTApplicationStartedNotifier), kNoErr);
    EXPECT_EQ(TakeLog(*probe), "PostStartupPlugin Notify");
    EXPECT_EQ(host.contextDepth(), 0u);
}

TEST_F(ProbeTest, PurgeAnswersPflsOnlyWhenSomethingWasReleased) {
    EXPECT_EQ(host.purge(*probe), kNoErr);
    // Makes the probe claim that its purge released something. The same host call then has to
    // answer 'pFls' where it answered 0 before.
    entry<ProbeSetPurgeProc>("ProbeSetPurge")(1);
    EXPECT_EQ(host.purge(*probe), dtFourCC("pFls"));
    EXPECT_TRUE(host.alerts().empty()) << "'pFls' is silent";
}

TEST_F(ProbeTest, AboutShowsBothTextsOfList16600) {
    EXPECT_EQ(host.about(*probe), kNoErr);
    ASSERT_EQ(host.aboutBoxes().size(), 1u);
    EXPECT_EQ(host.aboutBoxes()[0].first, "Shell Probe");
    EXPECT_EQ(host.aboutBoxes()[0].second, "A plug-in made of the shell alone, for tests.");
}

// The plug-in counts its locks itself and holds at most one access reference at the host, however
// deep the nesting.
TEST_F(ProbeTest, LockPluginNestsAndNeverGoesNegative) {
    auto lock = entry<ProbeLockProc>("ProbeLock");
    // Traced through the steps, the depth goes 1, 2, 1, 0, 0, 1, 0, and the host's references
    // follow as 1, 1, 1, 0, 0, 1, 0. The fifth step is an unlock too many. Had it taken the depth
    // to -1, the lock in step six would only reach 0 and the expected reference would be missing.
    const struct {
        unsigned char lock;
        size_t references;
    } steps[] = {{1, 1}, {1, 1}, {0, 1}, {0, 0}, {0, 0}, {1, 1}, {0, 0}};
    for (const auto& step : steps) {
        EXPECT_EQ(lock(probe->globals, step.lock), kNoErr);
        EXPECT_EQ(host.liveAccessReferences(), step.references);
    }
}

TEST_F(ProbeTest, GetPluginNameCopiesAtMostLenCharactersAndTerminates) {
    auto getName = entry<ProbeGetPluginNameProc>("ProbeGetPluginName");
    char name[16];
    // Filling the buffer with 'x' exposes a missing terminator: "Plu" would then run on into the
    // x's.
    std::memset(name, 'x', sizeof(name));
    // The return value is the full length of "Plugin", 6, even when 3 characters were copied, so a
    // caller can tell that the name was cut. The terminator is not counted in the length passed: 3
    // characters take 4 bytes, and 15 is the most that this 16-byte buffer can hold.
    EXPECT_EQ(getName(probe->globals, name, 3), 6u);
    EXPECT_STREQ(name, "Plu");
    EXPECT_EQ(getName(probe->globals, name, 15), 6u);
    EXPECT_STREQ(name, "Plugin");
    EXPECT_EQ(probe->name(), "Plugin") << "start-up hands the name to the host";
}
