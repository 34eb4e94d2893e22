// The file operations the hook copies and deletes plug-ins with.
#include "system/FileManager.h"
#include "HookHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

using namespace hooktest;
namespace fm = orvex::sys;

TEST(HookFileManager, CopyTakesTheWholeTreeOnlyToANewPath) {
    Sandbox sandbox;
    const std::string source = sandbox.path("/src/A.aip");
    makeTree(source, {{"Contents/Linux/A.so", "code"}, {"Contents/Resources/1", "texts"}});
    // The link target is relative, and the copy must keep it as a link with the same text instead
    // of copying the file behind it.
    ASSERT_EQ(0, symlink("Linux/A.so", (source + "/Contents/link").c_str()));
    // Mode 0444 stands for a file on read-only media; the copy is expected to add the owner's
    // write bit, giving 0644.
    ASSERT_EQ(0, chmod((source + "/Contents/Resources/1").c_str(), 0444));
    std::string error;

    // The parent must exist: the copy creates nothing above its target.
    EXPECT_FALSE(fm::copyItem(source, sandbox.path("/dst/A.aip"), error));
    EXPECT_FALSE(exists(sandbox.path("/dst")));

    ASSERT_TRUE(fm::createDirectoryChain(sandbox.path("/dst/x/y"), error)) << error;
    const std::string target = sandbox.path("/dst/x/y/A.aip");
    ASSERT_TRUE(fm::copyItem(source, target, error)) << error;
    EXPECT_EQ(readTree(source), readTree(target));
    // readlink writes no terminating zero, so the buffer starts zeroed and its last byte is kept
    // out of reach.
    char link[64] = {};
    ASSERT_GT(readlink((target + "/Contents/link").c_str(), link, sizeof link - 1), 0);
    EXPECT_STREQ("Linux/A.so", link);
    // A copy off read-only media can be removed again by its new owner.
    struct stat st;
    ASSERT_EQ(0, stat((target + "/Contents/Resources/1").c_str(), &st));
    EXPECT_EQ(0644u, st.st_mode & 0777);

    // The existing target is made different from the source, so a copy that overwrote or merged it
    // would show in the content check below.
    makeTree(target, {{"Contents/Resources/1", "changed"}});
    EXPECT_FALSE(fm::copyItem(source, target, error));
    EXPECT_EQ("\"A.aip\" couldn't be copied to \"y\" because an item with the same name already "
              "exists.",
              error);
    EXPECT_EQ("changed", readFile(target + "/Contents/Resources/1"));

    // A missing source gets its own message, naming only the last part of the path.
    EXPECT_FALSE(fm::copyItem(sandbox.path("/src/missing"), sandbox.path("/dst/m"), error));
    EXPECT_EQ("The file \"missing\" couldn't be copied because there is no such file.", error);
}

TEST(HookFileManager, CopyThatFailsHalfWayLeavesNothing) {
    Sandbox sandbox;
    const std::string source = sandbox.path("/src/B.plugin");
    // In name order the pipe stands between "a" and "z", so a copy working in that order has
    // already written something when it meets the pipe. Nothing of it may remain.
    makeTree(source, {{"a/1", "one"}, {"z/2", "two"}});
    // A named pipe is nothing a plug-in bundle holds; the copy refuses it.
    ASSERT_EQ(0, mkfifo((source + "/m-pipe").c_str(), 0644));
    std::string error;
    EXPECT_FALSE(fm::copyItem(source, sandbox.path("/B.plugin"), error));
    EXPECT_NE(std::string::npos, error.find("m-pipe")) << error;
    EXPECT_FALSE(exists(sandbox.path("/B.plugin")));
}

TEST(HookFileManager, RemoveTakesTreesAndLinksAndReportsMissingItems) {
    Sandbox sandbox;
    makeTree(sandbox.path("/keep"), {{"k", "kept"}});
    makeTree(sandbox.path("/tree"), {{"a/b/c", "x"}});
    // The link leads out of the tree. Removal must delete the link and leave its target alone,
    // which the check of "k" confirms.
    ASSERT_EQ(0, symlink(sandbox.path("/keep").c_str(), sandbox.path("/tree/a/to-keep").c_str()));
    std::string error;
    EXPECT_TRUE(fm::removeItem(sandbox.path("/tree"), error)) << error;
    EXPECT_FALSE(exists(sandbox.path("/tree")));
    EXPECT_EQ("kept", readFile(sandbox.path("/keep/k")));

    // Removing something that is not there is a failure with a message, not a silent success.
    EXPECT_FALSE(fm::removeItem(sandbox.path("/tree"), error));
    EXPECT_EQ("\"tree\" couldn't be removed because there is no such file.", error);
}

TEST(HookFileManager, FolderChainsAndListings) {
    Sandbox sandbox;
    std::string error;
    EXPECT_TRUE(fm::createDirectoryChain(sandbox.path("/a/b/c"), error)) << error;
    // Repeating the call on a complete chain succeeds, so callers need not test for the folder
    // first.
    EXPECT_TRUE(fm::createDirectoryChain(sandbox.path("/a/b/c"), error)) << error;
    makeTree(sandbox.path("/a"), {{"file", ""}});
    // A plain file blocks the chain both as a parent and as the last element; it is not accepted
    // as a folder.
    EXPECT_FALSE(fm::createDirectoryChain(sandbox.path("/a/file/d"), error));
    EXPECT_FALSE(fm::createDirectoryChain(sandbox.path("/a/file"), error));

    std::vector<std::string> names;
    EXPECT_TRUE(fm::listDirectory(sandbox.path("/a/b/c"), names, error));
    EXPECT_TRUE(names.empty());
    EXPECT_TRUE(fm::listDirectory(sandbox.path("/a"), names, error));
    // The order of a listing is not fixed, so it is sorted before comparing. Only direct children
    // appear: "b" but not "c", and no dot entries.
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::string>{"b", "file"}), names);
    EXPECT_FALSE(fm::listDirectory(sandbox.path("/none"), names, error));
    EXPECT_EQ("The folder \"none\" couldn't be opened: No such file or directory.", error);
}
