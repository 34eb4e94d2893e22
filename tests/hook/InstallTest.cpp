// Installation through the stand-in installer: discovery, removal of older plug-ins, the disk
// image, the copies into the hosts and the file associations, each run checked line by line.
#include "ExpectedLog.h"
#include "HookHarness.h"
#include "system/FileManager.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace hooktest;
using orvex::installer::InstallMode;

namespace {

// The target is where the copy goes; the old path is an earlier name of the plug-in, which an
// install removes.
const char kDraftelTarget[] = "/Plug-ins.localized/Draftel Formats.localized/OrvexVumosLoader.aip";
const char kDraftelOld[] = "/Plug-ins.localized/Draftel Formats.localized/LoaderVumoFileFormat.aip";
// For Rastelle the bundle in the image bears the old name, OrvexRTLXLoader.plugin, and is renamed
// by the copy. A source path built from the target's name would not be found.
const char kRastelleTarget[] = "/Plug-ins/File Formats/OrvexRTLXFileLoader.plugin";
const char kRastelleOld[] = "/Plug-ins/File Formats/OrvexRTLXLoader.plugin";

const std::map<std::string, std::string> kImageFiles = {
    {"OrvexVumosLoader.aip/Contents/Linux/OrvexVumosLoader.so", "vumo loader code"},
    {"OrvexVumosLoader.aip/Contents/Resources/16050.txt", "alert texts"},
    {"OrvexRTLXLoader.plugin/Contents/Info.txt", "rtlx placeholder"},
};

// Gives each test its own sandbox holding a media folder with the setup file and the plug-in
// image, but no recorded product. A test records the hosts it wants, calls install() and compares
// the log with expectedInstall() and the file tree with imageTree().
class HookInstall : public testing::Test {
protected:
    void SetUp() override {
        // Skipping from SetUp also keeps the test body from running, so the tests may rely on the
        // image and on being the super-user.
        SKIP_UNLESS_SUPER_USER();
        makeTree(sandbox.path("/image"), kImageFiles);
        makeTree(sandbox.path("/media"), {{"setup.xml", "<setup/>"}});
        // The image must lie beside setup.xml, because the hook looks for it in the folder of the
        // media path.
        makeImage(image(), sandbox.path("/image"));
        apps = sandbox.path("/Applications");
    }

    std::string mediaPath() const { return sandbox.path("/media/setup.xml"); }
    std::string image() const { return sandbox.path("/media/Plugins.qdmg"); }
    // Rows count from zero here and from one in the test names, so "row two" is host(1).
    std::string host(int row) const { return apps + kFolderNames[row]; }

    HookRun install() {
        return runMode(sandbox, InstallMode::kInstall, {{"mediaPath", mediaPath()}});
    }

    // expectedInstall is the whole log of an install that finds `rows` and attaches the image
    // at the first attempt; `copies` are the lines of the copies.
    Lines expectedInstall(const std::vector<int>& rows, const Lines& copies) const {
        // Each expected host is recorded with the same install folder, so the map differs only in
        // its row keys. The sections below are in the order the hook logs them; a step that moves
        // in the hook has to move here too.
        std::map<int, std::string> found;
        for (int row : rows)
            found[row] = apps;
        Lines work = {"QVHK: BEGIN", "QVHK: (1) Populate INSTALLDIRS"};
        append(work, discoveryLines(found));
        work.push_back("QVHK: (2) Install Plugins");
        append(work, serviceManagerLines(sandbox.root()));
        append(work, mediaLines(mediaPath(), sandbox.path("/media")));
        append(work, mountLines(image()));
        append(work, copies);
        append(work, unmountLines());
        work.push_back("QVHK: (3) Set File associations");
        append(work, associationLines(sandbox.consoleUid(), sandbox.consoleGid(), true));
        work.push_back("QVHK: END");
        return modeLines("Install", work);
    }

    // An empty `error` stands for a copy that succeeds; otherwise it is the complete description
    // expected in the log. The source is written with the mount point's placeholder, so logs must
    // pass through withPlaceholders() before they are compared.
    Lines draftelCopy(int row, const std::string& error = "") const {
        return copyLines("<MP>/OrvexVumosLoader.aip", host(row) + kDraftelOld,
                         host(row) + kDraftelTarget, error);
    }
    Lines rastelleCopy(int row) const {
        return copyLines("<MP>/OrvexRTLXLoader.plugin", host(row) + kRastelleOld,
                         host(row) + kRastelleTarget);
    }

    // Reads the folder the image was packed from, not the image, so a comparison with an installed
    // plug-in covers packing, mounting and copying together.
    std::map<std::string, std::string> imageTree(const std::string& bundle) const {
        return readTree(sandbox.path("/image/" + bundle));
    }

    // Built anew for each test and removed after it, so no recorded product or installed file
    // carries over to the next.
    Sandbox sandbox;
    std::string apps;
};

} // namespace

TEST_F(HookInstall, NoHostInstalledTouchesNothing) {
    const std::string serviceFolder = sandbox.path(
        "/Library/Application Support/Orvex/KX5ServiceManager/extensions/OrvexVumosPlugin_mac");
    // A folder of the kind an install clears out. It has to survive here, since the hook stops
    // before step 2 when it finds no host.
    makeTree(serviceFolder, {{"old.bin", "old"}});
    // Row 4 is recorded but not installed; the others are unknown to the database.
    recordProduct(sandbox, kPayloadIDs[3], apps, false);

    HookRun run = install();

    Lines work = {"QVHK: BEGIN", "QVHK: (1) Populate INSTALLDIRS"};
    // No row is found, and row index 3 is passed separately as the one that is recorded without
    // being installed.
    append(work, discoveryLines({}, {3}));
    append(work, {"QVHK: No Products installed. Exiting silently", "QVHK: END"});
    EXPECT_EQ(modeLines("Install", work), run.lines);
    EXPECT_EQ(0, run.exitStatus);
    EXPECT_TRUE(exists(serviceFolder + "/old.bin"));
    EXPECT_FALSE(exists(sandbox.handlersFile()));
    // The recorded install folder is never created just because the database names it.
    EXPECT_FALSE(exists(apps));
    EXPECT_TRUE(sandbox.tempLeftovers().empty());
}

TEST_F(HookInstall, OnlyRowTwoGetsTheDraftelLoader) {
    const std::string serviceRoot = sandbox.path("/Library/Application Support/Orvex");
    // Two plug-in folders under two different service managers are to go; the unrelated one beside
    // them shows that the removal goes by name and does not empty the extensions folder.
    makeTree(serviceRoot, {{"KX5ServiceManager/extensions/OrvexRTLXPlugin_mac/a", "1"},
                           {"KX5.5ServiceManager/extensions/OrvexVumosPlugin_mac/b", "2"},
                           {"KX5ServiceManager/extensions/Unrelated/c", "3"}});
    recordProduct(sandbox, kPayloadIDs[1], apps);

    HookRun run = install();

    EXPECT_EQ(expectedInstall({1}, draftelCopy(1)), withPlaceholders(run.lines));
    EXPECT_EQ(0, run.exitStatus);
    // Fails if the run ended under another effective user id than the super-user's it began with.
    EXPECT_TRUE(run.euidUnchanged);
    // The formats folder chain did not exist; it was created for the copy.
    EXPECT_EQ(imageTree("OrvexVumosLoader.aip"), readTree(host(1) + kDraftelTarget));
    // Hosts that were not recorded must not gain a folder, not even an empty one.
    EXPECT_FALSE(exists(host(0)));
    EXPECT_FALSE(exists(apps + "/Orvex Rastelle KX5"));
    EXPECT_FALSE(exists(serviceRoot + "/KX5ServiceManager/extensions/OrvexRTLXPlugin_mac"));
    EXPECT_FALSE(exists(serviceRoot + "/KX5.5ServiceManager/extensions/OrvexVumosPlugin_mac"));
    EXPECT_TRUE(exists(serviceRoot + "/KX5ServiceManager/extensions/Unrelated/c"));
    // Both file types are registered although only the Draftel loader was installed, so the
    // associations do not depend on which hosts were found.
    EXPECT_EQ(std::string(kVumoType) + "=com.orvex.draftel\n" + kRtlxType + "=com.orvex.rastelle\n",
              readFile(sandbox.handlersFile()));
    EXPECT_TRUE(sandbox.tempLeftovers().empty());
}

TEST_F(HookInstall, RowsThreeAndFiveGetTheRastelleLoader) {
    // Row 3's formats folder exists with another plug-in and an older copy of ours; row 5 has
    // no formats folder at all.
    makeTree(host(2) + "/Plug-ins/File Formats",
             {{"Other.plugin/x", "other"}, {"OrvexRTLXLoader.plugin/old", "old release"}});
    recordProduct(sandbox, kPayloadIDs[2], apps);
    recordProduct(sandbox, kPayloadIDs[4], apps);

    HookRun run = install();

    // The copies are expected in ascending row order, index 2 before index 4, whatever the order
    // of recording.
    Lines copies = rastelleCopy(2);
    append(copies, rastelleCopy(4));
    EXPECT_EQ(expectedInstall({2, 4}, copies), withPlaceholders(run.lines));
    for (int row : {2, 4})
        EXPECT_EQ(imageTree("OrvexRTLXLoader.plugin"), readTree(host(row) + kRastelleTarget));
    // The old bundle is gone while the other plug-in in the same folder keeps its content, so only
    // the named bundle is removed.
    EXPECT_FALSE(exists(host(2) + kRastelleOld));
    EXPECT_EQ("other", readFile(host(2) + "/Plug-ins/File Formats/Other.plugin/x"));
    EXPECT_FALSE(exists(host(3)));
    EXPECT_FALSE(exists(apps + "/Orvex Draftel KX5.1"));
}

TEST_F(HookInstall, SecondRunLeavesThePluginInPlace) {
    recordProduct(sandbox, kPayloadIDs[1], apps);
    // An ASSERT, because the second run means nothing unless the first one installed the plug-in.
    ASSERT_EQ(expectedInstall({1}, draftelCopy(1)), withPlaceholders(install().lines));
    const std::string marker = host(1) + kDraftelTarget + "/Contents/Resources/16050.txt";
    // Changes one installed file so that a second copy over it would show: the image holds "alert
    // texts" there.
    makeTree(host(1) + kDraftelTarget, {{"Contents/Resources/16050.txt", "edited in place"}});

    HookRun second = install();

    // The existing plug-in makes the copy fail, yet the rest of the log is that of a normal
    // install, including the unmount and the associations.
    EXPECT_EQ(expectedInstall({1}, draftelCopy(1, "\"OrvexVumosLoader.aip\" couldn't be copied to "
                                                  "\"Draftel Formats.localized\" because an item "
                                                  "with the same name already exists.")),
              withPlaceholders(second.lines));
    EXPECT_EQ("edited in place", readFile(marker));
    EXPECT_TRUE(sandbox.tempLeftovers().empty());
}

TEST_F(HookInstall, MediaPathMissingOrUnusableSkipsTheCopies) {
    recordProduct(sandbox, kPayloadIDs[0], apps);
    const struct {
        const char* name;
        bool nullMap;
        orvex::installer::Properties properties;
        // What the hook logs between asking for the media path and giving up; only the null map
        // adds a line of its own. "MediaPath" in the third case shows that names are matched with
        // regard to case.
        Lines lines;
    } cases[] = {
        {"null map", true, {}, {"Property map is not initialized."}},
        {"empty map", false, {}, {}},
        {"other names", false, {{"MediaPath", mediaPath()}, {"media", mediaPath()}}, {}},
        {"empty value", false, {{"mediaPath", ""}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Calls the entry point directly, since runMode takes a set of properties and cannot pass
        // a null map.
        HookRun run = runInChild(sandbox, [&](const orvex::installer::HookLibrary& hook,
                                              const orvex::installer::LogSink& sink,
                                              std::vector<int32_t>& results) {
            orvex::installer::PropertyMap map(c.properties);
            results.push_back(hook.callProc(c.nullMap ? nullptr : map.pairs(), kKXEntryPostPayload,
                                            kKXInstall, &sink));
        });
        Lines expected = {"QVHK: Installing Plugins", "QVHK: Getting current media path"};
        append(expected, c.lines);
        append(expected,
               {"QVHK: Error getting current media path", "QVHK: (3) Set File associations"});
        // The slice includes both its end lines, so the null map gives five lines and the other
        // cases four.
        EXPECT_EQ(expected,
                  slice(run.lines, "QVHK: Installing Plugins", "QVHK: (3) Set File associations"));
        // A missing media path skips the copies but is not reported to the installer as a failure.
        EXPECT_EQ(std::vector<int32_t>{0}, run.results);
        EXPECT_FALSE(exists(host(0) + "/Plug-ins.localized"));
        // The associations are still set.
        EXPECT_NE(std::string("<missing>"), readFile(sandbox.handlersFile()));
        EXPECT_TRUE(sandbox.tempLeftovers().empty());
    }
}

TEST_F(HookInstall, FirstMediaPathPropertyWins) {
    recordProduct(sandbox, kPayloadIDs[0], apps);
    // The second path has no image behind it. Had it been used, the media and mount lines would
    // differ and no copy could succeed.
    HookRun run = runMode(sandbox, InstallMode::kInstall,
                          {{"mediaPath", mediaPath()}, {"mediaPath", "/elsewhere/setup.xml"}});
    Lines copies = draftelCopy(0);
    EXPECT_EQ(expectedInstall({0}, copies), withPlaceholders(run.lines));
}

TEST_F(HookInstall, ImageAttachedElsewhereIsDetachedAndAttachedAgain) {
    recordProduct(sandbox, kPayloadIDs[1], apps);
    const std::string elsewhere = sandbox.path("/Volumes/Plugins");
    std::string error;
    ASSERT_TRUE(orvex::sys::createDirectoryChain(elsewhere, error)) << error;
    // Attached before the hook runs, so that the hook's own first attach is refused and it has to
    // look for the existing mount.
    ASSERT_EQ(
        0, hdiutil(sandbox, {"attach", image(), "-readonly", "-quiet", "-mountpoint", elsewhere}));
    ASSERT_TRUE(exists(elsewhere + "/OrvexVumosLoader.aip"));

    HookRun run = install();

    // The first attach fails, the tool's list of images yields the other mount point, that one is
    // detached and the second attach succeeds. The messages are compared literally, so rewording
    // one in the hook means changing it here.
    const Lines expected = {"QVHK: Mounting dmg",
                            image(),
                            "QVHK: Mount point",
                            "<MP>",
                            "QVHK: First mount attempt failed. Checking if already mounted",
                            "QVHK: Begin extracting existing mount-point",
                            "<INFO>",
                            "QVHK: Processing image",
                            image(),
                            "QVHK: Found matching Image-path",
                            "QVHK: mount-point found",
                            elsewhere,
                            "QVHK: Image already mounted at",
                            elsewhere,
                            "QVHK: Unmounted Successfully",
                            "QVHK: Existing mountpoint removed, reattempting mount",
                            "QVHK: Second mount successful",
                            "QVHK: Mount Successful"};
    const Lines lines = withPlaceholders(run.lines);
    EXPECT_EQ(expected, slice(lines, "QVHK: Mounting dmg", "QVHK: Mount Successful"));
    EXPECT_EQ(imageTree("OrvexVumosLoader.aip"), readTree(host(1) + kDraftelTarget));
    // An empty tree shows that the earlier mount was really detached; the folder itself may
    // remain.
    EXPECT_TRUE(readTree(elsewhere).empty());
    EXPECT_TRUE(sandbox.tempLeftovers().empty());
}

TEST_F(HookInstall, MissingImageIsReportedAndNothingCopied) {
    recordProduct(sandbox, kPayloadIDs[1], apps);
    // This folder has a setup file but no image, so the path to the image is derived normally and
    // only the attach fails.
    makeTree(sandbox.path("/other-media"), {{"setup.xml", ""}});
    const std::string media = sandbox.path("/other-media/setup.xml");
    const std::string missing = sandbox.path("/other-media/Plugins.qdmg");

    HookRun run = runMode(sandbox, InstallMode::kInstall, {{"mediaPath", media}});

    // The image is not among the attached ones either, so there is no second attempt. The
    // temporary mount point is removed and the hook goes on to the associations.
    const Lines expected = {"QVHK: Mounting dmg",
                            missing,
                            "QVHK: Mount point",
                            "<MP>",
                            "QVHK: First mount attempt failed. Checking if already mounted",
                            "QVHK: Begin extracting existing mount-point",
                            "<INFO>",
                            "QVHK: Unkwon Error while mounting.",
                            "QVHK: Error in mount command",
                            "QVHK: Mount failed. Removing temp mount point",
                            "QVHK: tempMountPoint removed",
                            "QVHK: (3) Set File associations"};
    EXPECT_EQ(expected, slice(withPlaceholders(run.lines), "QVHK: Mounting dmg",
                              "QVHK: (3) Set File associations"));
    EXPECT_FALSE(exists(host(1)));
    EXPECT_TRUE(sandbox.tempLeftovers().empty());
}

TEST_F(HookInstall, FailedDetachLeavesTheMountPointAndSaysSo) {
    recordProduct(sandbox, kPayloadIDs[0], apps);
    // A tool that attaches (one plug-in file at the mount point) but cannot detach.
    const std::string tool = sandbox.path("/stuck-hdiutil");
    // The script takes the mount point from the tenth argument, so it depends on the order of the
    // hook's attach options. The braces are needed because the shell reads $10 as $1 followed by
    // 0.
    makeTree(sandbox.root(),
             {{"stuck-hdiutil", "#!/bin/sh\n"
                                "case \"$1\" in\n"
                                "attach) echo plug-in > \"${10}/OrvexVumosLoader.aip\"; exit 0 ;;\n"
                                "esac\n"
                                "exit 1\n"}});
    // makeTree writes ordinary files, which cannot be executed without this.
    ASSERT_EQ(0, chmod(tool.c_str(), 0755));
    // Only the child sees this change, when runInChild applies env.
    sandbox.env["ORVEX_HDIUTIL"] = tool;

    HookRun run = install();

    // The copy still passes, as the failure comes only at the unmount. The file the tool left
    // there keeps the mount point from being removed, hence the last error before step 3.
    const Lines expected = {
        "QVHK: Mounted Successfully",
        "QVHK: Mount Successful",
        "QVHK: Plugins.qdmg mounted beginning actual installation",
        "QVHK: Source...",
        "<MP>/OrvexVumosLoader.aip",
        "QVHK: OLD Target...",
        host(0) + kDraftelOld,
        "QVHK: Target...",
        host(0) + kDraftelTarget,
        "QVHK: File copy Passed",
        "QVHK: Error in unmount command",
        "QVHK: Unmount failed, system reboot will automatically perform an unmount",
        "QVHK: Error in removing tempMountPoint",
        "QVHK: (3) Set File associations"};
    EXPECT_EQ(expected, slice(withPlaceholders(run.lines), expected.front(), expected.back()));
    // What is still attached is left alone, and so is its mount point.
    ASSERT_EQ(1u, sandbox.tempLeftovers().size());
    // The newline comes from the script's echo.
    EXPECT_EQ("plug-in\n", readFile(sandbox.path("/tmp/" + sandbox.tempLeftovers()[0]) +
                                    "/OrvexVumosLoader.aip"));
}

// A user who owns the host's folder links its plug-ins folder to a folder of the super-user's:
// nothing there is deleted or written, and the copy fails with the file manager's description.
TEST_F(HookInstall, PlantedLinkInAHostFolderLeadsNowhere) {
    recordProduct(sandbox, kPayloadIDs[1], apps);
    const std::string victim = sandbox.path("/victim");
    // Through the link, the host's old plug-in path leads to exactly this file's folder in the
    // victim: Plug-ins.localized is the victim itself. A removal that followed links would
    // therefore delete it.
    ASSERT_NO_FATAL_FAILURE(plantHostLink(
        host(1), victim, {{"Draftel Formats.localized/LoaderVumoFileFormat.aip/x", "root's"}}));
    const auto before = readTree(victim);

    HookRun run = install();

    const std::string target = host(1) + kDraftelTarget;
    // Only the copy reports an error; the mount, the unmount and the associations proceed as in a
    // normal install. The text after the target is the system's message for ELOOP.
    EXPECT_EQ(
        expectedInstall({1}, draftelCopy(1, "\"OrvexVumosLoader.aip\" couldn't be copied "
                                            "to \"Draftel Formats.localized\" (" +
                                                target + "): Too many levels of symbolic links.")),
        withPlaceholders(run.lines));
    // Compares names and contents, so both a deleted old plug-in and a newly written loader would
    // show.
    EXPECT_EQ(before, readTree(victim));
    EXPECT_TRUE(sandbox.tempLeftovers().empty());
}
