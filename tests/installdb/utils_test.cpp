// The database file utilities: paths, existence tests, folders with owner and permissions,
// file loading and copying, and template path matching.
#include "DbTestSandbox.h"
#include "plat_utils.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <utime.h>
#include <vector>

using dbtest::modeOf;
using dbtest::readFile;
using dbtest::Sandbox;
using dbtest::writeFile;

namespace {

// Runs the capsi file functions against real files in a temporary sandbox and compares results,
// modes and leftovers with fixed expectations. Most tests drive a table of cases through one loop,
// and the tables record the exact rules callers depend on. Several starting values are
// deliberately wrong, so that a function which does nothing cannot pass. The progress-copy tests
// share the global gReports, which must be cleared before a copy whose reports are counted. The
// tests that change owners or expect a successful folder creation need to run as the super-user.
TEST(PathAppend, Joins) {
    struct Case {
        std::string first, second, expected;
    } cases[] = {
        {"/a/", "//b", "/a/b"}, {"/a", "b", "/a/b"},       {"/a", "", "/a"},
        {"/a/", "", "/a/"},     {"/a", "b/c/", "/a/b/c/"}, {"/a", "/", "/a/"},
    };
    for (const Case& c : cases) {
        std::string out = "old";
        EXPECT_TRUE(capsiPathAppend(c.first, c.second, out));
        EXPECT_EQ(out, c.expected) << c.first << " + " << c.second;
    }
}

// The limit applies to the sum of the two lengths: 1000 + 25 = 1025 is refused, while 1000 + 24 =
// 1024 passes and yields 1025 characters once the slash is added.
TEST(PathAppend, RefusesPastTheLimitAndLeavesTheOutput) {
    std::string out = "untouched";
    EXPECT_FALSE(capsiPathAppend(std::string(1000, 'a'), std::string(25, 'b'), out));
    EXPECT_EQ(out, "untouched");
    EXPECT_TRUE(capsiPathAppend(std::string(1000, 'a'), std::string(24, 'b'), out));
    EXPECT_EQ(out.size(), 1025u); // the separator is not counted
}

// A trailing slash is ignored, so "/a/b/" splits like "/a/b", and a doubled slash does not leave
// one on the parent. A name without a slash has the parent ".", and an empty path gives "." for
// both parts.
TEST(PathParts, BasenameAndDirnameRules) {
    struct Case {
        std::string path, base, parent;
    } cases[] = {
        {"/a/b", "b", "/a"}, {"/a/b/", "b", "/a"}, {"/", "/", "/"},    {"a", "a", "."},
        {"", ".", "."},      {"/a", "a", "/"},     {"a//b", "b", "a"},
    };
    for (const Case& c : cases) {
        std::string base, parent;
        EXPECT_TRUE(capsiPathBasename(c.path, base));
        EXPECT_TRUE(capsiPathParent(c.path, parent));
        EXPECT_EQ(base, c.base) << c.path;
        EXPECT_EQ(parent, c.parent) << c.path;
    }
}

// Links are not followed: a link exists but counts as neither file nor folder, whatever it points
// to. Code that needs the target's kind cannot use these three functions for it.
TEST(Existence, UsesThePathsOwnStatus) {
    Sandbox box;
    std::string file = box.path("file"), dir = box.path("dir");
    writeFile(file, "x");
    mkdir(dir.c_str(), 0755);
    ASSERT_EQ(symlink(file.c_str(), box.path("fileLink").c_str()), 0);
    ASSERT_EQ(symlink(dir.c_str(), box.path("dirLink").c_str()), 0);
    // The target is relative, so it is looked up beside the link, where nothing has that name. The
    // link must still be reported as existing.
    ASSERT_EQ(symlink("missing", box.path("dangling").c_str()), 0);
    struct Case {
        std::string name;
        bool exists, isFile, isDir;
    } cases[] = {
        {"file", true, true, false},      {"dir", true, false, true},
        {"fileLink", true, false, false}, {"dirLink", true, false, false},
        {"dangling", true, false, false}, {"missing", false, false, false},
    };
    for (const Case& c : cases) {
        std::string path = box.path(c.name);
        EXPECT_EQ(capsiPathExists(path), c.exists) << c.name;
        EXPECT_EQ(capsiFileExists(path), c.isFile) << c.name;
        EXPECT_EQ(capsiDirectoryExists(path), c.isDir) << c.name;
    }
}

TEST(ModTime, OwnStatusOrZero) {
    Sandbox box;
    std::string file = box.path("file");
    writeFile(file, "x");
    // The first value is the access time and the second the modification time. They differ so that
    // returning the wrong one fails the test.
    struct utimbuf times = {1000000000, 1234567890};
    ASSERT_EQ(utime(file.c_str(), &times), 0);
    EXPECT_EQ(capsiGetFileModTime(file), 1234567890);
    EXPECT_EQ(capsiGetFileModTime(box.path("missing")), 0);
}

TEST(DbPath, IsTheAppSupportFolderWithOrvex) {
    Sandbox box;
    std::string out;
    ASSERT_TRUE(capsiDbPath(out));
    EXPECT_EQ(out, box.path("var/lib/Orvex"));
}

TEST(DbPath, TheStandInSystemSuppliesTheAppSupportFolder) {
    // With false the sandbox starts without its var folder, so the folders checked below have to
    // come from the call itself.
    Sandbox box(false);
    std::string out;
    ASSERT_TRUE(capsiDbPath(out));
    EXPECT_EQ(out, box.path("var/lib/Orvex"));
    EXPECT_EQ(modeOf(box.path("var/lib")), 0755);
    EXPECT_EQ(modeOf(box.path("tmp")), 01777);
    EXPECT_FALSE(capsiPathExists(out)) << "the base folder itself is the installer's to make";
}

TEST(DbPath, FailsWithoutTheAppSupportFolder) {
    // Something in the way of the folder, so that even the stand-in cannot supply it.
    Sandbox box(false);
    writeFile(box.path("var"), "not a folder");
    std::string out = "untouched";
    EXPECT_FALSE(capsiDbPath(out));
    EXPECT_EQ(out, "untouched");
}

TEST(CreateDirectory, SuperUserCases) {
    Sandbox box;
    std::string dir = box.path("made");
    // Under mask 022 a plain mkdir with 0775 would end as 0755, so the 0775 expected below shows
    // that the function does not let the caller's mask trim the mode.
    mode_t before = umask(022);
    EXPECT_EQ(capsiCreateDirectory(dir), 0);
    // One call does two jobs: umask returns the mask left by the function, which must still be
    // 022, and puts back the mask the process had before the test.
    EXPECT_EQ(umask(before), 022) << "the mask is restored";
    EXPECT_EQ(modeOf(dir), 0775);
    EXPECT_EQ(capsiCreateDirectory(dir), 0) << "an existing folder";
    writeFile(box.path("file"), "x");
    // Code 4 covers both a file in the way and a missing parent, since this function makes a
    // single level. The 300-character name is longer than the file system allows for one component
    // and gives the separate code 10.
    EXPECT_EQ(capsiCreateDirectory(box.path("file")), 4);
    EXPECT_EQ(capsiCreateDirectory(box.path("missing/below")), 4);
    EXPECT_EQ(capsiCreateDirectory(box.path(std::string(300, 'n'))), 10);
}

TEST(CreateDirectory, OrdinaryUserIsRefusedWithoutTrying) {
    Sandbox box;
    chmod(box.root.c_str(), 0777); // the user could create it; the rule still refuses
    std::string dir = box.path("made");
    EXPECT_EQ(dbtest::asOrdinaryUser([&] { return capsiCreateDirectory(dir); }), 11);
    EXPECT_FALSE(capsiPathExists(dir));
}

TEST(CreatePath, MakesTheChainOrFindsSomethingInTheWay) {
    Sandbox box;
    EXPECT_EQ(capsiCreatePath(box.path("a/b/c")), 0);
    EXPECT_TRUE(capsiDirectoryExists(box.path("a/b/c")));
    EXPECT_EQ(capsiCreatePath(box.path("a/b/c")), 0);
    writeFile(box.path("a/file"), "x");
    EXPECT_EQ(capsiCreatePath(box.path("a/file")), 4);
    // Here the obstacle is in the middle of the chain rather than at its end. The result is the
    // same code 4, and nothing is made below the file.
    EXPECT_EQ(capsiCreatePath(box.path("a/file/d/e")), 4);
    EXPECT_FALSE(capsiPathExists(box.path("a/file/d")));
}

TEST(SetDbAccess, NormalAndSharedModesWithOwner) {
    Sandbox box;
    struct Case {
        bool shared;
        int folderMode, fileMode;
    } cases[] = {{false, 0755, 0644}, {true, 01777, 0666}};
    for (const Case& c : cases) {
        std::string dir = box.path(c.shared ? "shared" : "normal");
        mkdir(dir.c_str(), 0700);
        writeFile(dir + "/x.db", "x");
        // The folder starts with a wrong owner and group, the file with only a wrong group, so the
        // ids 0 and 80 checked below must have been set by the call.
        ASSERT_EQ(chown(dir.c_str(), 1, 1), 0);
        ASSERT_EQ(chown((dir + "/x.db").c_str(), 0, 1), 0);
        EXPECT_EQ(capsiSetDbAccess(dir, "x.db", c.shared), 0);
        EXPECT_EQ(modeOf(dir), c.folderMode);
        EXPECT_EQ(modeOf(dir + "/x.db"), c.fileMode);
        for (const std::string& path : {dir, dir + "/x.db"}) {
            struct stat status;
            ASSERT_EQ(stat(path.c_str(), &status), 0);
            EXPECT_EQ(status.st_uid, 0u) << path;
            EXPECT_EQ(status.st_gid, 80u) << path;
        }
    }
    // A missing folder also returns 0, so a zero result does not prove that anything was changed.
    EXPECT_EQ(capsiSetDbAccess(box.path("missing"), "x.db", false), 0);
}

// In the shared cache's folder, which every user can write, another user puts a link or a hard
// link to a file of the super-user's where the database should be: its owner and mode stay.
TEST(SetDbAccess, NeverChangesAFileThatAnotherUserLinkedIn) {
    if (geteuid() != 0)
        GTEST_SKIP() << "the owner is changed only by the super-user";
    Sandbox box;
    const std::string victim = box.path("root-only");
    writeFile(victim, "secret");
    ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
    struct Case {
        // symlink and link share this signature, target first and new path second, so one table
        // can hold both.
        const char* name;
        int (*plant)(const char* target, const char* linkPath);
    } cases[] = {{"symbolic link", symlink}, {"hard link", link}};
    for (const Case& c : cases) {
        const std::string dir = box.path(std::string("cache-") + c.name);
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        // The mode given to mkdir is cut by the process mask, so chmod sets the exact bits,
        // including the sticky bit.
        ASSERT_EQ(chmod(dir.c_str(), 01777), 0);
        ASSERT_EQ(c.plant(victim.c_str(), (dir + "/cache.db").c_str()), 0) << c.name;
        // The call still reports success, and the folder keeps its shared mode; just the linked
        // file is left alone.
        EXPECT_EQ(capsiSetDbAccess(dir, "cache.db", true), 0);
        struct stat status;
        // A hard link is the same file under another name, and a symbolic link leads to it, so a
        // change made through either would show here. The group is the telling field: a normal run
        // would have made it 80.
        ASSERT_EQ(stat(victim.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0600u) << c.name;
        EXPECT_EQ(status.st_gid, 0u) << c.name;
        EXPECT_EQ(modeOf(dir), 01777) << c.name;
    }
}

TEST(LoadFileContents, Cases) {
    Sandbox box;
    // The vector starts filled, so loading the empty file has to clear it and not merely succeed.
    std::vector<unsigned char> bytes = {1, 2, 3};
    writeFile(box.path("empty"), "");
    EXPECT_TRUE(capsiLoadFileContents(box.path("empty"), bytes));
    EXPECT_TRUE(bytes.empty());
    // The explicit length 3 keeps the zero byte; without it the string would end after "a". The
    // load must treat the content as binary.
    writeFile(box.path("data"), std::string("a\0b", 3));
    EXPECT_TRUE(capsiLoadFileContents(box.path("data"), bytes));
    EXPECT_EQ(bytes, (std::vector<unsigned char>{'a', 0, 'b'}));
    EXPECT_FALSE(capsiLoadFileContents(box.path("missing"), bytes));
    FILE* file = openFile(box.path("data"));
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    EXPECT_EQ(openFile(box.path("missing")), nullptr);
}

TEST(CopyDatabaseFile, CopiesWholeFilesWithMode0644) {
    Sandbox box;
    std::string big(100000, '\0');
    // Since 7 is odd, i * 7 runs through all 256 byte values, zero included, before it repeats, so
    // a copy that treats the data as text would be caught.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    writeFile(box.path("src"), big);
    // The source is 0600, so the 0644 expected on the copy cannot have been carried over from it.
    chmod(box.path("src").c_str(), 0600);
    writeFile(box.path("dst"), "old backup, longer than nothing");
    EXPECT_TRUE(capsiCopyDatabaseFile(box.path("src"), box.path("dst")));
    EXPECT_EQ(readFile(box.path("dst")), big);
    EXPECT_EQ(modeOf(box.path("dst")), 0644);
}

TEST(CopyDatabaseFile, FailureLeavesTheDestinationAndNoPartialFile) {
    Sandbox box;
    writeFile(box.path("dst"), "old backup");
    EXPECT_FALSE(capsiCopyDatabaseFile(box.path("missing"), box.path("dst")));
    EXPECT_FALSE(capsiCopyDatabaseFile(box.path("dir"), box.path("dst")));
    // Now the source exists but is a folder, whose bytes cannot be read like a file's. The old
    // backup must survive this failure too.
    mkdir(box.path("dir").c_str(), 0755);
    EXPECT_FALSE(capsiCopyDatabaseFile(box.path("dir"), box.path("dst"))) << "unreadable";
    EXPECT_EQ(readFile(box.path("dst")), "old backup");
    writeFile(box.path("src"), "new");
    EXPECT_FALSE(capsiCopyDatabaseFile(box.path("src"), box.path("nofolder/dst")));
    std::vector<std::string> left;
    // Listing the whole sandbox exposes a temporary file under any name. The iterator's order is
    // unspecified, hence the sort, and "var" belongs to the sandbox itself.
    for (const auto& entry : std::filesystem::directory_iterator(box.root))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"dir", "dst", "src", "var"}));
}

// The progress callback receives only a percentage and no context pointer, so the reports are
// collected in a global.
std::vector<double> gReports;
int record(double percent) {
    gReports.push_back(percent);
    return 0;
}
int refuse(double percent) {
    gReports.push_back(percent);
    return 1;
}
// Returns 0 for the first report and 1 from the second on, which cancels a copy that has already
// written data. It relies on gReports being empty at the start.
int refuseLater(double percent) {
    gReports.push_back(percent);
    return gReports.size() >= 2;
}

TEST(CopyFileWithProgress, ReportsEachBlockUpToHundred) {
    Sandbox box;
    // Three full blocks of 16384 and a rest of 100 bytes make 49252 bytes and four reports, the
    // first at about 33.27 percent.
    std::string data(16384 * 3 + 100, 'd');
    writeFile(box.path("src"), data);
    gReports.clear();
    EXPECT_EQ(capsiCopyFileWithProgress(box.path("src"), box.path("dst"), record), 0);
    EXPECT_EQ(readFile(box.path("dst")), data);
    EXPECT_EQ(modeOf(box.path("dst")), 0644);
    ASSERT_EQ(gReports.size(), 4u);
    EXPECT_DOUBLE_EQ(gReports[0], 100.0 * 16384 / data.size());
    EXPECT_DOUBLE_EQ(gReports.back(), 100.0);
}

TEST(CopyFileWithProgress, CancelAndFailureLeaveNoDestination) {
    Sandbox box;
    writeFile(box.path("src"), std::string(40000, 's'));
    // 40000 bytes take three blocks, so refuse stops the copy at the first report and refuseLater
    // at the second, before the last block. A cancel returns 2, unlike the 1 for a failure.
    for (auto progress : {refuse, refuseLater}) {
        gReports.clear();
        EXPECT_EQ(capsiCopyFileWithProgress(box.path("src"), box.path("dst"), progress), 2);
        EXPECT_FALSE(capsiPathExists(box.path("dst")));
    }
    EXPECT_EQ(capsiCopyFileWithProgress(box.path("missing"), box.path("dst"), record), 1);
    EXPECT_EQ(capsiCopyFileWithProgress(box.path("src"), box.path("no/dst"), record), 1);
    EXPECT_FALSE(capsiPathExists(box.path("dst")));
}

// The callback passed is refuse, so a single report would turn the result into 2. An empty source
// must succeed and still create the destination.
TEST(CopyFileWithProgress, EmptySourceNeverReports) {
    Sandbox box;
    writeFile(box.path("src"), "");
    gReports.clear();
    EXPECT_EQ(capsiCopyFileWithProgress(box.path("src"), box.path("dst"), refuse), 0);
    EXPECT_TRUE(gReports.empty());
    EXPECT_TRUE(capsiFileExists(box.path("dst")));
}

// finishedAlone runs `body` in a forked child that is stopped after ten seconds, so that an
// operation waiting for good fails the test instead of hanging it; what `body` returned
// (0..255), or -1 when the child was stopped or crashed.
int finishedAlone(const std::function<int()>& body) {
    pid_t child = fork();
    if (child == 0) {
        alarm(10);
        _exit(body() & 0xff);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Every utility that reads a file by its name, for the cases below: true when it refused.
struct SourceUse {
    const char* name;
    std::function<bool(const std::string& source, const std::string& destination)> refused;
};

const SourceUse kSourceUses[] = {
    {"copy database file",
     [](const std::string& source, const std::string& destination) {
         return !capsiCopyDatabaseFile(source, destination);
     }},
    {"copy with progress",
     [](const std::string& source, const std::string& destination) {
         return capsiCopyFileWithProgress(source, destination, nullptr) == 1;
     }},
    {"load contents",
     [](const std::string& source, const std::string&) {
         std::vector<unsigned char> bytes;
         return !capsiLoadFileContents(source, bytes);
     }},
    {"open as a stream",
     [](const std::string& source, const std::string&) {
         FILE* file = openFile(source);
         if (file)
             std::fclose(file);
         return file == nullptr;
     }},
    {"set database mode",
     [](const std::string& source, const std::string&) { return capsiSetDBMod(source) != 0; }},
};

// In a folder that every user can write (a medium copied to /tmp, the shared cache), another
// user puts a link to a file of the super-user's, or a FIFO, where a database file is read:
// nothing of the victim is read, copied or changed, and nothing waits.
TEST(DatabaseFileSources, NeverReadALinkOrAFifoAnotherUserPlanted) {
    if (geteuid() != 0)
        GTEST_SKIP() << "reading another user's plants matters for the super-user";
    Sandbox box;
    const std::string victim = box.path("root-only");
    writeFile(victim, "secret");
    ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
    const std::string shared = box.path("shared");
    ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(symlink(victim.c_str(), (shared + "/link.db").c_str()), 0);
    ASSERT_EQ(mkfifo((shared + "/fifo.db").c_str(), 0666), 0);
    for (const SourceUse& use : kSourceUses) {
        for (const char* planted : {"link.db", "fifo.db"}) {
            SCOPED_TRACE(std::string(use.name) + " of " + planted);
            const std::string destination = box.path("copy.db");
            EXPECT_EQ(0, finishedAlone([&] {
                          return use.refused(shared + "/" + planted, destination) ? 0 : 1;
                      }));
            EXPECT_FALSE(capsiPathExists(destination));
            EXPECT_EQ(modeOf(victim), 0600);
            EXPECT_EQ(readFile(victim), "secret");
        }
    }
    // A link in a folder that only the super-user can change is the administrator's and is
    // followed.
    const std::string own = box.path("own");
    ASSERT_EQ(mkdir(own.c_str(), 0755), 0);
    ASSERT_EQ(symlink(victim.c_str(), (own + "/link.db").c_str()), 0);
    EXPECT_TRUE(capsiCopyDatabaseFile(own + "/link.db", box.path("copy.db")));
    EXPECT_EQ(readFile(box.path("copy.db")), "secret");
}

// Where the medium's database is copied to, another user leaves a hard link to a file of the
// super-user's, or a FIFO: the copy takes the name's place and never writes into what is there.
TEST(CopyFileWithProgress, NeverWritesIntoWhatLiesAtTheDestination) {
    if (geteuid() != 0)
        GTEST_SKIP() << "another user's plants matter for the super-user";
    Sandbox box;
    const std::string victim = box.path("root-only");
    writeFile(victim, "secret");
    writeFile(box.path("src"), "medium");
    const std::string shared = box.path("shared");
    ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(link(victim.c_str(), (shared + "/hard.db").c_str()), 0);
    ASSERT_EQ(mkfifo((shared + "/fifo.db").c_str(), 0666), 0);
    for (const char* planted : {"hard.db", "fifo.db"}) {
        SCOPED_TRACE(planted);
        const std::string destination = shared + "/" + planted;
        EXPECT_EQ(0, finishedAlone([&] {
                      return capsiCopyFileWithProgress(box.path("src"), destination, nullptr);
                  }));
        EXPECT_EQ(readFile(destination), "medium");
        EXPECT_EQ(readFile(victim), "secret");
    }
}

// A folder chain asked for through a link that another user planted makes nothing where the
// link points.
TEST(CreatePath, NeverMakesFoldersThroughALinkAnotherUserPlanted) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only the super-user creates database folders";
    Sandbox box;
    const std::string victim = box.path("victim");
    ASSERT_EQ(mkdir(victim.c_str(), 0700), 0);
    const std::string shared = box.path("shared");
    ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(symlink(victim.c_str(), (shared + "/Orvex").c_str()), 0);
    EXPECT_EQ(capsiCreatePath(shared + "/Orvex/caps/backup"), 4);
    EXPECT_EQ(capsiCreateDirectory(shared + "/Orvex/caps"), 4);
    EXPECT_EQ(capsiCreatePath(shared + "/Orvex"), 4) << "a link is no folder there";
    EXPECT_TRUE(std::filesystem::is_empty(victim));
}

// Equal last components are removed from both paths until they differ or the template is just the
// token. "[INSTALLDIR]/A/B" with "/Apps/Host/A/B" loses B, then A, leaving the token beside
// "/Apps/Host", the folder it stands for. When the last components already differ, both paths stay
// whole.
TEST(EliminateMatchingComponents, Cases) {
    struct Case {
        std::string tmpl, real, token, tmplAfter, realAfter;
    } cases[] = {
        {"/x/y", "/x/y", "[INSTALLDIR]", "/", "/"},
        {"[INSTALLDIR]/A/B", "/Apps/Host/A/B", "[INSTALLDIR]", "[INSTALLDIR]", "/Apps/Host"},
        {"[INSTALLDIR]/A/B", "/Apps/Host/A/C", "[INSTALLDIR]", "[INSTALLDIR]/A/B",
         "/Apps/Host/A/C"},
        {"[INSTALLDIR]", "/Apps/Host", "[INSTALLDIR]", "[INSTALLDIR]", "/Apps/Host"},
        {"[INSTALLDIR]/Host/A", "/Host/A", "[INSTALLDIR]", "[INSTALLDIR]", "/"},
        {"/Other/A", "/Apps/A", "[INSTALLDIR]", "/Other", "/Apps"},
        {".", "./.", "[INSTALLDIR]", ".", "."}, // "." is its own parent
    };
    for (const Case& c : cases) {
        // The function edits both strings in place, so it gets copies and the failure messages can
        // still show the original case.
        std::string tmpl = c.tmpl, real = c.real;
        EXPECT_TRUE(EliminateMatchingPathComponentsFromEnd(tmpl, real, c.token));
        EXPECT_EQ(tmpl, c.tmplAfter) << c.tmpl << " / " << c.real;
        EXPECT_EQ(real, c.realAfter) << c.tmpl << " / " << c.real;
    }
}

} // namespace
