/*
 * Keeps the books on suites handed to plug-ins, and serves counted memory blocks that can be made
 * to run out. What is offered under a name and version is what an acquisition finds, and each
 * success raises a count that a release must find above zero. HostMemory is independent of this;
 * its two failure knobs set the same budget, so the later call replaces the earlier.
 */
#include "SuiteCatalog.h"

#include <new>

namespace draftel {

void SuiteCatalog::offer(const std::string& name, int32_t version, const void* suite) {
    fOffered[{name, version}] = suite;
}

ASErr SuiteCatalog::acquire(const char* name, int32_t version, const void** suite) {
    if (!name || !suite)
        return kBadParameterErr;
    *suite = nullptr;
    // A refusal goes by name alone, so it covers every version and wins over an offered suite. It
    // leaves the held counts alone, so suites acquired earlier can still be released.
    auto refused = fRefused.find(name);
    if (refused != fRefused.end())
        return refused->second;
    auto offered = fOffered.find({name, version});
    if (offered == fOffered.end())
        return kSuiteNotFoundErr;
    *suite = offered->second;
    ++fHeld[{name, version}];
    ++fAcquisitions[name];
    fLog.push_back(std::string("+") + name);
    return kNoErr;
}

ASErr SuiteCatalog::release(const char* name, int32_t version) {
    if (!name)
        return kBadParameterErr;
    auto held = fHeld.find({name, version});
    // Releasing leaves an entry with count 0 in the map, so both cases mean "not held". Acquiring
    // one version and releasing another ends here too.
    if (held == fHeld.end() || held->second == 0) {
        ++fRefusedReleases;
        return kSuiteNotHeldErr;
    }
    --held->second;
    ++fReleases[name];
    fLog.push_back(std::string("-") + name);
    return kNoErr;
}

void SuiteCatalog::refuse(const std::string& name, ASErr code) {
    fRefused[name] = code;
}

void SuiteCatalog::allow(const std::string& name) {
    fRefused.erase(name);
}

int SuiteCatalog::acquisitions(const std::string& name) const {
    auto found = fAcquisitions.find(name);
    return found == fAcquisitions.end() ? 0 : found->second;
}

int SuiteCatalog::releases(const std::string& name) const {
    auto found = fReleases.find(name);
    return found == fReleases.end() ? 0 : found->second;
}

int SuiteCatalog::totalHeld() const {
    int total = 0;
    for (const auto& held : fHeld)
        total += held.second;
    return total;
}

int SuiteCatalog::totalAcquisitions() const {
    int total = 0;
    for (const auto& count : fAcquisitions)
        total += count.second;
    return total;
}

void* HostMemory::allocate(size_t size) {
    if (fBudget == 0) {
        ++fRefused;
        return nullptr;
    }
    // nothrow turns exhaustion into a null result, so no exception crosses into the plug-in.
    void* block = ::operator new(size == 0 ? 1 : size, std::nothrow);
    if (!block) {
        ++fRefused;
        return nullptr;
    }
    // Spent only on success; -1 means no limit and must not be counted down.
    if (fBudget > 0)
        --fBudget;
    ++fAllocations;
    return block;
}

void HostMemory::release(void* block) {
    if (!block)
        return;
    ++fFrees;
    ::operator delete(block);
}

void HostMemory::failAllocations(bool fail) {
    fBudget = fail ? 0 : -1;
}

// After failAfter(2), two allocations take the budget from 2 to 0 and the third is refused. A
// negative number lifts the limit.
void HostMemory::failAfter(long successes) {
    fBudget = successes < 0 ? -1 : successes;
}

} // namespace draftel
