// pkgtool's writers lock the package: a later writer waits for the earlier ones (and then works
// on the package as they left it) or gives up after its timeout, changing nothing. The test
// plays the earlier writers itself by holding the lock, so that nothing depends on timing.
#include "TestFiles.h"
#include "ToolRun.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using testfiles::readFile;
using tooltest::Env;
using tooltest::runTool;
using tooltest::ToolResult;

// lockFileOf returns the lock file that writers of the package `path` lock.
std::string lockFileOf(const std::string& path) {
    return path + ".pkgtool-lock";
}

// HeldLock is the test holding the lock a writer of `path` takes, as a writer does: the lock
// file made and locked, and removed again when it lets go.
class HeldLock {
public:
    explicit HeldLock(const std::string& path)
        : fPath(lockFileOf(path)),
          fFd(open(fPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)) {
        EXPECT_GE(fFd, 0);
        EXPECT_EQ(flock(fFd, LOCK_EX | LOCK_NB), 0);
    }
    ~HeldLock() { release(); }
    // removeFile removes the lock file, still held, as a writer does before it lets go.
    void removeFile() {
        if (!fRemoved)
            unlink(fPath.c_str());
        fRemoved = true;
    }
    void release() {
        if (fFd >= 0) {
            removeFile();
            close(fFd);
        }
        fFd = -1;
    }

private:
    std::string fPath;
    int fFd;
    bool fRemoved = false;
};

// PackageBox holds, in a sandbox, a package p.pkg with the entry "a", and the file FILE to add.
struct PackageBox {
    testfiles::Sandbox box;
    std::string pkg = box.path("p.pkg");
    std::string file = box.path("FILE");

    PackageBox() {
        testfiles::writeFile(file, "content\n");
        const ToolResult made = runTool("pkgtool", {"create", pkg, "text/x-demo", "a=" + file});
        EXPECT_EQ(made.status, 0) << made.err;
    }
    // names lists the package's entries, one per line.
    std::string names() const {
        std::istringstream lines(runTool("pkgtool", {"list", pkg}).out);
        std::string names;
        for (std::string line; std::getline(lines, line);)
            names += line.substr(line.rfind('\t') + 1) + "\n";
        return names;
    }
    // files counts the files in the sandbox (a leftover temporary file shows here).
    std::size_t files() const {
        std::size_t count = 0;
        for (boost::filesystem::directory_iterator it(box.dir().string()), end; it != end; ++it)
            ++count;
        return count;
    }
};

TEST(PkgToolLock, EveryWriterWaitsForTheLockAndGivesUpWithoutAChange) {
    const Env shortWait = {{"PKGTOOL_LOCK_TIMEOUT_MS", "300"}};
    const std::vector<std::vector<std::string>> writers = {
        {"add", "PKG", "b=FILE"}, {"remove", "PKG", "a"},     {"comment", "PKG", "text"},
        {"rewrite", "PKG"},       {"save-as", "PKG", "COPY"}, {"create", "PKG", "text/x-b"},
    };
    for (const std::vector<std::string>& writer : writers) {
        SCOPED_TRACE(writer[0]);
        PackageBox s;
        const std::string before = readFile(s.pkg);
        std::vector<std::string> args;
        for (const std::string& arg : writer)
            args.push_back(arg == "PKG"      ? s.pkg
                           : arg == "COPY"   ? s.box.path("copy.pkg")
                           : arg == "b=FILE" ? "b=" + s.file
                                             : arg);
        HeldLock lock(s.pkg);
        const std::size_t files = s.files();
        const ToolResult r = runTool("pkgtool", args, shortWait);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.err, "pkgtool: " + s.pkg + ": waiting for another pkgtool to finish\n" +
                             "pkgtool: " + s.pkg +
                             ": another pkgtool is still changing this package; gave up after "
                             "300 ms (PKGTOOL_LOCK_TIMEOUT_MS)\n");
        EXPECT_EQ(readFile(s.pkg), before);
        EXPECT_EQ(s.files(), files);
    }
}

// A lock file that another user made (a squatter in a folder everybody can write, or a
// writer of that user's that was killed) is never opened or locked: the writer waits for it to
// go, and then gives up saying whose it is, changing nothing.
TEST(PkgToolLock, ALockFileOfAnotherUserIsNeverUsed) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs the super-user";
    PackageBox s;
    const std::string lock = lockFileOf(s.pkg);
    testfiles::writeFile(lock, "");
    ASSERT_EQ(chown(lock.c_str(), 65534, 65534), 0);
    const std::string before = readFile(s.pkg);
    const ToolResult r =
        runTool("pkgtool", {"add", s.pkg, "b=" + s.file}, {{"PKGTOOL_LOCK_TIMEOUT_MS", "200"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("gave up after 200 ms (PKGTOOL_LOCK_TIMEOUT_MS); the lock file "
                         "p.pkg.pkgtool-lock belongs to user 65534\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(readFile(s.pkg), before);
    struct stat st;
    ASSERT_EQ(stat(lock.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_size, 0);
}

// waitsOnLock is true while process `pid` waits for the flock of the lock file of the package
// `path`, as it is now.
bool waitsOnLock(int pid, const std::string& path) {
    struct stat st;
    if (stat(lockFileOf(path).c_str(), &st) != 0)
        return false;
    std::ifstream locks("/proc/locks");
    const std::string wanted = " " + std::to_string(pid) + " ";
    const std::string inode = ":" + std::to_string(st.st_ino) + " ";
    for (std::string line; std::getline(locks, line);)
        if (line.find("-> FLOCK") != std::string::npos && line.find(wanted) != std::string::npos &&
            line.find(inode) != std::string::npos)
            return true;
    return false;
}

// Two earlier writers replace the package one after the other while the third waits; the third
// must take its turn after both (a lock won on a lock file that its holder removed meanwhile is
// no turn) and keep both their entries.
TEST(PkgToolLock, AWaitingWriterTakesItsTurnAfterEveryEarlierWriter) {
    PackageBox s;
    const std::string first = s.box.path("first.pkg"), second = s.box.path("second.pkg");
    ASSERT_EQ(runTool("pkgtool", {"create", first, "text/x-demo", "a=" + s.file, "first=" + s.file})
                  .status,
              0);
    ASSERT_EQ(runTool("pkgtool", {"create", second, "text/x-demo", "a=" + s.file, "first=" + s.file,
                                  "second=" + s.file})
                  .status,
              0);
    HeldLock firstWriter(s.pkg);
    tooltest::RunningTool third("pkgtool", {"add", s.pkg, "third=" + s.file});
    ASSERT_TRUE(third.readErrorUntil("waiting for another pkgtool to finish\n"));

    // The first writer's update lands and it lets go; the second writer makes the next lock
    // file before the first is released, so that it takes the next turn.
    ASSERT_EQ(std::rename(first.c_str(), s.pkg.c_str()), 0);
    firstWriter.removeFile();
    HeldLock secondWriter(s.pkg);
    firstWriter.release();
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!waitsOnLock(third.pid(), s.pkg)) {
        ASSERT_FALSE(third.hasExited()) << "the third writer did not wait for the second";
        ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "the third writer never waited";
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(std::rename(second.c_str(), s.pkg.c_str()), 0);
    secondWriter.release();

    const ToolResult r = third.finish();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(s.names(), "mimetype\na\nfirst\nsecond\nthird\n");
}

} // namespace
