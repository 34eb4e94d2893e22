// pkgtool add, remove of the last entries and comment change a package they may write where it
// lies, as zip -g does: the file keeps its identity and every byte before its old directory.
// Anything else, and any package that others could see half changed (a second link, a folder
// others can write), is copied into a new file that replaces it. A writer killed at any system
// call (strace's fault injection counts the calls; nothing depends on timing) leaves a package
// that readers refuse plainly until the next writer has put it back, and then peers accept.
#include "TestFiles.h"
#include "ToolRun.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using testfiles::readFile;
using tooltest::runTool;
using tooltest::ToolResult;

bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

ino_t inodeOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_ino;
}

std::uint32_t le32(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

// directoryOffset is where the directory of a package without comment starts.
std::size_t directoryOffset(const std::string& bytes) {
    return le32(bytes, bytes.size() - 22 + 16);
}

// Sandbox holds pkg.zip, made by Info-ZIP from a.txt, b.txt and c.txt (in that order), and
// new.txt to add.
struct Sandbox {
    testfiles::Sandbox box;
    std::string folder = box.dir().string();
    std::string pkg = box.path("pkg.zip");

    explicit Sandbox(const std::string& sub = "") {
        if (!sub.empty()) {
            folder = box.path(sub);
            EXPECT_EQ(::mkdir(folder.c_str(), 0755), 0);
            pkg = folder + "/pkg.zip";
        }
        for (const char* name : {"a.txt", "b.txt", "c.txt", "new.txt"})
            testfiles::writeFile(folder + "/" + name, std::string(20000, name[0]) + name + "\n");
        EXPECT_TRUE(run("cd '" + folder + "' && zip -q pkg.zip a.txt b.txt c.txt"));
    }
    bool peersAccept() const {
        return run("unzip -tqq '" + pkg + "'") && run("7z t '" + pkg + "'");
    }
    std::string entry(const std::string& name) const {
        return runTool("pkgtool", {"cat", pkg, name}).out;
    }
};

// Change is one writer's run on the sandbox package, and whether it may be made in place.
struct Change {
    const char* name;
    std::vector<std::string> args; // after "pkgtool VERB PKG"; "@" stands for the sandbox folder
    bool inPlace;
};

std::vector<std::string> argsFor(const Change& change, const Sandbox& box) {
    std::vector<std::string> args = {change.args[0], box.pkg};
    for (std::size_t i = 1; i < change.args.size(); ++i) {
        std::string arg = change.args[i];
        if (arg.find('@') != std::string::npos)
            arg.replace(arg.find('@'), 1, box.folder);
        args.push_back(arg);
    }
    return args;
}

const Change kChanges[] = {
    {"AddANewEntry", {"add", "new.txt=@/new.txt"}, true},
    {"RemoveTheLastEntry", {"remove", "c.txt"}, true},
    {"SetTheComment", {"comment", "a comment"}, true},
    {"ReplaceAnEntry", {"add", "a.txt=@/new.txt"}, false},
    {"RemoveAnEntryInTheMiddle", {"remove", "b.txt"}, false},
};

class PkgToolInPlace : public ::testing::TestWithParam<Change> {};

TEST_P(PkgToolInPlace, WritesInPlaceWhereItMayAndCopiesOtherwise) {
    const Change& change = GetParam();
    Sandbox box;
    const std::string before = readFile(box.pkg);
    const ino_t inode = inodeOf(box.pkg);
    const ToolResult result = runTool("pkgtool", argsFor(change, box));
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(box.peersAccept());
    const std::string after = readFile(box.pkg);
    EXPECT_EQ(inodeOf(box.pkg) == inode, change.inPlace);
    if (change.inPlace) {
        const std::size_t kept = std::string(change.args[0]) == "remove"
                                     ? 30 // the local header of a.txt at least
                                     : directoryOffset(before);
        EXPECT_EQ(after.substr(0, kept), before.substr(0, kept));
        // The records of the entries kept open the new directory as they were.
        if (std::string(change.args[0]) == "add") {
            const std::size_t size = le32(before, before.size() - 22 + 12);
            EXPECT_EQ(after.substr(directoryOffset(after), size),
                      before.substr(directoryOffset(before), size));
        }
    }
    EXPECT_FALSE(::access((box.pkg + ".pkg-journal").c_str(), F_OK) == 0);
    // Unchanged entries keep their bytes.
    EXPECT_EQ(box.entry("a.txt"), std::string(change.name) == "ReplaceAnEntry"
                                      ? std::string(20000, 'n') + "new.txt\n"
                                      : std::string(20000, 'a') + "a.txt\n");
}

TEST_P(PkgToolInPlace, APackageOthersCouldSeeHalfChangedIsCopied) {
    const Change& change = GetParam();
    {
        // A second link would show the change as it is made, and keeps the earlier bytes.
        Sandbox box;
        const std::string other = box.box.path("other-link.zip");
        ASSERT_EQ(::link(box.pkg.c_str(), other.c_str()), 0);
        const std::string before = readFile(box.pkg);
        const ToolResult result = runTool("pkgtool", argsFor(change, box));
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(readFile(other), before);
        EXPECT_NE(inodeOf(box.pkg), inodeOf(other));
        EXPECT_TRUE(box.peersAccept());
    }
    {
        // In a folder others can write, the journal beside it could be planted.
        Sandbox box("shared");
        ASSERT_EQ(::chmod(box.folder.c_str(), 01777), 0);
        const ino_t inode = inodeOf(box.pkg);
        const ToolResult result = runTool("pkgtool", argsFor(change, box));
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_NE(inodeOf(box.pkg), inode);
        EXPECT_TRUE(box.peersAccept());
        ::chmod(box.folder.c_str(), 0755);
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, PkgToolInPlace, ::testing::ValuesIn(kChanges),
                         [](const ::testing::TestParamInfo<Change>& info) {
                             return std::string(info.param.name);
                         });

// killedAt runs pkgtool with `args` under strace, killed by SIGKILL at call `nth` of `call`;
// true when it was killed, false when it ran to its end first.
bool killedAt(const std::vector<std::string>& args, const std::string& call, int nth) {
    std::string command =
        "ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o /dev/null -e inject=" + call +
        ":signal=KILL:when=" + std::to_string(nth) + " '" + tooltest::toolPath("pkgtool") + "'";
    for (const std::string& arg : args)
        command += " '" + arg + "'";
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    return !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(PkgToolInPlace, AWriterKilledAtAnyCallLeavesAPackageTheNextWriterPutsRight) {
    if (!run("strace -qq -o /dev/null true"))
        GTEST_SKIP() << "needs strace";
    for (const Change& change : {kChanges[0], kChanges[1], kChanges[2]}) {
        for (const char* call : {"write", "fsync", "ftruncate", "unlink"}) {
            for (int nth = 1;; ++nth) {
                SCOPED_TRACE(std::string(change.name) + " killed at " + call + " #" +
                             std::to_string(nth));
                ASSERT_LT(nth, 200);
                Sandbox box;
                const std::string before = readFile(box.pkg);
                const bool killed = killedAt(argsFor(change, box), call, nth);
                // A reader reads the package or says plainly that a writer must put it back.
                const ToolResult listed = runTool("pkgtool", {"list", box.pkg});
                if (listed.status != 0) {
                    EXPECT_NE(listed.err.find("was interrupted"), std::string::npos) << listed.err;
                }
                // The next writer finds the package as it was or complete; this one changes
                // nothing more.
                const ToolResult next = runTool("pkgtool", {"comment", box.pkg, ""});
                ASSERT_EQ(next.status, 0) << next.err;
                EXPECT_FALSE(::access((box.pkg + ".pkg-journal").c_str(), F_OK) == 0);
                ASSERT_TRUE(run("unzip -tqq '" + box.pkg + "'"));
                const std::string after = readFile(box.pkg);
                if (after != before) {
                    const std::string names = runTool("pkgtool", {"list", box.pkg}).out;
                    if (change.args[0] == "add") {
                        EXPECT_EQ(box.entry("new.txt"), std::string(20000, 'n') + "new.txt\n");
                    } else if (change.args[0] == "remove") {
                        EXPECT_EQ(names.find("c.txt"), std::string::npos) << names;
                    }
                    EXPECT_NE(names.find("b.txt"), std::string::npos) << names;
                }
                if (!killed)
                    break;
            }
        }
    }
}

} // namespace
