// Removal through the stand-in installer: the current plug-ins leave every found host, an
// emptied formats folder goes with them, and the associations are reset.
#include "ExpectedLog.h"
#include "HookHarness.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace hooktest;
using orvex::installer::InstallMode;

namespace {

// Runs the uninstall mode in a sandbox and compares its log line by line, then checks the files
// and the handler associations that remain. A test first lays out host folders with makeTree and
// records the products with recordProduct, since a host is found by its record, and only then
// calls uninstall(). expectedUninstall builds the log to compare with from the hosts found and the
// removal lines, which differ from test to test.
const char kDraftelFormats[] = "/Plug-ins.localized/Draftel Formats.localized";
const char kRastelleFormats[] = "/Plug-ins/File Formats";

class HookUninstall : public testing::Test {
protected:
    void SetUp() override {
        SKIP_UNLESS_SUPER_USER();
        apps = sandbox.path("/Applications");
    }

    // Rows count from 0 here, so host(1) is the "Row 2" of the comments below. The same index
    // picks the product in kPayloadIDs.
    std::string host(int row) const { return apps + kFolderNames[row]; }

    HookRun uninstall() {
        return runMode(sandbox, InstallMode::kUninstall,
                       {{"mediaPath", sandbox.path("/media/setup.xml")}});
    }

    // The order of the appends is the order of the run: discovery, removal, associations. Rows
    // pass through a map, so {3, 1} and {1, 3} give the same log, and each host is expected under
    // apps.
    Lines expectedUninstall(const std::vector<int>& rows, const Lines& removals) const {
        std::map<int, std::string> found;
        for (int row : rows)
            found[row] = apps;
        Lines work = {"QVHK: BEGIN", "QVHK: (1) Populate INSTALLDIRS"};
        append(work, discoveryLines(found));
        append(work, {"QVHK: (2) Remove Plugins", "QVHK: Uninstalling Plugins"});
        append(work, removals);
        work.push_back("QVHK: (3) Remove File associations");
        // The last argument selects the lines for resetting the associations; an installation
        // expects them with true.
        append(work, associationLines(sandbox.consoleUid(), sandbox.consoleGid(), false));
        work.push_back("QVHK: END");
        return modeLines("Uninstall", work);
    }

    Sandbox sandbox;
    std::string apps;
};

} // namespace

// The plug-in is on disk but no product is recorded, so the host does not count as found and its
// plug-in stays.
TEST_F(HookUninstall, NoHostFoundLeavesTheAssociations) {
    sandbox.writeHandlers("dyn.x=com.orvex.draftel\n");
    makeTree(host(1) + kDraftelFormats, {{"OrvexVumosLoader.aip/x", "x"}});

    HookRun run = uninstall();

    // The run ends before steps 2 and 3, so expectedUninstall, which includes both, cannot be used
    // here.
    Lines work = {"QVHK: BEGIN", "QVHK: (1) Populate INSTALLDIRS",
                  "CAPS: Error creating PDB session, No action taken",
                  "QVHK: All Products already UnInstalled. Exiting silently", "QVHK: END"};
    EXPECT_EQ(modeLines("Uninstall", work), run.lines);
    // A reset would have added entries for the Vumo and RTLX types, so an identical file shows
    // that none took place.
    EXPECT_EQ("dyn.x=com.orvex.draftel\n", readFile(sandbox.handlersFile()));
    EXPECT_EQ("x", readFile(host(1) + kDraftelFormats + "/OrvexVumosLoader.aip/x"));
}

TEST_F(HookUninstall, EmptiedFormatsFolderIsRemovedAndOtherPluginsKeepTheirs) {
    // Row 2: the formats folder holds only our plug-in. Row 4: another plug-in stays.
    makeTree(host(1) + kDraftelFormats, {{"OrvexVumosLoader.aip/Contents/a", "a"}});
    makeTree(host(3) + kRastelleFormats, {{"OrvexRTLXFileLoader.plugin/Contents/b", "b"},
                                          {"Other.plugin/c", "c"},
                                          {"OrvexRTLXLoader.plugin/d", "older name"}});
    recordProduct(sandbox, kPayloadIDs[1], apps);
    recordProduct(sandbox, kPayloadIDs[3], apps);
    // Only the Vumo type has a handler beforehand; the RTLX type starts without an entry.
    sandbox.writeHandlers(std::string(kVumoType) + "=com.orvex.draftel\n");

    HookRun run = uninstall();

    const std::string draftelPlugin = host(1) + kDraftelFormats + "/OrvexVumosLoader.aip";
    const std::string rastellePlugin = host(3) + kRastelleFormats + "/OrvexRTLXFileLoader.plugin";
    // The line about the empty directory follows the first host alone, because the second still
    // holds two other plug-ins after the removal.
    const Lines removals = {
        "QVHK: Plugin path...",         draftelPlugin,
        "QVHK: Plugin Deletion Passed", "QVHK: Plugin directory is empty. Hence removing",
        "QVHK: Plugin path...",         rastellePlugin,
        "QVHK: Plugin Deletion Passed"};
    EXPECT_EQ(expectedUninstall({1, 3}, removals), run.lines);
    EXPECT_EQ(0, run.exitStatus);
    EXPECT_TRUE(run.euidUnchanged);
    EXPECT_FALSE(exists(host(1) + kDraftelFormats));
    // Cleaning up stops at the formats folder: its parent stays although it is now empty too.
    EXPECT_TRUE(exists(host(1) + "/Plug-ins.localized"));
    EXPECT_FALSE(exists(rastellePlugin));
    EXPECT_EQ("c", readFile(host(3) + kRastelleFormats + "/Other.plugin/c"));
    // Older names are installation's business, not removal's.
    EXPECT_EQ("older name", readFile(host(3) + kRastelleFormats + "/OrvexRTLXLoader.plugin/d"));
    // Resetting writes a NoHandler entry instead of deleting the line, so the RTLX type gains one
    // it did not have.
    EXPECT_EQ(std::string(kVumoType) + "=com.apple.NoHandler\n" + kRtlxType +
                  "=com.apple.NoHandler\n",
              readFile(sandbox.handlersFile()));
}

TEST_F(HookUninstall, MissingPluginIsReportedAndTheRunGoesOn) {
    // The unrelated plug-in keeps the formats folder from being empty, so no line about removing
    // that folder is expected.
    makeTree(host(0) + kDraftelFormats, {{"Unrelated.aip/x", "x"}});
    recordProduct(sandbox, kPayloadIDs[0], apps);

    HookRun run = uninstall();

    const std::string plugin = host(0) + kDraftelFormats + "/OrvexVumosLoader.aip";
    const Lines removals = {"QVHK: Plugin path...", plugin, "QVHK: Plugin Deletion Failed",
                            "\"OrvexVumosLoader.aip\" couldn't be removed because there is no "
                            "such file."};
    EXPECT_EQ(expectedUninstall({0}, removals), run.lines);
    EXPECT_EQ("x", readFile(host(0) + kDraftelFormats + "/Unrelated.aip/x"));
    // The associations are reset although the plug-in could not be removed.
    EXPECT_EQ(std::string(kVumoType) + "=com.apple.NoHandler\n" + kRtlxType +
                  "=com.apple.NoHandler\n",
              readFile(sandbox.handlersFile()));
}

TEST_F(HookUninstall, InstallThenUninstallLeavesTheHostAsItWas) {
    makeTree(sandbox.path("/image"), {{"OrvexVumosLoader.aip/Contents/a", "a"},
                                      {"OrvexRTLXLoader.plugin/Contents/b", "b"}});
    makeTree(sandbox.path("/media"), {{"setup.xml", ""}});
    makeImage(sandbox.path("/media/Plugins.qdmg"), sandbox.path("/image"));
    // Host 4 starts with a plug-in of its own, so its formats folder must survive, while host 1
    // has no folder at all until the installation makes one.
    makeTree(host(4) + kRastelleFormats, {{"Shipped.plugin/x", "x"}});
    recordProduct(sandbox, kPayloadIDs[1], apps);
    recordProduct(sandbox, kPayloadIDs[4], apps);
    // The snapshot is taken after the hosts are laid out, so a later difference comes from the two
    // runs alone.
    const auto before = readTree(apps);

    HookRun installed =
        runMode(sandbox, InstallMode::kInstall, {{"mediaPath", sandbox.path("/media/setup.xml")}});
    ASSERT_EQ(0, installed.exitStatus);
    // Without this check, an installation that copied nothing would also leave the tree unchanged
    // and the comparison at the end would prove little.
    ASSERT_EQ("a", readFile(host(1) + kDraftelFormats + "/OrvexVumosLoader.aip/Contents/a"));
    HookRun removed = uninstall();

    EXPECT_EQ(0, removed.exitStatus);
    auto after = readTree(apps);
    // The Draftel formats folder chain was made by the installation; its last folder goes.
    EXPECT_EQ(1u, after.erase("Orvex Draftel KX5.1/Plug-ins.localized/"));
    // Each erase must return 1, which shows that the folder was left behind, and takes it out so
    // that the rest can be compared with the first snapshot.
    EXPECT_EQ(1u, after.erase("Orvex Draftel KX5.1/"));
    EXPECT_EQ(before, after);
    EXPECT_TRUE(sandbox.tempLeftovers().empty());
}

// A user who owns the host's folder links its plug-ins folder to a folder of the super-user's:
// the removal fails with the file manager's description and deletes nothing there.
TEST_F(HookUninstall, PlantedLinkInAHostFolderLeadsNowhere) {
    recordProduct(sandbox, kPayloadIDs[1], apps);
    const std::string victim = sandbox.path("/victim");
    // A failed assertion inside the helper returns from the helper only; this wrapper ends the
    // test too, which would otherwise go on without the link. The tree begins at "Draftel
    // Formats.localized" because the link stands in for "Plug-ins.localized", so the plug-in's
    // usual path would reach the victim's file.
    ASSERT_NO_FATAL_FAILURE(plantHostLink(
        host(1), victim, {{"Draftel Formats.localized/OrvexVumosLoader.aip/x", "root's"}}));
    const auto before = readTree(victim);

    HookRun run = uninstall();

    const std::string plugin = host(1) + kDraftelFormats + "/OrvexVumosLoader.aip";
    // The link is refused, not followed, and the message names the full plug-in path. The
    // association lines still come after it.
    EXPECT_EQ(
        expectedUninstall({1}, {"QVHK: Plugin path...", plugin, "QVHK: Plugin Deletion Failed",
                                "\"OrvexVumosLoader.aip\" couldn't be removed (" + plugin +
                                    "): Too many levels of symbolic links."}),
        run.lines);
    // readTree lists folders as well as files, so a folder removed from the victim would show here
    // too.
    EXPECT_EQ(before, readTree(victim));
}
