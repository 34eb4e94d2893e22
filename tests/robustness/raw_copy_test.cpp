// Unchanged entries are copied from file to file: by the kernel between the library's own
// files, through the process for any other file system. Both give the same package, byte for
// byte, including an entry whose data the package file cuts short.
#include "FaultFileSystem.h"
#include "RobustnessEnvironment.h"
#include "ZipBuilder.h"

namespace robust {
namespace {

const std::ios_base::openmode kRead = std::ios_base::in | std::ios_base::binary;
const std::ios_base::openmode kNewFile =
    std::ios_base::out | std::ios_base::trunc | std::ios_base::binary;

std::string savedThrough(pkg::IPkgFileSystem<Ctx>* fs, const std::string& from,
                         const std::string& to) {
    pkg::PkgPackagePtr package = pkg::PkgFactory::getInstance()->openPackage(
        pkg::PkgString(from), kRead, fs, nullptr, nullptr);
    package->getFile("changed.txt", false)->remove();
    package->saveAs(pkg::PkgString(to), kNewFile);
    package->close();
    return readFile(to);
}

TEST(RawCopy, TheKernelsCopyAndTheProcesssCopyWriteTheSameBytes) {
    Sandbox box;
    ziptest::ZipBuilder zip;
    zip.add(ziptest::stored("mimetype", "application/vnd.orvex.vumo"));
    std::string big(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>((i * 2654435761u) >> 13);
    zip.add(ziptest::stored("big.bin", big));
    zip.add(ziptest::deflated("text.txt", std::string(200000, 't') + "end"));
    zip.add(ziptest::stored("changed.txt", "goes"));
    const std::string original = box.path("original.vumo");
    writeFile(original, zip.finish());

    FaultFileSystem plain; // no plan: every call passes, bytes go through the process
    const std::string kernel = savedThrough(nullptr, original, box.path("kernel.vumo"));
    const std::string process = savedThrough(&plain, original, box.path("process.vumo"));
    EXPECT_EQ(kernel.size(), process.size());
    EXPECT_TRUE(kernel == process) << "the two copies differ";
    EXPECT_NE(kernel.find(big.substr(1000, 4096)), std::string::npos);
    EXPECT_EQ(std::system(("unzip -tqq '" + box.path("kernel.vumo") + "'").c_str()), 0);
}

} // namespace
} // namespace robust
