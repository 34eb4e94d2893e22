// PkgToolLock.cpp: flock on the package file, re-taken when a writer replaced the file.
#include "PkgToolLock.h"

#include "PkgTool.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace pkgtool {

namespace {

// openRegular opens `path` for locking, or returns -1 when it names no regular file. The open
// does not block on a FIFO or a device.
int openRegular(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat st;
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// isCurrent is true while `path` still names the file open on `fd`.
bool isCurrent(int fd, const std::string& path) {
    struct stat held, named;
    return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// kTickMicroseconds is how often a waiting writer looks at its deadline.
const long kTickMicroseconds = 50000;

void onTick(int) {}

[[noreturn]] void fail(const std::string& path, int error) {
    throw Failure{path, std::string("cannot lock the package: ") + std::strerror(error)};
}

} // namespace

PackageLock::PackageLock(const std::string& path) {
    const std::chrono::milliseconds timeout =
        millisecondsSetting("PKGTOOL_LOCK_TIMEOUT_MS", std::chrono::milliseconds(30000));
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool waited = false;
    for (;;) {
        fFd = openRegular(path);
        if (fFd < 0)
            return;
        if (::flock(fFd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK) {
                const int error = errno;
                ::close(fFd);
                fail(path, error);
            }
            if (!waited)
                std::cerr << "pkgtool: " << path << ": waiting for another pkgtool to finish\n";
            waited = true;
            waitForLock(path, deadline, timeout);
        }
        if (isCurrent(fFd, path))
            return;
        // Another writer replaced the file while this one waited: lock the one named now.
        ::close(fFd);
        fFd = -1;
    }
}

void PackageLock::waitForLock(const std::string& path,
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
    while (::flock(fFd, LOCK_EX) != 0) {
        error = errno;
        if (error != EINTR || std::chrono::steady_clock::now() >= deadline)
            break;
        error = 0;
    }
    const itimerval off = {};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    ::sigaction(SIGALRM, &previous, nullptr);
    if (error != 0)
        ::close(fFd);
    if (error == EINTR)
        throw Failure{path, "another pkgtool is still changing this package; gave up after " +
                                std::to_string(timeout.count()) + " ms (PKGTOOL_LOCK_TIMEOUT_MS)"};
    if (error != 0)
        fail(path, error);
}

PackageLock::~PackageLock() {
    if (fFd >= 0)
        ::close(fFd);
}

} // namespace pkgtool
