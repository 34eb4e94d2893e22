// PkgToolLock.h: the advisory lock through which pkgtool's writers on one package take turns.
#pragma once

#include <chrono>
#include <string>

namespace pkgtool {

// PackageLock holds an exclusive advisory lock (flock) on the package file `path` from its
// construction to its destruction. Writers replace a package by renaming a new file over it,
// so a lock won on a file that has since been replaced is given up and taken again on the
// file the path names now; the holder therefore always reads the latest version. A writer that
// has to wait says so once on standard error and waits up to PKGTOOL_LOCK_TIMEOUT_MS
// milliseconds (default 30000), then fails with a Failure naming the package. A path that
// names no regular file is not locked: opening it fails later with the library's own error.
class PackageLock {
public:
    explicit PackageLock(const std::string& path);
    // ~PackageLock releases the lock.
    ~PackageLock();
    PackageLock(const PackageLock&) = delete;
    PackageLock& operator=(const PackageLock&) = delete;

private:
    // waitForLock blocks until the lock on fFd is won, or throws once `deadline` has passed.
    void waitForLock(const std::string& path, std::chrono::steady_clock::time_point deadline,
                     std::chrono::milliseconds timeout);

    int fFd = -1;
};

} // namespace pkgtool
