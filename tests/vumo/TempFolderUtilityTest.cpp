/*
 * Checks the making and removal of temporary folders on the real /tmp. CreateTempDirectory returns
 * an error that is false on success and sets its output path only then; TempFolder owns such a
 * folder and deletes it with its contents, either on destruction or on an early Remove.
 */
#include "TempFolderUtility.h"

#include <boost/filesystem.hpp>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = boost::filesystem;

namespace {

TEST(CreateTempDirectory, MakesAFreshPrivateFolderUnderTmp) {
    fs::path first, second;
    ASSERT_FALSE(CreateTempDirectory(first, "OrvexVumosTest"));
    ASSERT_FALSE(CreateTempDirectory(second, "OrvexVumosTest"));
    EXPECT_NE(first, second);
    EXPECT_EQ(first.parent_path(), fs::path("/tmp"));
    const std::string name = first.filename().string();
    // "OrvexVumosTest" has 14 characters and the dot makes 15; six more for the unique ending give
    // the 21 below.
    EXPECT_EQ(name.substr(0, 15), "OrvexVumosTest.");
    EXPECT_EQ(name.size(), 21u);

    struct stat info {};
    ASSERT_EQ(stat(first.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    fs::remove(first);
    fs::remove(second);
}

TEST(CreateTempDirectory, FailureLeavesTheOutputAlone) {
    fs::path out("/untouched");
    // The prefix names a subfolder that does not exist, so no folder can be made there.
    EXPECT_TRUE(CreateTempDirectory(out, "no-such-folder-here/OrvexVumosTest"));
    EXPECT_EQ(out, fs::path("/untouched"));
}

TEST(TempFolder, RemovesTheFolderWithItsContentsOnEveryExit) {
    fs::path kept;
    {
        TempFolder folder("OrvexVumosTest");
        ASSERT_TRUE(folder.Made());
        kept = folder.Path();
        fs::create_directories(kept / "META-INF" / "deep");
        std::ofstream((kept / "META-INF" / "container.xml").string()) << "x";
    }
    EXPECT_FALSE(fs::exists(kept));

    TempFolder folder("OrvexVumosTest");
    ASSERT_TRUE(folder.Made());
    folder.Remove();
    EXPECT_FALSE(fs::exists(folder.Path()));
    // Path keeps its value after Remove, but Made turns false.
    EXPECT_FALSE(folder.Made());
}

} // namespace
