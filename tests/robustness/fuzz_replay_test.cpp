// The inputs that once made a fuzz target fail (tests/data/fuzz-regressions/<target>/), run again
// through the target's own code and, for packages, through the full hostile-input checks.
#include "HostileReader.h"
#include "RobustnessEnvironment.h"

#include <algorithm>
#include <cstdint>

extern "C" int fuzzPackageOneInput(const uint8_t* data, size_t size);

namespace robust {
namespace {

// regressions returns the kept inputs of `target`, sorted by name.
std::vector<std::string> regressions(const std::string& target) {
    std::string dir = std::string(ORVEX_SOURCE_DIR) + "/tests/data/fuzz-regressions/" + target;
    std::vector<std::string> files;
    for (const std::string& name : filesIn(dir))
        files.push_back(dir + "/" + name);
    std::sort(files.begin(), files.end());
    return files;
}

TEST(FuzzRegressions, PackageInputsReadSafely) {
    for (const std::string& path : regressions("package")) {
        SCOPED_TRACE(path);
        std::string bytes = readFile(path);
        fuzzPackageOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        Outcome outcome = attack(path);
        EXPECT_TRUE(outcome.faults.empty()) << joined(outcome.faults);
        EXPECT_TRUE(filesIn(stagingFolder()).empty()) << joined(filesIn(stagingFolder()));
    }
}

} // namespace
} // namespace robust
