#ifndef DRAFTEL_SUITECATALOG_H
#define DRAFTEL_SUITECATALOG_H

#include "sdk/DraftelTypes.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace draftel {

// SuiteCatalog is the host's list of suites by name and version. Acquiring a name or version it
// does not offer is refused, as the real host does; tests can make it refuse an offered suite
// too, and read how often each suite was acquired and released.
class SuiteCatalog {
public:
    // offer adds `suite` under `name` and `version`.
    void offer(const std::string& name, int32_t version, const void* suite);

    // acquire stores the suite in *suite and returns 0, or returns the refusal code and stores
    // null.
    ASErr acquire(const char* name, int32_t version, const void** suite);

    // release gives back one acquisition; kSuiteNotHeldErr when none is held.
    ASErr release(const char* name, int32_t version);

    // refuse makes every later acquisition of `name` fail with `code` (test knob); allow undoes
    // it.
    void refuse(const std::string& name, ASErr code = kSuiteNotFoundErr);
    void allow(const std::string& name);

    // acquisitions, releases and held count the calls for `name` (all versions).
    int acquisitions(const std::string& name) const;
    int releases(const std::string& name) const;
    int held(const std::string& name) const { return acquisitions(name) - releases(name); }

    // totalHeld is the number of acquisitions not yet released, over all suites.
    int totalHeld() const;

    // totalAcquisitions counts every successful acquisition.
    int totalAcquisitions() const;

    // refusedReleases counts releases of suites that were not held.
    int refusedReleases() const { return fRefusedReleases; }

    // log lists every successful acquisition ("+name") and release ("-name") in order.
    const std::vector<std::string>& log() const { return fLog; }

private:
    std::map<std::pair<std::string, int32_t>, const void*> fOffered;
    std::map<std::pair<std::string, int32_t>, int> fHeld;
    std::map<std::string, int> fAcquisitions;
    std::map<std::string, int> fReleases;
    std::map<std::string, ASErr> fRefused;
    std::vector<std::string> fLog;
    int fRefusedReleases = 0;
};

// HostMemory serves the basic suite's blocks from the process's global allocator (so blocks can
// cross between the plug-in and libraries it calls) and counts them. Tests can make it refuse.
class HostMemory {
public:
    // allocate returns a block of `size` bytes, or null when refused.
    void* allocate(size_t size);

    // release frees a block from allocate (null is ignored).
    void release(void* block);

    // failAllocations(true) refuses every allocation from now on; false ends any refusal.
    void failAllocations(bool fail);

    // failAfter lets the next `successes` allocations through and refuses all after them.
    void failAfter(long successes);

    // allocations, frees and refused count the calls since the host started.
    long allocations() const { return fAllocations; }
    long frees() const { return fFrees; }
    long refused() const { return fRefused; }

private:
    long fAllocations = 0;
    long fFrees = 0;
    long fRefused = 0;
    long fBudget = -1; // allocations still allowed; -1 for no limit
};

} // namespace draftel

#endif
