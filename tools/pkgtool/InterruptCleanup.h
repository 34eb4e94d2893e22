// InterruptCleanup.h: what pkgtool does about SIGINT and its kin while it writes a package or
// extracts one.
#pragma once

#include <atomic>
#include <csignal>
#include <string>

namespace pkgtool {

// removeOnInterrupt makes the file `name` in the open folder `folder` be removed when the
// process is ended by SIGINT, SIGTERM, SIGHUP or SIGQUIT; the signal then ends the process as it
// would have. One file is watched at a time; a later call replaces the earlier one. The folder
// must stay open while it is watched.
void removeOnInterrupt(int folder, const std::string& name);

// removeStagingOnInterrupt makes the package library's staging files (the entry content it
// holds until the package is written) be removed when the process is ended by one of those
// signals. removeOnInterrupt does the same.
void removeStagingOnInterrupt();

// keepOnInterrupt stops watching the file: it was renamed into place or removed.
void keepOnInterrupt();

// removeLockOnInterrupt and keepLockOnInterrupt do the same for a package's lock file, which is
// watched apart from the file of removeOnInterrupt.
void removeLockOnInterrupt(int folder, const std::string& name);
void keepLockOnInterrupt();

// DeferInterrupts holds back SIGINT, SIGTERM, SIGHUP and SIGQUIT while it lives, so that work
// that must not stop halfway (rewriting a package file in place) finishes first; a signal that
// arrived meanwhile takes effect when it ends.
class DeferInterrupts {
public:
    DeferInterrupts();
    ~DeferInterrupts();
    DeferInterrupts(const DeferInterrupts&) = delete;
    DeferInterrupts& operator=(const DeferInterrupts&) = delete;

private:
    sigset_t fPrevious;
};

// StopOnInterrupt turns SIGINT, SIGTERM, SIGHUP and SIGQUIT into a request to stop while it
// lives, so that work able to stop between steps (the extraction engine) removes what it made
// before the process ends by the signal.
class StopOnInterrupt {
public:
    StopOnInterrupt();
    // ~StopOnInterrupt puts back the handlers that were there before.
    ~StopOnInterrupt();
    StopOnInterrupt(const StopOnInterrupt&) = delete;
    StopOnInterrupt& operator=(const StopOnInterrupt&) = delete;

    // requested becomes true when one of the signals has arrived.
    const std::atomic<bool>& requested() const;
    // endBySignal ends the process by the signal that arrived, as the shell expects of an
    // interrupted command; it returns only when none did.
    void endBySignal() const;
    // passOn ends the process by the signal that arrived through the handlers there were
    // before (a writer's, which remove its lock file and staging files), as if it came now;
    // it returns only when none did.
    void passOn();

private:
    // fPrevious holds the actions of SIGINT, SIGTERM, SIGHUP and SIGQUIT before, in that order.
    struct sigaction fPrevious[4]{};
};

} // namespace pkgtool
