// The stand-in disk-image tool on its own: attach, info, detach and their refusals.
#include "HookHarness.h"
#include "system/FileManager.h"
#include "system/Task.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace hooktest;

namespace {

// infoPlist runs "info -plist" and returns what it printed.
std::string infoPlist(const Sandbox& sandbox) {
    const std::string out = sandbox.path("/info.out");
    // One test calls this more than once with the same file, so O_TRUNC drops the earlier output;
    // otherwise the tail of a longer, older list could remain.
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string error;
    // EXPECT is used because the ASSERT macros return without a value and so do not compile in a
    // function returning a string.
    EXPECT_EQ(0,
              orvex::sys::runTask(ORVEX_BUILD_DIR "/bin/hdiutil", {"info", "-plist"}, fd, error));
    close(fd);
    return readFile(out);
}

// zipWith writes a ZIP archive with the given (name, content) entries in order, made by
// Python's zipfile; names are taken as they are.
void zipWith(const std::string& archive,
             const std::vector<std::pair<std::string, std::string>>& entries) {
    // Names and contents travel as program arguments, so they need no quoting inside the script.
    // With "-c", sys.argv[1] is the archive, and entry i has its name at 2 + 2i and its content at
    // 3 + 2i: entry 1 uses 4 and 5.
    std::string script = "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\n";
    std::vector<std::string> args = {"-c", "", archive};
    for (size_t i = 0; i < entries.size(); ++i) {
        script += "z.writestr(sys.argv[" + std::to_string(2 + 2 * i) + "], sys.argv[" +
                  std::to_string(3 + 2 * i) + "])\n";
        args.push_back(entries[i].first);
        args.push_back(entries[i].second);
    }
    script += "z.close()\n";
    // Fills the slot left empty behind "-c"; the script is complete only once all entries have
    // been added.
    args[1] = script;
    std::string error;
    ASSERT_EQ(0, orvex::sys::runTask(ORVEX_PYTHON3, args, -1, error)) << error;
}

// Looks at the mode bits instead of asking for access, which the super-user would be granted even
// on a read-only file. A missing path also gives false, so existence has to be checked separately.
bool writable(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && (st.st_mode & 0222) != 0;
}

} // namespace

TEST(Hdiutil, AttachInfoDetach) {
    Sandbox sandbox;
    const std::string image = sandbox.path("/Plugins.qdmg");
    // A name ending in a slash makes a folder entry. The folders above "A.aip/Contents/x" have no
    // entries of their own, yet they must appear in the attached volume.
    zipWith(
        image,
        {{"mimetype", "application/x-test"}, {"A.aip/Contents/x", "x-content"}, {"B.plugin/", ""}});
    const std::string mountPoint = sandbox.path("/mnt");
    std::string error;
    ASSERT_TRUE(orvex::sys::createDirectoryChain(mountPoint, error));
    // A distinctive mode, so that the check after the detach can tell a restored folder from one
    // newly made with default rights.
    chmod(mountPoint.c_str(), 0750);

    ASSERT_EQ(0,
              hdiutil(sandbox, {"attach", image, "-noverify", "-noautoopen", "-nobrowse",
                                "-noautofsck", "-readonly", "-quiet", "-mountpoint", mountPoint}));
    // The package's own "mimetype" is not volume content; the rest is there, read-only.
    EXPECT_EQ((std::map<std::string, std::string>{{"A.aip/", ""},
                                                  {"A.aip/Contents/", ""},
                                                  {"A.aip/Contents/x", "x-content"},
                                                  {"B.plugin/", ""}}),
              readTree(mountPoint));
    EXPECT_FALSE(writable(mountPoint + "/A.aip/Contents/x"));
    EXPECT_FALSE(writable(mountPoint));
    const std::string info = infoPlist(sandbox);
    EXPECT_NE(std::string::npos, info.find("<key>image-path</key>"));
    EXPECT_NE(std::string::npos, info.find("<string>" + image + "</string>"));
    EXPECT_NE(std::string::npos, info.find("<key>mount-point</key>"));
    EXPECT_NE(std::string::npos, info.find("<string>" + mountPoint + "</string>"));

    // Attached once only; another mount point is refused while it is.
    const std::string second = sandbox.path("/mnt2");
    // The second folder really exists, so the refusal is due to the image being attached already
    // and not to a missing mount point.
    ASSERT_TRUE(orvex::sys::createDirectoryChain(second, error));
    EXPECT_EQ(1, hdiutil(sandbox, {"attach", image, "-quiet", "-mountpoint", second}));

    ASSERT_EQ(0, hdiutil(sandbox, {"detach", mountPoint, "-quiet", "-force"}));
    // The detach empties the mount point but leaves the folder itself, with its mode 0750 and no
    // longer read-only.
    EXPECT_TRUE(readTree(mountPoint).empty());
    struct stat st;
    ASSERT_EQ(0, stat(mountPoint.c_str(), &st));
    EXPECT_EQ(0750u, st.st_mode & 07777);
    EXPECT_EQ(std::string::npos, infoPlist(sandbox).find("<key>image-path</key>"));
    EXPECT_EQ(1, hdiutil(sandbox, {"detach", mountPoint, "-quiet", "-force"}));
}

TEST(Hdiutil, RefusedAttachesLeaveTheMountPointEmpty) {
    Sandbox sandbox;
    const std::string mountPoint = sandbox.path("/mnt");
    std::string error;
    ASSERT_TRUE(orvex::sys::createDirectoryChain(mountPoint, error));
    makeTree(sandbox.path("/"), {{"not-a-zip.qdmg", "plain text, no archive"}});
    zipWith(sandbox.path("/escape.qdmg"), {{"ok/file", "1"}, {"../escaped", "2"}});
    zipWith(sandbox.path("/good.qdmg"), {{"file", "1"}});
    makeTree(sandbox.path("/busy"), {{"present", ""}});
    // The image is opened once, without blocking, and only a regular file is read.
    ASSERT_EQ(0, mkfifo(sandbox.path("/fifo.qdmg").c_str(), 0600));
    const struct {
        const char* name;
        std::vector<std::string> arguments;
    } cases[] = {
        {"missing image", {"attach", sandbox.path("/none.qdmg"), "-mountpoint", mountPoint}},
        {"not an archive", {"attach", sandbox.path("/not-a-zip.qdmg"), "-mountpoint", mountPoint}},
        {"image is a FIFO", {"attach", sandbox.path("/fifo.qdmg"), "-mountpoint", mountPoint}},
        {"entry outside the volume",
         {"attach", sandbox.path("/escape.qdmg"), "-mountpoint", mountPoint}},
        {"missing mount point",
         {"attach", sandbox.path("/good.qdmg"), "-mountpoint", sandbox.path("/none")}},
        {"mount point in use",
         {"attach", sandbox.path("/good.qdmg"), "-mountpoint", sandbox.path("/busy")}},
        {"unknown option",
         {"attach", sandbox.path("/good.qdmg"), "-shadow", "-mountpoint", mountPoint}},
        {"no verb", {}},
        {"unknown verb", {"mount", sandbox.path("/good.qdmg")}},
        {"detach of nothing", {"detach", mountPoint}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(1, hdiutil(sandbox, c.arguments));
        EXPECT_TRUE(readTree(mountPoint).empty());
    }
    EXPECT_FALSE(exists(sandbox.path("/escaped")));
    EXPECT_EQ(std::string::npos, infoPlist(sandbox).find("<key>image-path</key>"));
}

// In a folder that another user owns, the mount point given to attach, or the one recorded for
// detach, is a link that user put there: the tool acts on no folder the link names.
TEST(Hdiutil, NeverFollowsAMountPointLinkAnotherUserPlanted) {
    SKIP_UNLESS_SUPER_USER();
    Sandbox sandbox;
    const std::string image = sandbox.path("/Plugins.qdmg");
    zipWith(image, {{"A.aip/Contents/x", "x-content"}});
    const std::string victim = sandbox.path("/victim");
    std::string error;
    ASSERT_TRUE(orvex::sys::createDirectoryChain(victim, error));
    ASSERT_EQ(0, chmod(victim.c_str(), 0750));
    const std::string shared = sandbox.path("/shared");
    ASSERT_TRUE(orvex::sys::createDirectoryChain(shared + "/mnt", error));
    ASSERT_NO_FATAL_FAILURE(giveToNobody(shared));
    ASSERT_EQ(0, symlink(victim.c_str(), (shared + "/link").c_str()));
    EXPECT_EQ(1, hdiutil(sandbox, {"attach", image, "-quiet", "-mountpoint", shared + "/link"}));

    ASSERT_EQ(0, hdiutil(sandbox, {"attach", image, "-quiet", "-mountpoint", shared + "/mnt"}));
    ASSERT_EQ(0, rename((shared + "/mnt").c_str(), (shared + "/moved").c_str()));
    ASSERT_EQ(0, symlink(victim.c_str(), (shared + "/mnt").c_str()));
    EXPECT_EQ(1, hdiutil(sandbox, {"detach", shared + "/mnt", "-quiet"}));

    EXPECT_TRUE(readTree(victim).empty());
    struct stat st;
    ASSERT_EQ(0, stat(victim.c_str(), &st));
    EXPECT_EQ(0750u, st.st_mode & 07777);
}
