// build/bin/vumo-host: what a user of the command sees.
#include "TempFolderUtility.h"
#include "TmpFolderWatch.h"
#include "ToolRun.h"
#include "VumoTestSupport.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tinyxml.h>
#include <unistd.h>

using vumotest::Example;

namespace {

struct ToolRun {
    int status;
    std::string out;
};

// RunTool runs vumo-host with the arguments (no shell metacharacters in them) and collects its
// standard output.
ToolRun RunTool(const std::string& arguments) {
    // Standard error is thrown away, so a test sees only the status and standard output; the alert
    // text that a test looks for has to come out there.
    const std::string command =
        std::string(ORVEX_BUILD_DIR) + "/bin/vumo-host " + arguments + " 2>/dev/null";
    const tooltest::ToolResult result = tooltest::runShell(command);
    return ToolRun{result.status, result.out};
}

TEST(VumoHostTool, CheckPrintsThePluginsAnswer) {
    // Declared before the scratch folder and so destroyed after it: the lock, where one is taken,
    // covers the whole test, and the folders noted predate the runs of the command.
    vumotest::TmpFolderWatch watch;
    // The watch does not count a folder named from this prefix: it looks for OrvexVumos followed
    // by a dot, and here a T stands in that place.
    TempFolder scratch("OrvexVumosTest");
    ASSERT_TRUE(scratch.Made());
    vumotest::WriteFile(scratch.Path() / "notes.txt", "plain text\n");
    const std::string split =
        vumotest::Fixture(scratch.Path() / "split.vumo", {"--split", "mimetype=stored:x"});
    const std::pair<std::string, std::string> cases[] = {
        {Example("sketch"), "0\n"},
        {Example("version2"), "CANT\n"},
        {(scratch.Path() / "notes.txt").string(), "FMT?\n"},
        {split, "FMT?\n"},
    };
    // A refusal is an answer and not a failure: the check command exits with 0 in each case, and
    // the printed code tells them apart.
    for (const auto& c : cases) {
        const ToolRun run = RunTool("check " + c.first);
        EXPECT_EQ(run.status, 0) << c.first;
        EXPECT_EQ(run.out, c.second) << c.first;
    }
    EXPECT_TRUE(watch.NewFolders().empty());
}

TEST(VumoHostTool, OpenPrintsAndExportsTheSketch) {
    vumotest::TmpFolderWatch watch;
    TempFolder scratch("OrvexVumosTest");
    ASSERT_TRUE(scratch.Made());
    const std::string svg = (scratch.Path() / "sketch.svg").string();
    const ToolRun run = RunTool("open " + Example("sketch") + " --export " + svg);
    EXPECT_EQ(run.status, 0) << run.out;
    // Each text is searched for on its own, so their order and whatever is printed between them
    // stay unchecked.
    for (const char* line :
         {"DT File Format / DT Check: 0\n", "DT File Format / DT Go: 0\n",
          "6 objects, 2 embedded placed, 0 still linked, 4 swatches\n", "  swatch Sky #a8d8f0\n"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
    EXPECT_EQ(run.out.find("alert:"), std::string::npos) << run.out;

    TiXmlDocument exported(svg);
    ASSERT_TRUE(exported.LoadFile()) << exported.ErrorDesc();
    int images = 0;
    // Direct children of the root are counted; an image nested in a group would be missed and the
    // count of 2 below would fail.
    for (const TiXmlElement* e = exported.RootElement()->FirstChildElement("image"); e;
         e = e->NextSiblingElement("image")) {
        ++images;
        EXPECT_EQ(std::string(e->Attribute("href")).rfind("data:image/png;base64,", 0), 0u);
        EXPECT_EQ(e->Attribute("xlink:href"), nullptr);
    }
    EXPECT_EQ(images, 2);
    EXPECT_TRUE(watch.NewFolders().empty());
}

// Run by the super-user with its export in a folder that another user owns, the export never
// writes through a link that user put at the name; in a folder of the caller's own a link is
// followed as before.
TEST(VumoHostTool, ExportNeverWritesThroughALinkAnotherUserPlanted) {
    if (geteuid() != 0)
        GTEST_SKIP() << "another user's link matters when the super-user exports";
    TempFolder scratch("OrvexVumosTest");
    ASSERT_TRUE(scratch.Made());
    const std::string victim = (scratch.Path() / "victim").string();
    {
        std::FILE* file = std::fopen(victim.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs("keep", file);
        std::fclose(file);
    }
    // The order matters: the case that must leave the victim alone runs first, while the file
    // still holds "keep"; the second case overwrites it through the link.
    struct {
        const char* folder;
        bool othersFolder;
    } cases[] = {{"others", true}, {"own", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string folder = (scratch.Path() / c.folder).string();
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        if (c.othersFolder) {
            ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
        }
        const std::string svg = folder + "/sketch.svg";
        // The super-user makes the link in both cases, so it is the owner of the folder that sets
        // them apart.
        ASSERT_EQ(symlink(victim.c_str(), svg.c_str()), 0);
        const ToolRun run = RunTool("open " + Example("sketch") + " --export " + svg);
        EXPECT_EQ(run.status, c.othersFolder ? 1 : 0) << run.out;
        std::ifstream in(victim);
        const std::string content((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
        if (c.othersFolder) {
            EXPECT_EQ(content, "keep");
        } else {
            EXPECT_NE(content.find("<svg"), std::string::npos) << content.substr(0, 40);
        }
        struct stat st;
        // lstat looks at the link itself; stat would follow it to the victim and could not show
        // that a plain file had replaced the link.
        EXPECT_EQ(lstat(svg.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays";
    }
}

TEST(VumoHostTool, OpenOfARefusedDocumentFailsWithTheAlert) {
    vumotest::TmpFolderWatch watch;
    const ToolRun run = RunTool("open " + Example("version2"));
    // The check command exits with 0 for this same document; open turns the refusal into status 1
    // and does not go on to DT Go.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("DT File Format / DT Check: CANT\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("alert: The Vumo file cannot be opened"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("DT Go"), std::string::npos) << run.out;
}

} // namespace
