// An interrupted pkgtool leaves no half-written package: the new file it writes next to the
// target is removed when a signal ends it, and the target is left as it was.
#include "ToolRun.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <chrono>
#include <csignal>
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

using tooltest::TempFolder;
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

class Interrupted : public ::testing::TestWithParam<int> {};

TEST_P(Interrupted, CreateLeavesNoTemporaryFileAndNoPackage) {
    // The content comes from a FIFO that nobody writes to yet: pkgtool waits with its new file
    // open next to the target, until the signal ends it.
    TempFolder box;
    const std::string fifo = box.file("input");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string target = box.file("new.pkg");
    const std::string tool = toolPath("pkgtool");
    const std::string entry = "a.txt=" + fifo;
    std::vector<char*> argv = {
        const_cast<char*>(tool.c_str()),   const_cast<char*>("create"),
        const_cast<char*>(target.c_str()), const_cast<char*>("application/x-test"),
        const_cast<char*>(entry.c_str()),  nullptr};
    // The child starts with the default action for the signal even where the test runs with it
    // ignored (a background job of a shell ignores SIGINT).
    posix_spawnattr_t attributes;
    ASSERT_EQ(::posix_spawnattr_init(&attributes), 0);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, GetParam());
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t child = 0;
    const int spawned =
        ::posix_spawn(&child, tool.c_str(), nullptr, &attributes, argv.data(), environ);
    ::posix_spawnattr_destroy(&attributes);
    ASSERT_EQ(spawned, 0);
    bool waiting = false;
    for (int i = 0; i < 500 && !waiting; ++i) {
        waiting = !leftovers(box.path(), "new.pkg.").empty();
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
    EXPECT_EQ(leftovers(box.path(), "new.pkg"), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupted, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGINT    ? "SIGINT"
                                                : info.param == SIGTERM ? "SIGTERM"
                                                                        : "SIGHUP");
                         });

} // namespace
