// ExtractRepeats: the records of a plan that name a path an earlier record writes already.
#pragma once

#include "ExtractJob.h"

#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace pkg {
namespace zip {

// PathRepeats finds the records whose computed path an earlier record of the plan writes, as
// "big.bin" and "./big.bin", or "a" and "a/": the first of them is the one written, as the first
// record of one name is the entry the package's lookup and `cat` give. Without it two jobs would
// write one file, the last (or, with threads, whichever came last) winning. It keeps a hash and
// a job index per path, not the paths again.
class PathRepeats {
public:
    // isFirst is true when no job of `jobs` writes `path` yet, and then counts `path` as written
    // by the job that is appended to `jobs` next (at index jobs.size()).
    bool isFirst(const std::vector<ExtractJob>& jobs, const std::string& path) {
        const std::size_t hash = std::hash<std::string>()(path);
        const auto range = fByHash.equal_range(hash);
        for (auto it = range.first; it != range.second; ++it)
            if (it->second < jobs.size() && jobs[it->second].fPath == path)
                return false;
        fByHash.emplace(hash, jobs.size());
        return true;
    }

private:
    std::unordered_multimap<std::size_t, std::size_t> fByHash;
};

} // namespace zip
} // namespace pkg
