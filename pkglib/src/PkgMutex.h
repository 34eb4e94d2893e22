// PkgMutualExclusion: the mutex that guards the creation of the library's singletons.
#pragma once

#include <pthread.h>

namespace pkg {

// PkgMutualExclusion owns one operating-system mutex with default attributes, created by the
// constructor and destroyed by the destructor. It can be neither copied nor moved.
class PkgMutualExclusion {
public:
    // PkgMutualExclusion creates the mutex. It is a constant initialisation, so a static
    // instance is ready before any code runs, whatever the order of static constructors.
    constexpr PkgMutualExclusion() : fMutex PTHREAD_MUTEX_INITIALIZER {}
    // ~PkgMutualExclusion destroys the mutex; it must not be locked.
    virtual ~PkgMutualExclusion();

    PkgMutualExclusion(const PkgMutualExclusion&) = delete;
    PkgMutualExclusion& operator=(const PkgMutualExclusion&) = delete;

    // lock waits for the mutex and takes it.
    void lock();
    // unlock releases the mutex taken by lock.
    void unlock();

private:
    pthread_mutex_t fMutex;
};

// PkgMutexLock holds a PkgMutualExclusion for the lifetime of a scope.
class PkgMutexLock {
public:
    // PkgMutexLock takes `m` and releases it when the scope ends.
    explicit PkgMutexLock(PkgMutualExclusion& m) : fMutex(m) { fMutex.lock(); }
    ~PkgMutexLock() { fMutex.unlock(); }
    PkgMutexLock(const PkgMutexLock&) = delete;
    PkgMutexLock& operator=(const PkgMutexLock&) = delete;

private:
    PkgMutualExclusion& fMutex;
};

} // namespace pkg
