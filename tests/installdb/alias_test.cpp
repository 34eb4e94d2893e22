// File aliases as text: they resolve back to the item, also after it was moved, through the
// kernel's file handles where the file system and the caller's rights allow it.
#include "DbTestSandbox.h"
#include "plat_utils.h"

#include <cstdio>
#include <exception>
#include <memory>

using dbtest::Sandbox;
using dbtest::writeFile;

namespace {

std::string aliasOf(const std::string& path) {
    std::string text;
    EXPECT_TRUE(pdbiGetAliasDataForFile(path, text)) << path;
    return text;
}

std::string resolve(const std::string& text) {
    std::string path = "unresolved";
    if (!pdbiGetAliasDataStringToPath(text, path))
        return "unresolved";
    return path;
}

// realDir returns the resolved form of a folder path, as aliases hand paths out.
std::string realDir(const std::string& path) {
    char* resolved = realpath(path.c_str(), nullptr);
    std::string out = resolved ? resolved : path;
    std::free(resolved);
    return out;
}

class AliasOnFileSystem : public ::testing::TestWithParam<const char*> {};

// Runs in /tmp (the disk's file system here) and in /dev/shm (tmpfs) on purpose: both give
// handles, through different file systems.
TEST_P(AliasOnFileSystem, FollowsMovesAndRenames) {
    std::string base = GetParam();
    std::unique_ptr<testfiles::Sandbox> box;
    try {
        box.reset(new testfiles::Sandbox("orvex-alias", base));
    } catch (const std::exception&) {
        GTEST_SKIP() << base << " not usable";
    }
    std::string root = realDir(box->dir().string());
    mkdir((root + "/from").c_str(), 0755);
    mkdir((root + "/to").c_str(), 0755);
    writeFile(root + "/from/file.txt", "x");
    mkdir((root + "/from/Folder").c_str(), 0755);

    std::string fileAlias = aliasOf(root + "/from/file.txt");
    std::string folderAlias = aliasOf(root + "/from/Folder");
    EXPECT_EQ(resolve(fileAlias), root + "/from/file.txt");
    EXPECT_EQ(resolve(folderAlias), root + "/from/Folder");

    ASSERT_EQ(rename((root + "/from/file.txt").c_str(), (root + "/to/moved.txt").c_str()), 0);
    ASSERT_EQ(rename((root + "/from/Folder").c_str(), (root + "/to/Renamed").c_str()), 0);
    EXPECT_EQ(resolve(fileAlias), root + "/to/moved.txt");
    EXPECT_EQ(resolve(folderAlias), root + "/to/Renamed");

    unlink((root + "/to/moved.txt").c_str());
    EXPECT_EQ(resolve(fileAlias), "unresolved") << "a deleted file is not found";
}

INSTANTIATE_TEST_SUITE_P(FileSystems, AliasOnFileSystem, ::testing::Values("/tmp", "/dev/shm"));

TEST(Alias, OrdinaryUserFallsBackToTheRecordedPath) {
    Sandbox box;
    std::string root = realDir(box.root);
    writeFile(root + "/file.txt", "x");
    chmod(root.c_str(), 0777);
    // Without the right to open by handle only the recorded path is tried: it resolves while
    // the file stays, and fails once it was moved.
    int code = dbtest::asOrdinaryUser([&] {
        std::string text, path;
        if (!pdbiGetAliasDataForFile(root + "/file.txt", text))
            return 1;
        if (!pdbiGetAliasDataStringToPath(text, path) || path != root + "/file.txt")
            return 2;
        if (rename((root + "/file.txt").c_str(), (root + "/moved.txt").c_str()) != 0)
            return 3;
        if (pdbiGetAliasDataStringToPath(text, path))
            return 4;
        return 0;
    });
    EXPECT_EQ(code, 0);
}

TEST(Alias, RefusesWhatIsNotAnAlias) {
    Sandbox box;
    std::string out = "untouched";
    EXPECT_FALSE(pdbiGetAliasDataForFile(box.path("missing"), out));
    EXPECT_EQ(out, "untouched");
    for (const std::string& text :
         {std::string("Zg"), std::string(""), std::string("Zm9vYmFy"), std::string("T1hBTAEB")}) {
        EXPECT_FALSE(pdbiGetAliasDataStringToPath(text, out)) << text;
        EXPECT_EQ(out, "untouched");
    }
}

TEST(Alias, TruncatedRecordsAreRefused) {
    Sandbox box;
    writeFile(box.path("file"), "x");
    std::string text = aliasOf(box.path("file"));
    // Cut the text at every group boundary: no prefix of a record may resolve.
    for (size_t length = 4; length < text.size(); length += 4) {
        std::string out;
        EXPECT_FALSE(pdbiGetAliasDataStringToPath(text.substr(0, length), out)) << length;
    }
}

} // namespace
