// PkgToolLock.h: the lock through which pkgtool's writers on one package take turns.
#pragma once

#include "support/TrustedPath.h"

#include <chrono>
#include <string>

namespace pkgtool {

class Target;

// PackageLock holds an exclusive advisory lock (flock) on the lock file "NAME.pkgtool-lock" next
// to the package NAME, from its construction to its destruction, which removes the file again.
// The lock is not taken on the package itself: anyone who can read a package could lock that
// and stall every writer. The lock file is made private (0600) in the package's folder, so only
// those who may write there, and so replace the package, can make it, and one of another user's
// is never opened: a writer that finds the file held, or belonging to someone else, waits until
// it is gone. A lock won on a file that its holder removed meanwhile is given up and taken again.
// A writer that has to wait says so once on standard error and waits up to
// PKGTOOL_LOCK_TIMEOUT_MS milliseconds (default 30000), then fails with a Failure naming the
// package. The lock file is removed too when a signal ends pkgtool.
class PackageLock {
public:
    // Need says what a writer does when the folder does not let it make the lock file.
    enum Need {
        kRequired,  // it fails: it could not replace the package either
        kIfPossible // it goes on without the lock (save-as only reads its source)
    };
    explicit PackageLock(const Target& target, Need need = kRequired);
    // ~PackageLock removes the lock file and releases the lock.
    ~PackageLock();
    PackageLock(const PackageLock&) = delete;
    PackageLock& operator=(const PackageLock&) = delete;

private:
    // tryLock makes one attempt; true once the lock is held.
    bool tryLock(const Target& target, Need need, bool& held);
    // waitForLock blocks until the lock on fFd is won, or throws once `deadline` has passed.
    void waitForLock(const std::string& what, std::chrono::steady_clock::time_point deadline,
                     std::chrono::milliseconds timeout);

    int fFolder = -1;
    std::string fName;
    orvex::sys::UniqueFd fFd;
};

} // namespace pkgtool
