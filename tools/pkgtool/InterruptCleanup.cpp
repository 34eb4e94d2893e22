// InterruptCleanup.cpp: the signal handler behind removeOnInterrupt, signals held back while a
// package file is rewritten in place, and signals turned into a request to stop. Without them a
// Ctrl-C or a kill would leave a half-written package behind.
#include "InterruptCleanup.h"

#include <pkglib/StagingFiles.h>

#include <csignal>
#include <cstddef>
#include <cstring>
#include <unistd.h>

namespace pkgtool {

namespace {

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
const std::size_t kSignalCount = sizeof kSignals / sizeof kSignals[0];

// Watched is a file to remove on a signal: its folder's descriptor and its name, in a fixed
// buffer, and whether it is to be removed in a flag. The handler may use only what is safe in a
// signal handler; the library's staging files are removed through its own table.
struct Watched {
    char name[256];
    volatile int folder = -1;
    volatile std::sig_atomic_t armed = 0;

    void watch(int at, const std::string& file) {
        armed = 0;
        if (file.size() >= sizeof name)
            return; // no such name fits in a folder; nothing was made under it
        std::memcpy(name, file.c_str(), file.size() + 1);
        folder = at;
        removeStagingOnInterrupt();
        armed = 1;
    }
    void remove() const {
        if (armed)
            ::unlinkat(folder, name, 0);
    }
};

Watched gNewFile;
Watched gLockFile;
bool gInstalled = false;

// endBy ends the process by `signal` with its default action.
void endBy(int signal) {
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

extern "C" void removeAndEnd(int signal) {
    gNewFile.remove();
    gLockFile.remove();
    pkg::removeStagingFiles();
    endBy(signal);
}

std::atomic<bool> gStopRequested{false};
volatile std::sig_atomic_t gStopSignal = 0;

extern "C" void requestStop(int signal) {
    gStopSignal = signal;
    gStopRequested.store(true);
}

} // namespace

void removeStagingOnInterrupt() {
    if (!gInstalled) {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = removeAndEnd;
        sigemptyset(&action.sa_mask);
        for (int signal : kSignals) {
            struct sigaction previous;
            // A signal that was ignored when pkgtool started (nohup) stays ignored.
            if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN)
                ::sigaction(signal, &action, nullptr);
        }
        gInstalled = true;
    }
}

void removeOnInterrupt(int folder, const std::string& name) {
    gNewFile.watch(folder, name);
}

void keepOnInterrupt() {
    gNewFile.armed = 0;
}

void removeLockOnInterrupt(int folder, const std::string& name) {
    gLockFile.watch(folder, name);
}

void keepLockOnInterrupt() {
    gLockFile.armed = 0;
}

DeferInterrupts::DeferInterrupts() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal : kSignals)
        sigaddset(&held, signal);
    ::sigprocmask(SIG_BLOCK, &held, &fPrevious);
}

DeferInterrupts::~DeferInterrupts() {
    ::sigprocmask(SIG_SETMASK, &fPrevious, nullptr);
}

StopOnInterrupt::StopOnInterrupt() {
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    static_assert(sizeof fPrevious / sizeof fPrevious[0] == kSignalCount, "one per signal");
    // The signals the writers clean up after (a closed terminal's SIGHUP too); as for them, a
    // signal that was ignored when pkgtool started stays ignored.
    for (std::size_t i = 0; i < kSignalCount; ++i)
        if (::sigaction(kSignals[i], nullptr, &fPrevious[i]) == 0 &&
            fPrevious[i].sa_handler != SIG_IGN)
            ::sigaction(kSignals[i], &action, nullptr);
}

StopOnInterrupt::~StopOnInterrupt() {
    for (std::size_t i = 0; i < kSignalCount; ++i)
        ::sigaction(kSignals[i], &fPrevious[i], nullptr);
}

const std::atomic<bool>& StopOnInterrupt::requested() const {
    return gStopRequested;
}

void StopOnInterrupt::endBySignal() const {
    if (gStopSignal != 0)
        endBy(gStopSignal);
}

void StopOnInterrupt::passOn() {
    if (gStopSignal == 0)
        return;
    for (std::size_t i = 0; i < kSignalCount; ++i)
        ::sigaction(kSignals[i], &fPrevious[i], nullptr);
    std::raise(gStopSignal);
    endBy(gStopSignal); // a handler before that let the process go on
}

} // namespace pkgtool
