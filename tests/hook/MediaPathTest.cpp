// The media folder and image path derived from the installer's "mediaPath".
#include "CustomHookFunctions.h"

#include <gtest/gtest.h>

// Each path goes through deletingLastPathComponent, and the folder it returns is handed to
// appendingPathComponent, so the second check builds on the first result.
TEST(HookMediaPath, FolderAndImagePathJoinWithOneSlash) {
    // Doubled and trailing slashes count as one separator, so "/Volumes/Media/Install.app/" gives
    // "/Volumes/Media". The root keeps its slash, and an empty folder adds none.
    const struct {
        const char* mediaPath;
        const char* folder;
        const char* image;
    } cases[] = {
        {"/Volumes/Media/setup.xml", "/Volumes/Media", "/Volumes/Media/Plugins.qdmg"},
        {"/Volumes/Media//setup.xml", "/Volumes/Media", "/Volumes/Media/Plugins.qdmg"},
        {"/Volumes/Media/Install.app/", "/Volumes/Media", "/Volumes/Media/Plugins.qdmg"},
        {"/setup.xml", "/", "/Plugins.qdmg"},
        {"setup.xml", "", "Plugins.qdmg"},
        {"media/setup.xml", "media", "media/Plugins.qdmg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mediaPath);
        const std::string folder = deletingLastPathComponent(c.mediaPath);
        EXPECT_EQ(c.folder, folder);
        EXPECT_EQ(c.image, appendingPathComponent(folder, "Plugins.qdmg"));
    }
}
