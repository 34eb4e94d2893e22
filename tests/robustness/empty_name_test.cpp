// Archives holding a record without a name: they read, but saving them used to stop the process
// on an assertion (and, without assertions, wrote a copy that said something else).
#include "RobustnessEnvironment.h"

#include <pkglib/Package.h>

namespace robust {
namespace {

const std::ios_base::openmode kRead = std::ios_base::in | std::ios_base::binary;
const std::ios_base::openmode kNewFile =
    std::ios_base::out | std::ios_base::trunc | std::ios_base::binary;

TEST(EmptyEntryName, SavingIsRefusedAndLeavesNoCopy) {
    for (const char* name : {"empty-name-fuzzed.zip", "empty-name-saveas.zip"}) {
        SCOPED_TRACE(name);
        Sandbox box;
        std::string original =
            std::string(ORVEX_SOURCE_DIR) + "/tests/data/fuzz-regressions/package/" + name;
        std::string before = readFile(original);
        std::string output = box.path("saved.zip");
        pkg::PkgPackagePtr package = pkg::PkgFactory::getInstance()->openPackage(
            pkg::PkgString(original), kRead, nullptr, nullptr, nullptr);
        int code = -1;
        try {
            package->saveAs(pkg::PkgString(output), kNewFile);
        } catch (const pkg::PkgException& e) {
            code = e.getErrorCode();
        }
        package->close();
        EXPECT_EQ(code, pkg::PkgErr_BadArgument);
        EXPECT_FALSE(fs::exists(output));
        EXPECT_EQ(readFile(original), before);
    }
}

} // namespace
} // namespace robust
