// An interrupted pkgtool leaves no half-written package: the new file it writes next to the
// target is removed when a signal ends it, and the target is left as it was.
#include "TestFiles.h"
#include "ToolRun.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using testfiles::Sandbox;
using tooltest::toolPath;

// leftovers returns the names in `dir` that start with `prefix`.
std::vector<std::string> leftovers(const std::string& dir, const std::string& prefix) {
    std::vector<std::string> found;
    for (boost::filesystem::directory_iterator it(dir), end; it != end; ++it) {
        const std::string name = it->path().filename().string();
        if (name.compare(0, prefix.size(), prefix) == 0)
            found.push_back(name);
    }
    return found;
}

// spawnWithDefault starts `argv` with `environment` and the default action for `signal`, even
// where the test runs with it ignored (a background job of a shell ignores SIGINT); 0 when it
// could not be started.
pid_t spawnWithDefault(const std::vector<char*>& argv, char* const* environment, int signal) {
    posix_spawnattr_t attributes;
    if (::posix_spawnattr_init(&attributes) != 0)
        return 0;
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, signal);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t child = 0;
    const int spawned =
        ::posix_spawn(&child, argv[0], nullptr, &attributes, argv.data(), environment);
    ::posix_spawnattr_destroy(&attributes);
    return spawned == 0 ? child : 0;
}

// AddTarget is a package "Z.zip" of one entry in a sandbox, and a caches folder of its own
// (with the library's staging folder in it) for the pkgtool runs on it, so that their staging
// files can be watched.
struct AddTarget {
    std::string caches, staging, package;
};

// makeAddTarget makes `target` in `box`; call it through ASSERT_NO_FATAL_FAILURE.
void makeAddTarget(Sandbox& box, AddTarget& target) {
    target.caches = box.path("cache");
    target.staging = target.caches + "/TemporaryItems";
    ASSERT_EQ(::mkdir(target.caches.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(target.staging.c_str(), 0700), 0);
    target.package = box.path("Z.zip");
    testfiles::writeFile(box.path("a.txt"), "a\n");
    ASSERT_EQ(tooltest::runTool("pkgtool", {"create", target.package, "application/x-test",
                                            "a.txt=" + box.path("a.txt")})
                  .status,
              0);
}

// environmentWithCaches returns this process's environment with XDG_CACHE_HOME set to
// `caches`.
std::vector<std::string> environmentWithCaches(const std::string& caches) {
    std::vector<std::string> settings;
    for (char** it = environ; *it != nullptr; ++it)
        if (std::strncmp(*it, "XDG_CACHE_HOME=", 15) != 0)
            settings.push_back(*it);
    settings.push_back("XDG_CACHE_HOME=" + caches);
    return settings;
}

// nullEnded returns `strings` in the form argv and environ take; they must outlive it.
std::vector<char*> nullEnded(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& text : strings)
        pointers.push_back(&text[0]);
    pointers.push_back(nullptr);
    return pointers;
}

// spawnAddFrom starts `pkgtool add` of entry `name`, read from `fifo`, to the target's package
// with its caches folder and the default action for `signal`; 0 when it cannot start.
pid_t spawnAddFrom(const AddTarget& target, const std::string& name, const std::string& fifo,
                   int signal) {
    std::vector<std::string> args = {toolPath("pkgtool"), "add", target.package, name + "=" + fifo};
    std::vector<std::string> settings = environmentWithCaches(target.caches);
    const std::vector<char*> environment = nullEnded(settings);
    return spawnWithDefault(nullEnded(args), environment.data(), signal);
}

class Interrupted : public ::testing::TestWithParam<int> {};

// SigpipeIgnored, while it lives, keeps a pkgtool that stops reading a FIFO early from ending
// the test with SIGPIPE: the test fails on what it checks instead.
struct SigpipeIgnored {
    struct sigaction previous {};
    SigpipeIgnored() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGPIPE, &ignore, &previous);
    }
    ~SigpipeIgnored() { ::sigaction(SIGPIPE, &previous, nullptr); }
    SigpipeIgnored(const SigpipeIgnored&) = delete;
    SigpipeIgnored& operator=(const SigpipeIgnored&) = delete;
};

TEST_P(Interrupted, CreateLeavesNoTemporaryFileAndNoPackage) {
    // The content comes from a FIFO that nobody writes to yet: pkgtool waits with its new file
    // open next to the target, until the signal ends it.
    Sandbox box;
    const std::string fifo = box.path("input");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string target = box.path("new.pkg");
    const std::string tool = toolPath("pkgtool");
    const std::string entry = "a.txt=" + fifo;
    std::vector<char*> argv = {
        const_cast<char*>(tool.c_str()),   const_cast<char*>("create"),
        const_cast<char*>(target.c_str()), const_cast<char*>("application/x-test"),
        const_cast<char*>(entry.c_str()),  nullptr};
    const pid_t child = spawnWithDefault(argv, environ, GetParam());
    ASSERT_NE(child, 0);
    bool waiting = false;
    for (int i = 0; i < 500 && !waiting; ++i) {
        waiting = !leftovers(box.dir().string(), "new.pkg.").empty();
        if (!waiting)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Give it the moment to reach the FIFO after making its file.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::kill(child, GetParam());
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(waiting) << "pkgtool never made its new file";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam()) << status;
    EXPECT_EQ(leftovers(box.dir().string(), "new.pkg"), std::vector<std::string>());
}

TEST_P(Interrupted, AddLeavesNoStagingFileAndThePackageAsItWas) {
    // The entry's new content comes from a FIFO that is fed and never closed: pkgtool waits
    // for more with the entry's bytes in the library's staging file, until the signal ends it.
    // (A name the package has already is staged; a new one goes straight into the new file.)
    Sandbox box;
    AddTarget target;
    ASSERT_NO_FATAL_FAILURE(makeAddTarget(box, target));
    const std::string &staging = target.staging, &package = target.package;
    const std::string before = testfiles::readFile(package);
    const std::string fifo = box.path("input");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    const pid_t child = spawnAddFrom(target, "a.txt", fifo, GetParam());
    ASSERT_NE(child, 0);

    // Opening blocks until pkgtool opens the FIFO to read it; what is written then goes into
    // the entry, so its staging file exists while pkgtool waits for the rest.
    const SigpipeIgnored quiet;
    const int feed = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(feed, 0);
    const std::string block(1 << 16, 'x');
    bool staged = false;
    for (int i = 0; i < 500 && !staged; ++i) {
        staged = !leftovers(staging, "pkg").empty();
        if (!staged) {
            ASSERT_EQ(::write(feed, block.data(), block.size()),
                      static_cast<ssize_t>(block.size()));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ::kill(child, GetParam());
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(feed);
    EXPECT_TRUE(staged) << "pkgtool never made a staging file";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam()) << status;
    EXPECT_EQ(leftovers(staging, ""), std::vector<std::string>());
    EXPECT_EQ(leftovers(box.dir().string(), "Z.zip."), std::vector<std::string>());
    EXPECT_TRUE(testfiles::readFile(package) == before) << "the package changed";
}

TEST_P(Interrupted, AddInPlaceLeavesThePackageAsItWas) {
    // A new name goes straight into the package file itself, behind its journal; its content
    // comes from a FIFO fed a little, then ended only after the signal: the entry is written
    // whole, and still the package must be put back before the signal ends pkgtool.
    Sandbox box;
    AddTarget target;
    ASSERT_NO_FATAL_FAILURE(makeAddTarget(box, target));
    const std::string& package = target.package;
    const std::string before = testfiles::readFile(package);
    const std::string fifo = box.path("input");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    const pid_t child = spawnAddFrom(target, "b.txt", fifo, GetParam());
    ASSERT_NE(child, 0);
    const SigpipeIgnored quiet;
    const int feed = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(feed, 0);
    const std::string block(1 << 16, 'x');
    EXPECT_EQ(::write(feed, block.data(), block.size()), static_cast<ssize_t>(block.size()));
    // The journal shows that the package file's directory is cut off by now.
    bool journaled = false;
    for (int i = 0; i < 500 && !journaled; ++i) {
        journaled = !leftovers(box.dir().string(), "Z.zip.pkg-journal").empty();
        if (!journaled)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(child, GetParam());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::close(feed);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(journaled) << "pkgtool did not change the package in place";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam()) << status;
    EXPECT_EQ(leftovers(box.dir().string(), "Z.zip."), std::vector<std::string>());
    EXPECT_TRUE(testfiles::readFile(package) == before) << "the package changed";
}

// More entries are staged than one block of the signal handler's table holds: every staging
// file goes all the same.
TEST(InterruptedWriter, AddOfManyFilesLeavesNoStagingFile) {
    Sandbox box;
    AddTarget target;
    ASSERT_NO_FATAL_FAILURE(makeAddTarget(box, target));
    const std::string &staging = target.staging, &package = target.package;
    const std::string fifo = box.path("input");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    // 1100 files first, the FIFO last: once pkgtool opens the FIFO, all of them are staged
    // (replacing a.txt, the add stages its entries).
    const std::string tool = toolPath("pkgtool");
    std::vector<std::string> args = {tool, "add", package, "a.txt=" + box.path("a.txt")};
    for (int i = 0; i < 1100; ++i) {
        const std::string name = "f" + std::to_string(i);
        testfiles::writeFile(box.path(name), name);
        args.push_back(name + "=" + box.path(name));
    }
    args.push_back("last=" + fifo);
    const std::vector<char*> argv = nullEnded(args);
    std::vector<std::string> settings = environmentWithCaches(target.caches);
    const std::vector<char*> environment = nullEnded(settings);
    const pid_t child = spawnWithDefault(argv, environment.data(), SIGTERM);
    ASSERT_NE(child, 0);
    const int feed = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(feed, 0);
    const std::size_t staged = leftovers(staging, "pkg").size();
    ::kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(feed);
    EXPECT_GE(staged, 1100u);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(leftovers(staging, "").size(), 0u);
    EXPECT_EQ(leftovers(box.dir().string(), "Z.zip."), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupted, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGINT    ? "SIGINT"
                                                : info.param == SIGTERM ? "SIGTERM"
                                                                        : "SIGHUP");
                         });

} // namespace
