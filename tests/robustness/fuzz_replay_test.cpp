// The inputs that once made a fuzz target fail (tests/data/fuzz-regressions/<target>/), run again
// through the target's own code and, for packages, through the full hostile-input checks.
#include "HostileReader.h"
#include "RobustnessEnvironment.h"

#include <algorithm>
#include <cstdint>

extern "C" int fuzzPackageOneInput(const uint8_t* data, size_t size);
extern "C" int fuzzPkgpropsOneInput(const uint8_t* data, size_t size);
extern "C" int fuzzPlistOneInput(const uint8_t* data, size_t size);
extern "C" int fuzzContainerOneInput(const uint8_t* data, size_t size);
extern "C" int fuzzBase64OneInput(const uint8_t* data, size_t size);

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

// Target is one fuzz entry point and the folder of its kept inputs.
struct Target {
    const char* folder;
    int (*run)(const uint8_t*, size_t);
};

const Target kTargets[] = {{"pkgprops", fuzzPkgpropsOneInput},
                           {"plist", fuzzPlistOneInput},
                           {"container", fuzzContainerOneInput},
                           {"base64", fuzzBase64OneInput}};

TEST(FuzzRegressions, EveryOtherTargetRunsItsKeptInputsCleanly) {
    // The entry points abort on a broken promise; the sanitizers report the rest.
    for (const Target& target : kTargets) {
        for (const std::string& path : regressions(target.folder)) {
            SCOPED_TRACE(path);
            std::string bytes = readFile(path);
            EXPECT_EQ(target.run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
        }
    }
}

} // namespace
} // namespace robust
