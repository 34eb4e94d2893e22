/*
 * Forwards to the pthread calls; lock and unlock assert success, and `(void)rc` keeps rc used when
 * NDEBUG removes the assert.
 */
#include "PkgMutex.h"

#include <cassert>

namespace pkg {

PkgMutualExclusion::~PkgMutualExclusion() {
    pthread_mutex_destroy(&fMutex);
}

void PkgMutualExclusion::lock() {
    int rc = pthread_mutex_lock(&fMutex);
    assert(rc == 0);
    (void)rc;
}

void PkgMutualExclusion::unlock() {
    int rc = pthread_mutex_unlock(&fMutex);
    assert(rc == 0);
    (void)rc;
}

} // namespace pkg
