// PkgToolLock.cpp: flock on a private lock file next to the package, made and removed by the
// writer that holds it.
#include "PkgToolLock.h"

#include "InterruptCleanup.h"
#include "PkgTool.h"
#include "PkgToolTarget.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace pkgtool {

namespace {

// kTickMicroseconds is how often a waiting writer looks at its deadline.
const long kTickMicroseconds = 50000;

void onTick(int) {}

[[noreturn]] void fail(const std::string& what, const std::string& why) {
    throw Failure{what, "cannot lock the package: " + why};
}

[[noreturn]] void giveUp(const std::string& what, std::chrono::milliseconds timeout,
                         const std::string& more = std::string()) {
    throw Failure{what, "another pkgtool is still changing this package; gave up after " +
                            std::to_string(timeout.count()) + " ms (PKGTOOL_LOCK_TIMEOUT_MS)" +
                            more};
}

} // namespace

PackageLock::PackageLock(const Target& target, Need need)
    : fFolder(target.folder()), fName(target.name() + ".pkgtool-lock") {
    const std::string& what = target.operand();
    const std::chrono::milliseconds timeout =
        millisecondsSetting("PKGTOOL_LOCK_TIMEOUT_MS", std::chrono::milliseconds(30000));
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool waited = false;
    auto announce = [&] {
        if (!waited)
            std::cerr << "pkgtool: " << what << ": waiting for another pkgtool to finish\n";
        waited = true;
    };
    for (;;) {
        // Never through a link, never blocking, and never the file of somebody else's.
        orvex::sys::UniqueFd fd(
            ::openat(fFolder, fName.c_str(),
                     O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
        uid_t owner = ::geteuid();
        if (fd.get() < 0) {
            const int error = errno;
            struct stat st;
            const bool there = ::fstatat(fFolder, fName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
            if (!there && (error == EACCES || error == EPERM || error == EROFS)) {
                // The folder does not let this user make files: nor could it replace the package.
                if (need == kIfPossible) {
                    fFolder = -1;
                    return;
                }
                fail(what, std::strerror(error));
            }
            if (there && S_ISLNK(st.st_mode))
                fail(what, fName + " is a link");
            if (!there || (error != EACCES && error != EPERM))
                fail(what, std::strerror(error));
            owner = st.st_uid; // another user's lock file, which this one cannot open
        } else {
            struct stat st;
            if (::fstat(fd.get(), &st) != 0)
                fail(what, std::strerror(errno));
            if (!S_ISREG(st.st_mode))
                fail(what, fName + " is not a file");
            owner = st.st_uid;
            if (owner == ::geteuid()) {
                fFd = std::move(fd);
                if (::flock(fFd.get(), LOCK_EX | LOCK_NB) != 0) {
                    if (errno != EWOULDBLOCK)
                        fail(what, std::strerror(errno));
                    announce();
                    waitForLock(what, deadline, timeout);
                }
                struct stat named;
                if (::fstatat(fFolder, fName.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                    named.st_dev == st.st_dev && named.st_ino == st.st_ino) {
                    removeLockOnInterrupt(fFolder, fName);
                    return;
                }
                // The holder removed it when it was done: lock the one made next.
                fFd.reset();
                continue;
            }
        }
        // Another user's writer holds the package: its lock file goes when it is done.
        announce();
        if (std::chrono::steady_clock::now() >= deadline)
            giveUp(what, timeout,
                   "; the lock file " + fName + " belongs to user " + std::to_string(owner));
        std::this_thread::sleep_for(std::chrono::microseconds(kTickMicroseconds));
    }
}

void PackageLock::waitForLock(const std::string& what,
                              std::chrono::steady_clock::time_point deadline,
                              std::chrono::milliseconds timeout) {
    // A repeating timer interrupts the blocking flock, so that the deadline is checked even if
    // a tick came just before flock began to wait.
    struct sigaction tick = {};
    tick.sa_handler = onTick; // no SA_RESTART: the tick ends the wait with EINTR
    struct sigaction previous;
    ::sigaction(SIGALRM, &tick, &previous);
    const itimerval every = {{0, kTickMicroseconds}, {0, kTickMicroseconds}};
    ::setitimer(ITIMER_REAL, &every, nullptr);
    int error = 0;
    while (::flock(fFd.get(), LOCK_EX) != 0) {
        error = errno;
        if (error != EINTR || std::chrono::steady_clock::now() >= deadline)
            break;
        error = 0;
    }
    const itimerval off = {};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    ::sigaction(SIGALRM, &previous, nullptr);
    if (error != 0)
        fFd.reset();
    if (error == EINTR)
        giveUp(what, timeout);
    if (error != 0)
        fail(what, std::strerror(error));
}

PackageLock::~PackageLock() {
    if (fFd.get() < 0)
        return;
    // Removed while still held, so that a writer waiting on this file finds it gone and makes
    // the next one.
    ::unlinkat(fFolder, fName.c_str(), 0);
    keepLockOnInterrupt();
    fFd.reset();
}

} // namespace pkgtool
