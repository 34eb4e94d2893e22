// The tactyl-installer command: recording products, running a mode, printing the hook's log.
#include "ExpectedLog.h"
#include "HookHarness.h"
#include "system/FileManager.h"
#include "system/Task.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace hooktest;

namespace {

const char kInstaller[] = ORVEX_BUILD_DIR "/bin/tactyl-installer";

// runInstaller runs the command with `arguments`; its printed lines go to `lines`.
int runInstaller(const Sandbox& sandbox, const std::vector<std::string>& arguments,
                 Lines* lines = nullptr) {
    const std::string out = sandbox.path("/installer.out");
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string error;
    int status = orvex::sys::runTask(kInstaller, arguments, fd, error);
    close(fd);
    if (lines) {
        std::istringstream text(readFile(out));
        std::string line;
        lines->clear();
        while (std::getline(text, line))
            lines->push_back(line);
    }
    return status;
}

} // namespace

TEST(TactylInstaller, RecordsAProductAndPrintsOneLinePerCallback) {
    SKIP_UNLESS_SUPER_USER();
    Sandbox sandbox;
    const std::string apps = sandbox.path("/Applications");
    ASSERT_EQ(0, runInstaller(sandbox, {"add-product", kPayloadIDs[2], apps}));
    makeTree(sandbox.path("/image"), {{"OrvexRTLXLoader.plugin/Contents/Info.txt", "rtlx"}});
    makeImage(sandbox.path("/media/Plugins.qdmg"), sandbox.path("/image"));

    // The medium may be named by its folder; the hook then gets its "Setup.xml".
    Lines lines;
    EXPECT_EQ(0, runInstaller(sandbox, {"install", "--media", sandbox.path("/media")}, &lines));
    EXPECT_EQ("rtlx",
              readFile(apps + kFolderNames[2] +
                       "/Plug-ins/File Formats/OrvexRTLXFileLoader.plugin/Contents/Info.txt"));
    EXPECT_EQ(1, std::count(lines.begin(), lines.end(), sandbox.path("/media/Setup.xml")));

    Lines expected = {"QVHK: BEGIN", "QVHK: (1) Populate INSTALLDIRS"};
    append(expected, discoveryLines({{2, apps}}));
    ASSERT_GE(lines.size(), 4 + expected.size());
    EXPECT_EQ(expected, Lines(lines.begin() + 4, lines.begin() + 4 + expected.size()));
    // The lines that end in a line feed are printed as they are, not followed by a blank one.
    Lines tail = associationLines(sandbox.consoleUid(), sandbox.consoleGid(), true);
    for (std::string& line : tail) {
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
    }
    append(tail, {"QVHK: END", "In InstallSessionCloseProc",
                  "tactyl-installer: install: 1 host found, 1 plug-in installed, 2 associations "
                  "set"});
    ASSERT_GE(lines.size(), tail.size());
    EXPECT_EQ(tail, Lines(lines.end() - static_cast<long>(tail.size()), lines.end()));
}

// A fresh sandbox is a freshly installed machine: its fixed folders are there without being
// made, the disk-image tool is the one installed beside the tools, and every verb works. The
// closing line tells what was done; a failed step makes the exit status 1.
TEST(TactylInstaller, EveryVerbWorksInAFreshSandboxAndEndsWithASummary) {
    SKIP_UNLESS_SUPER_USER();
    Sandbox sandbox;
    std::string ignored;
    ASSERT_TRUE(orvex::sys::removeItem(sandbox.path("/tmp"), ignored));
    ASSERT_TRUE(orvex::sys::removeItem(sandbox.path("/var"), ignored));
    unsetenv("ORVEX_HDIUTIL");
    const std::string apps = sandbox.path("/Applications");
    ASSERT_EQ(0, runInstaller(sandbox, {"add-product", kPayloadIDs[1], apps}));
    makeTree(sandbox.path("/image"), {{"OrvexVumosLoader.aip/Contents/Info", "vumo"}});
    makeImage(sandbox.path("/media/Plugins.qdmg"), sandbox.path("/image"));
    struct stat st;
    ASSERT_EQ(0, stat(sandbox.path("/var/lib").c_str(), &st));
    EXPECT_EQ(S_IFDIR | 0755u, st.st_mode);

    const std::string plugin = apps + kFolderNames[1] +
                               "/Plug-ins.localized/Draftel Formats.localized/OrvexVumosLoader.aip";
    struct Step {
        std::vector<std::string> arguments;
        int status;
        const char* summary;
    } steps[] = {
        {{"install", "--media", sandbox.path("/media")},
         0,
         "tactyl-installer: install: 1 host found, 1 plug-in installed, 2 associations set"},
        {{"reinstall", "--media", sandbox.path("/media")},
         1,
         "tactyl-installer: reinstall: 1 host found, 0 plug-ins installed, 2 associations set, 1 "
         "step failed"},
        {{"uninstall", "--media", sandbox.path("/media")},
         0,
         "tactyl-installer: uninstall: 1 host found, 1 plug-in removed, 2 associations reset"},
        {{"uninstall", "--media", sandbox.path("/media")},
         1,
         "tactyl-installer: uninstall: 1 host found, 0 plug-ins removed, 2 associations reset, 1 "
         "step failed"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.arguments[0]);
        Lines lines;
        EXPECT_EQ(step.status, runInstaller(sandbox, step.arguments, &lines));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(step.summary, lines.back());
    }
    ASSERT_EQ(0, stat(sandbox.path("/tmp").c_str(), &st));
    EXPECT_EQ(S_IFDIR | 01777u, st.st_mode);
    EXPECT_TRUE(sandbox.tempLeftovers().empty());
    EXPECT_FALSE(exists(plugin));
}

// Installed into a prefix, the tools find each other there: the installer its hook in "lib",
// the hook the disk-image tool beside the installer in "bin".
TEST(TactylInstaller, InstalledToolsUseTheInstalledDiskImageTool) {
    SKIP_UNLESS_SUPER_USER();
    Sandbox sandbox;
    unsetenv("ORVEX_HDIUTIL");
    const std::string prefix = sandbox.path("/prefix");
    for (const char* item : {"/bin/tactyl-installer", "/bin/hdiutil", "/lib/TactylPlugin.so"}) {
        std::string error;
        ASSERT_TRUE(orvex::sys::createDirectoryChain(
            prefix + std::string(item).substr(0, std::string(item).rfind('/')), error));
        ASSERT_TRUE(orvex::sys::copyItem(ORVEX_BUILD_DIR + std::string(item), prefix + item, error))
            << error;
    }
    const std::string apps = sandbox.path("/Applications");
    const std::string installer = prefix + "/bin/tactyl-installer";
    std::string error;
    ASSERT_EQ(0, orvex::sys::runTask(installer, {"add-product", kPayloadIDs[1], apps}, -1, error));
    makeTree(sandbox.path("/image"), {{"OrvexVumosLoader.aip/Contents/Info", "vumo"}});
    makeImage(sandbox.path("/media/Plugins.qdmg"), sandbox.path("/image"));

    const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
    EXPECT_EQ(0, orvex::sys::runTask(installer, {"install", "--media", sandbox.path("/media")},
                                     quiet, error));
    close(quiet);
    EXPECT_EQ("vumo", readFile(apps + kFolderNames[1] +
                               "/Plug-ins.localized/Draftel Formats.localized/"
                               "OrvexVumosLoader.aip/Contents/Info"));
}

TEST(TactylInstaller, HelpAndRefusals) {
    Sandbox sandbox;
    Lines lines;
    for (const char* help : {"--help", "-h"}) {
        EXPECT_EQ(0, runInstaller(sandbox, {help}, &lines));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(0u, lines[0].find("usage: tactyl-installer"));
    }
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {},
             {"install"},
             {"install", "--media"},
             {"upgrade", "--media", "/m/setup.xml"},
             {"add-product", kPayloadIDs[0]},
             {"add-product", kPayloadIDs[0], "/Applications", "--media", "/m"},
             {"install", "--media", "/m/setup.xml", "--verbose"}}) {
        std::string joined;
        for (const std::string& argument : arguments)
            joined += argument + " ";
        SCOPED_TRACE(joined);
        EXPECT_EQ(10, runInstaller(sandbox, arguments));
    }
    // Installing needs a medium; nothing runs without one.
    EXPECT_EQ(1, runInstaller(sandbox, {"install", "--media", sandbox.path("/none")}, &lines));
    EXPECT_TRUE(lines.empty());
    // A missing hook library is a readable failure, not a crash.
    EXPECT_EQ(1, runInstaller(sandbox, {"uninstall", "--media", "/m/setup.xml", "--hook",
                                        sandbox.path("/none.so")}));
}
