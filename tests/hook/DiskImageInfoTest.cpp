// Finding an image that is already attached: the hook reads the tool's "info -plist" output,
// here supplied by a fake tool whose attach always fails, so every answer is exercised.
#include "ExpectedLog.h"
#include "HookHarness.h"

#include <gtest/gtest.h>

using namespace hooktest;
using orvex::installer::InstallMode;

namespace {

// Checks how the hook looks for an already attached image by feeding it prepared property lists
// and comparing the lines it logs. The helpers nest plain strings: imageDict describes one image,
// imagesArray wraps any number of them, and plist makes the whole document. Each case pairs such a
// document with the tool's exit status and the expected lines, and the loop writes both into the
// fake tool before running an install. The mount fails in every case, so the runs differ only in
// the lines between the shared head and the shared clean-up.
std::string plist(const std::string& images) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "<key>framework</key><string>test</string>\n" +
           images + "</dict>\n</plist>\n";
}

// Dictionaries are simply concatenated: an empty string gives an empty array, and two imageDict
// results in a row give two images, searched in that order.
std::string imagesArray(const std::string& dicts) {
    return "<key>images</key><array>" + dicts + "</array>\n";
}

// The path goes in unescaped, so it must not contain characters special to XML. Empty entities
// leave the system-entities key out altogether, which is a different case from an array without a
// mount point.
std::string imageDict(const std::string& path, const std::string& entities) {
    return "<dict><key>image-path</key><string>" + path + "</string>" + entities + "</dict>";
}

// The first entity has no mount point and the last has another one. The expected
// "/Volumes/Plugins" therefore shows that the search goes past the first entity and stops at the
// first mount point it meets.
const char kEntitiesWithMount[] =
    "<key>system-entities</key><array><dict><key>dev-entry</key><string>/dev/disk2</string>"
    "</dict><dict><key>dev-entry</key><string>/dev/disk2s1</string><key>mount-point</key>"
    "<string>/Volumes/Plugins</string></dict><dict><key>mount-point</key><string>/second</string>"
    "</dict></array>";
const char kEntitiesWithoutMount[] =
    "<key>system-entities</key><array><dict><key>dev-entry</key><string>/dev/disk2</string>"
    "</dict></array>";

} // namespace

TEST(HookDiskImageInfo, EveryAnswerOfTheInfoListIsHandledAndNoFileIsLeft) {
    SKIP_UNLESS_SUPER_USER();
    Sandbox sandbox;
    const std::string apps = sandbox.path("/Applications");
    // With no installed product the hook would end before it tries to mount anything, so one host
    // is recorded.
    recordProduct(sandbox, kPayloadIDs[0], apps);
    makeTree(sandbox.path("/media"), {{"setup.xml", ""}});
    const std::string image = sandbox.path("/media/Plugins.qdmg");
    const std::string other = sandbox.path("/media/Other.qdmg");
    const std::string tool = sandbox.path("/fake-hdiutil");
    sandbox.env["ORVEX_HDIUTIL"] = tool;

    // Lines common to all cases. The first one also marks where the slice of the log begins, so it
    // must stay the first line of the mount failure.
    const Lines head = {"QVHK: First mount attempt failed. Checking if already mounted",
                        "QVHK: Begin extracting existing mount-point", "<INFO>"};
    const Lines notFound = {"QVHK: Unkwon Error while mounting.", "QVHK: Error in mount command"};
    const Lines corrupt = {"QVHK: Error getting list of mounted images",
                           "QVHK: Plist missing or corrupt"};
    // The first list is taken by value, so head and corrupt stay unchanged when several cases
    // extend them.
    auto then = [](Lines lines, const Lines& more) {
        append(lines, more);
        return lines;
    };
    const struct {
        const char* name;
        std::string output;
        // Exit status of the tool's info call. The "info fails" case returns 1 with a well-formed
        // list, so its error can come only from the status.
        int status;
        Lines lines; // after the head, up to "QVHK: Error in mount command"
    } cases[] = {
        {"no image attached", plist(imagesArray("")), 0, notFound},
        {"another image", plist(imagesArray(imageDict(other, kEntitiesWithMount))), 0,
         then({"QVHK: Processing image", other, "QVHK: Image-path does not match"}, notFound)},
        {"path differs in case",
         plist(imagesArray(imageDict(sandbox.path("/media/plugins.qdmg"), kEntitiesWithMount))), 0,
         then({"QVHK: Processing image", sandbox.path("/media/plugins.qdmg"),
               "QVHK: Image-path does not match"},
              notFound)},
        {"path with a trailing slash",
         plist(imagesArray(imageDict(image + "/", kEntitiesWithMount))), 0,
         then({"QVHK: Processing image", image + "/", "QVHK: Image-path does not match"},
              notFound)},
        {"entities without a mount point",
         plist(imagesArray(imageDict(image, kEntitiesWithoutMount))), 0,
         then({"QVHK: Processing image", image, "QVHK: Found matching Image-path"}, notFound)},
        {"no entities", plist(imagesArray(imageDict(image, ""))), 0,
         then({"QVHK: Processing image", image, "QVHK: Found matching Image-path",
               "QVHK: Error getting list of system-entities. plist corrupt"},
              notFound)},
        {"no images key", plist(""), 0, then(corrupt, notFound)},
        {"not a property list", "hdiutil: garbage\n", 0, then(corrupt, notFound)},
        {"images is not an array", plist("<key>images</key><string>x</string>"), 0,
         then(corrupt, notFound)},
        {"info fails", plist(imagesArray("")), 1,
         then({"QVHK: Error extracting hdiutil info"}, notFound)},
        // Found and detached; the one retry fails as well.
        {"found but the retry fails",
         plist(imagesArray(imageDict(other, "") + imageDict(image, kEntitiesWithMount))),
         0,
         {"QVHK: Processing image", other, "QVHK: Image-path does not match",
          "QVHK: Processing image", image, "QVHK: Found matching Image-path",
          "QVHK: mount-point found", "/Volumes/Plugins", "QVHK: Image already mounted at",
          "/Volumes/Plugins", "QVHK: Unmounted Successfully",
          "QVHK: Existing mountpoint removed, reattempting mount",
          "QVHK: Second attempt to mount failed", "QVHK: Error in mount command"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The tool is rewritten at the same path for each case, which is why setting the
        // environment once before the loop is enough.
        writeFakeTool(tool, c.output, c.status);
        HookRun run = runMode(sandbox, InstallMode::kInstall,
                              {{"mediaPath", sandbox.path("/media/setup.xml")}});
        // For "no image attached" this gives seven lines: three from the head, two from notFound
        // and two for removing the temporary mount point.
        const Lines expected =
            then(then(head, c.lines),
                 {"QVHK: Mount failed. Removing temp mount point", "QVHK: tempMountPoint removed"});
        EXPECT_EQ(expected,
                  slice(withPlaceholders(run.lines), head.front(), "QVHK: tempMountPoint removed"));
        // A failed mount shows in the log but not in the exit status, so the lines above are what
        // tells the cases apart.
        EXPECT_EQ(0, run.exitStatus);
        EXPECT_TRUE(sandbox.tempLeftovers().empty());
    }
}
