// Updates that never commit: cancelled, or abandoned by closing or destroying the package while
// entries are being written. No file is left without a central directory: a new file the
// update created is removed, a file that was there gets back what it held, and the package file
// of an update in place reads as before.
#include "package_test_support.h"

namespace {

using namespace pkgtest;

// Abandon ends an update without endUpdate.
struct Abandon {
    const char* name;
    std::function<void(pkg::PkgPackagePtr&)> end;
};

const Abandon kAbandons[] = {
    {"Cancel", [](pkg::PkgPackagePtr& p) { p->cancelUpdate(); }},
    {"Close", [](pkg::PkgPackagePtr& p) { p->close(); }},
    {"CloseWithoutSave", [](pkg::PkgPackagePtr& p) { p->closeWithoutSave(); }},
    {"Destroy", [](pkg::PkgPackagePtr& p) { p.reset(); }},
};

std::string sample(const Sandbox& box) {
    return pyZip(box, "sample.zip",
                 "z.writestr('mimetype', 'application/x-test', zipfile.ZIP_STORED)\n"
                 "z.writestr('a.txt', 'a' * 5000)\n"
                 "z.comment = b'before'\n");
}

// writeDuringUpdate writes entries big enough to push the end record out of the window that
// readers search, one directly into the output and one staged, the direct one still open.
pkg::PkgStreamPtr writeDuringUpdate(const pkg::PkgPackagePtr& package) {
    std::string noise(100000, '\0');
    std::uint32_t seed = 5;
    for (char& c : noise) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    pkg::PkgStreamPtr direct =
        package->getFile("direct.bin", false)->open(std::ios_base::out, false);
    direct->write(noise.data(), static_cast<std::streamsize>(noise.size()));
    pkg::PkgStreamPtr staged =
        package->getFile("staged.bin", false)->open(std::ios_base::out, false);
    staged->write(noise.data(), static_cast<std::streamsize>(noise.size()));
    staged->close();
    package->getFile("a.txt", true)->remove();
    package->setProperty(pkg::kPropComment, "after");
    return direct;
}

class Abandoned : public ::testing::TestWithParam<Abandon> {};

TEST_P(Abandoned, AnUpdateInPlaceLeavesThePackageFileAsItWas) {
    Sandbox box;
    const std::string path = sample(box);
    const std::string before = readFile(path);
    pkg::PkgPackagePtr package = factory()->openPackage(path, kInOut, nullptr, nullptr, nullptr);
    package->beginUpdate();
    pkg::PkgStreamPtr open = writeDuringUpdate(package);
    ASSERT_GT(readFile(path).size(), before.size()) << "nothing was appended";
    GetParam().end(package);
    open.reset();
    package.reset();
    EXPECT_TRUE(readFile(path) == before) << "the file is not as it was";
}

TEST_P(Abandoned, AnUpdateIntoANewFileRemovesTheFileItCreated) {
    Sandbox box;
    const std::string path = sample(box);
    const std::string copy = box.path("copy.zip");
    pkg::PkgPackagePtr package = openRead(path);
    package->beginUpdate(copy, kNewFile);
    pkg::PkgStreamPtr open = writeDuringUpdate(package);
    ASSERT_TRUE(fs::exists(copy));
    GetParam().end(package);
    open.reset();
    package.reset();
    EXPECT_FALSE(fs::exists(copy));
}

TEST_P(Abandoned, AnUpdateIntoAFileThatWasThereGivesItBackWhatItHeld) {
    // Opened without truncation, the update appends to what the file holds.
    Sandbox box;
    const std::string path = sample(box);
    const std::string other = box.path("other.bin");
    writeFile(other, "someone else's bytes");
    pkg::PkgPackagePtr package = openRead(path);
    package->beginUpdate(other, kInOut);
    pkg::PkgStreamPtr open = writeDuringUpdate(package);
    GetParam().end(package);
    open.reset();
    package.reset();
    EXPECT_EQ(readFile(other), "someone else's bytes");
}

INSTANTIATE_TEST_SUITE_P(Ways, Abandoned, ::testing::ValuesIn(kAbandons),
                         [](const ::testing::TestParamInfo<Abandon>& info) {
                             return std::string(info.param.name);
                         });

TEST(Abandoned, ACancelledUpdateInPlaceCanBeDoneAgainAndCommits) {
    Sandbox box;
    const std::string path = sample(box);
    pkg::PkgPackagePtr package = factory()->openPackage(path, kInOut, nullptr, nullptr, nullptr);
    package->beginUpdate();
    writeDuringUpdate(package)->close();
    package->cancelUpdate();
    package->beginUpdate();
    writeDuringUpdate(package)->close();
    package->endUpdate();
    package->close();
    pkg::PkgPackagePtr reread = openRead(path);
    EXPECT_EQ(names(reread, pkg::SPRefType<pkg::PkgDirectory>()),
              (std::vector<std::string>{"mimetype", "direct.bin", "staged.bin"}));
    EXPECT_EQ(content(reread, "direct.bin").size(), 100000u);
    EXPECT_EQ(reread->getProperty(pkg::kPropComment), "after");
    EXPECT_EQ(run("unzip -tq '" + path + "' >/dev/null 2>&1"), 0);
}

} // namespace
