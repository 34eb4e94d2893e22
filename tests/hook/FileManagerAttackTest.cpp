// The hook's file layer as the super-user in a folder that another user can write: links
// planted before the work starts, or swapped in at the very moment the layer acts (through the
// fault-injection probe), never lead it outside that folder.
#include "HookHarness.h"
#include "support/TrustedPath.h"
#include "system/FileManager.h"
#include "system/FixedFolders.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace hooktest;
namespace fm = orvex::sys;
using orvex::sys::FileStep;

namespace {

const std::map<std::string, std::string> kVictimFiles = {
    {"secret", "root only"},
    {"Draftel Formats.localized/LoaderVumoFileFormat.aip/Contents/x", "kept"},
};

// Attack is one attempt: what the other user plants beforehand, where a race swaps a folder for
// a link to the victim, and the operation the super-user runs.
struct Attack {
    const char* name;
    std::vector<std::string> plantedLinks; // names in the writable folder that point at the victim
    FileStep raceStep;
    const char* racedItem; // relative to the writable folder; "" for no race
    std::function<bool(const std::string& writable, const std::string& source, std::string&)>
        operation;
    bool succeeds; // removing a link in place of a folder is the job, so that succeeds
};

mode_t modeOf(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

bool removeOld(const std::string& writable, const std::string&, std::string& error) {
    return fm::removeItem(writable + "/old", error);
}

const Attack kAttacks[] = {
    {"RemovalWhoseFolderBecomesALink", {}, FileStep::kOpenFolder, "old", removeOld, true},
    {"RemovalWhoseSubfolderBecomesALink", {}, FileStep::kOpenFolder, "old/a", removeOld, true},
    {"RemovalThroughAPlantedLink",
     {"Plug-ins"},
     FileStep::kOpenFolder,
     "",
     [](const std::string& writable, const std::string&, std::string& error) {
         return fm::removeItem(writable + "/Plug-ins/Draftel Formats.localized/"
                                          "LoaderVumoFileFormat.aip",
                               error);
     },
     false},
    {"FolderChainThroughAPlantedLink",
     {"Plug-ins"},
     FileStep::kOpenFolder,
     "",
     [](const std::string& writable, const std::string&, std::string& error) {
         return fm::createDirectoryChain(writable + "/Plug-ins/File Formats", error);
     },
     false},
    {"CopyThroughAPlantedLink",
     {"Plug-ins"},
     FileStep::kOpenFolder,
     "",
     [](const std::string& writable, const std::string& source, std::string& error) {
         return fm::copyItem(source, writable + "/Plug-ins/A.aip", error);
     },
     false},
    {"CopyWhoseNewFolderBecomesALink",
     {},
     FileStep::kCreatedFolder,
     "A.aip",
     [](const std::string& writable, const std::string& source, std::string& error) {
         return fm::copyItem(source, writable + "/A.aip", error);
     },
     false},
    {"CopyWhoseNewSubfolderBecomesALink",
     {},
     FileStep::kCreatedFolder,
     "A.aip/Contents",
     [](const std::string& writable, const std::string& source, std::string& error) {
         return fm::copyItem(source, writable + "/A.aip", error);
     },
     false},
    {"FixedFolderThatBecomesALink",
     {},
     FileStep::kCreatedFolder,
     "tmp",
     [](const std::string& writable, const std::string&, std::string&) {
         // The stand-in system supplies its fixed folders in a sandbox the other user can write.
         const char* saved = std::getenv("ORVEX_ROOT");
         const std::string previous = saved ? saved : "";
         setenv("ORVEX_ROOT", writable.c_str(), 1);
         fm::supplyFixedFolders();
         if (saved)
             setenv("ORVEX_ROOT", previous.c_str(), 1);
         else
             unsetenv("ORVEX_ROOT");
         return modeOf(writable + "/tmp") == (S_IFDIR | 01777u) &&
                modeOf(writable + "/var/lib") == (S_IFDIR | 0755u);
     },
     false},
    {"ListingThroughAPlantedLink",
     {"Plug-ins"},
     FileStep::kOpenFolder,
     "",
     [](const std::string& writable, const std::string&, std::string& error) {
         std::vector<std::string> names;
         return fm::listDirectory(writable + "/Plug-ins", names, error) ||
                fm::removeEmptyFolder(writable + "/Plug-ins/Draftel Formats.localized", error);
     },
     false},
};

class HookFileManagerAttack : public testing::TestWithParam<Attack> {
protected:
    void SetUp() override {
        SKIP_UNLESS_SUPER_USER();
        victim = sandbox.path("/victim");
        makeTree(victim, kVictimFiles);
        ASSERT_EQ(0, chmod(victim.c_str(), 0700));
        source = sandbox.path("/media/A.aip");
        makeTree(source, {{"Contents/Linux/A.so", "code"}, {"Contents/Info", "info"}});
        writable = sandbox.path("/host");
        makeTree(writable, {{"old/a/1", "old loader"}, {"old/b", "old"}});
        ASSERT_NO_FATAL_FAILURE(giveToNobody(writable));
    }
    void TearDown() override { fm::setFileStepProbe(nullptr); }

    Sandbox sandbox;
    std::string victim, source, writable;
};

} // namespace

TEST_P(HookFileManagerAttack, NeverReachesOutsideTheWritableFolder) {
    const Attack& attack = GetParam();
    const auto before = readTree(victim);
    for (const std::string& name : attack.plantedLinks)
        ASSERT_EQ(0, symlink(victim.c_str(), (writable + "/" + name).c_str()));
    const std::string raced = *attack.racedItem ? writable + "/" + attack.racedItem : "";
    bool swapped = false;
    fm::setFileStepProbe([&](FileStep step, const std::string& path) {
        if (swapped || step != attack.raceStep || path != raced)
            return;
        // The other user moves the item aside and puts a link to the victim in its place.
        swapped = std::rename(path.c_str(), (writable + "/moved").c_str()) == 0 &&
                  symlink(victim.c_str(), path.c_str()) == 0;
    });

    std::string error;
    EXPECT_EQ(attack.succeeds, attack.operation(writable, source, error)) << error;
    fm::setFileStepProbe(nullptr);

    EXPECT_EQ(raced.empty(), !swapped) << "the race was not run";
    EXPECT_EQ(before, readTree(victim));
    EXPECT_EQ(S_IFDIR | 0700u, modeOf(victim));
    if (attack.succeeds) {
        EXPECT_FALSE(exists(raced)) << "the link in place of the folder is removed";
    }
}

INSTANTIATE_TEST_SUITE_P(Links, HookFileManagerAttack, testing::ValuesIn(kAttacks),
                         [](const testing::TestParamInfo<Attack>& info) {
                             return std::string(info.param.name);
                         });

// A link in a folder that only the super-user can write was put there by the system's owner and
// is followed, as on any ordinary machine.
TEST(HookFileManager, LinksInTheSuperUsersOwnFoldersAreFollowed) {
    SKIP_UNLESS_SUPER_USER();
    Sandbox sandbox;
    makeTree(sandbox.path("/media/A.aip"), {{"Contents/Info", "info"}});
    ASSERT_EQ(0, mkdir(sandbox.path("/Applications-real").c_str(), 0755));
    ASSERT_EQ(0, symlink("Applications-real", sandbox.path("/Applications").c_str()));
    std::string error;
    const std::string formats = sandbox.path("/Applications/Host/Plug-ins");
    ASSERT_TRUE(fm::createDirectoryChain(formats, error)) << error;
    ASSERT_TRUE(fm::copyItem(sandbox.path("/media/A.aip"), formats + "/A.aip", error)) << error;
    EXPECT_EQ("info",
              readFile(sandbox.path("/Applications-real/Host/Plug-ins/A.aip/Contents/Info")));
    EXPECT_TRUE(fm::removeItem(formats + "/A.aip", error)) << error;
    EXPECT_TRUE(fm::removeEmptyFolder(formats, error)) << error;
    EXPECT_FALSE(exists(sandbox.path("/Applications-real/Host/Plug-ins")));
}

namespace {

// WalkRace is one swap on a volume whose write permission is being changed, as the disk-image
// tool does when it attaches (read-only) and detaches (writable again): the owner of the mount
// point moves an item aside at the moment the walk reaches it and puts a link, or a hard link,
// to a file or folder of the super-user's in its place.
struct WalkRace {
    const char* name;
    FileStep step;
    const char* item; // on the volume
    bool hardLink;    // else a symbolic link
    bool writable;    // the direction of the walk
};

const WalkRace kWalkRaces[] = {
    {"FileBecomesALinkWhileLocking", FileStep::kOpenFile, "ReadMe", false, false},
    {"FileBecomesALinkWhileUnlocking", FileStep::kOpenFile, "ReadMe", false, true},
    {"FolderBecomesALinkWhileLocking", FileStep::kOpenFolder, "A.aip", false, false},
    {"FolderBecomesALinkWhileUnlocking", FileStep::kOpenFolder, "A.aip/Contents", false, true},
    {"FileBecomesAHardLinkWhileLocking", FileStep::kOpenFile, "ReadMe", true, false},
    {"FileBecomesAHardLinkWhileUnlocking", FileStep::kOpenFile, "A.aip/Contents/x", true, true},
};

class HookVolumeWalkAttack : public testing::TestWithParam<WalkRace> {
protected:
    void TearDown() override { fm::setFileStepProbe(nullptr); }
};

} // namespace

TEST_P(HookVolumeWalkAttack, ChangesNothingButTheVolume) {
    SKIP_UNLESS_SUPER_USER();
    const WalkRace& race = GetParam();
    Sandbox sandbox;
    // The victim's modes lack the owner's write bit but have others', so that either direction
    // of the walk would change them.
    const std::string victim = sandbox.path("/victim");
    makeTree(victim, {{"secret", "root only"}});
    ASSERT_EQ(0, chmod((victim + "/secret").c_str(), 0460));
    ASSERT_EQ(0, chmod(victim.c_str(), 0570));
    const std::string volume = sandbox.path("/mnt");
    makeTree(volume, {{"ReadMe", "read me"}, {"A.aip/Contents/x", "x"}, {"A.aip/Info", "i"}});
    ASSERT_NO_FATAL_FAILURE(giveToNobody(volume));
    const std::string raced = volume + "/" + race.item;
    const std::string target = race.step == FileStep::kOpenFile ? victim + "/secret" : victim;
    bool swapped = false;
    fm::setFileStepProbe([&](FileStep step, const std::string& path) {
        if (swapped || step != race.step || path != raced)
            return;
        swapped = std::rename(path.c_str(), (volume + "/moved").c_str()) == 0 &&
                  (race.hardLink ? link(target.c_str(), path.c_str())
                                 : symlink(target.c_str(), path.c_str())) == 0;
    });

    fm::UniqueFd folder(fm::openFolder(volume));
    ASSERT_GE(folder.get(), 0);
    fm::setTreeWritableAt(folder.get(), volume, race.writable);
    fm::setFileStepProbe(nullptr);

    EXPECT_TRUE(swapped) << "the race was not run";
    EXPECT_EQ(S_IFREG | 0460u, modeOf(victim + "/secret"));
    EXPECT_EQ(S_IFDIR | 0570u, modeOf(victim));
    EXPECT_EQ("root only", readFile(victim + "/secret"));
    // The rest of the volume is still walked.
    if (!race.writable) {
        EXPECT_EQ(0u, modeOf(volume + "/A.aip/Info") & 0222);
    }
}

INSTANTIATE_TEST_SUITE_P(Swaps, HookVolumeWalkAttack, testing::ValuesIn(kWalkRaces),
                         [](const testing::TestParamInfo<WalkRace>& info) {
                             return std::string(info.param.name);
                         });
