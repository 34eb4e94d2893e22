// Tests of the package factory (singleton, package test, path canonicalisation) and of the
// package object's common state.
#include "package_test_support.h"

#include <dirent.h>
#include <sys/stat.h>

namespace {

using namespace pkgtest;
using pkg::PkgString;

typedef pkg::BasePackageFactory<pkg::PkgAppContext> Factory;

// Rows hold a path, the separator flag and the exact result. "." and ".." are resolved and
// repeated separators collapse, but text from the first '#' on is copied as it stands: in
// "a/b/..#f" the ".." ends at the '#' and removes "b", giving "a/#f", while the ".." behind the
// '#' in "a/x#y/../z" stays. A ".." with nothing left to remove is dropped, as in "../../x".
TEST(Canonicalize, NormalisesSegments) {
    struct Case {
        const char* path;
        // Decides whether a leading separator survives: "/a/b/../c" gives "/a/c" with it and "a/c"
        // without. A path that shrinks to nothing gives "/" even when the flag is false.
        bool keepLeadingSep;
        const char* expected;
    } cases[] = {
        {"/a/b/../c", true, "/a/c"},
        {"/a/b/../c", false, "a/c"},
        {"a/./b/", false, "a/b/"},
        {"a//b", false, "a/b"},
        {"a/..", false, "/"},
        {"a/..b", false, "a/..b"},
        {"a/x#y/../z", false, "a/x#y/../z"},
        {"a/.#frag", false, "a/#frag"},
        {"./", false, "/"},
        {"..", false, "/"},
        {"/", false, "/"},
        {"/", true, "/"},
        {"../../x", false, "x"},
        {"a/b/..#f", false, "a/#f"},
        {"#top/../x", false, "#top/../x"},
        {"a/b/.", false, "a/b/"},
        {"a/b/.x", false, "a/b/.x"},
        {"a/b/...", false, "a/b/..."},
        {"///a///", true, "/a/"},
        {"Dir/File.TXT", false, "Dir/File.TXT"},
        {"caf\xc3\xa9/\xe6\x97\xa5.txt", false, "caf\xc3\xa9/\xe6\x97\xa5.txt"},
    };
    // The flag is printed too because "/a/b/../c" and "/" occur with both settings, so the path
    // alone would not name the failing row.
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, Factory::canonicalize(c.path, c.keepLeadingSep))
            << c.path << " keep=" << c.keepLeadingSep;
}

TEST(Canonicalize, EmptyPathIsBadArgument) {
    // Empty input is an error, unlike "./" or "..", which shrink to nothing and give "/".
    EXPECT_EQ(pkg::PkgErr_BadArgument,
              errorCode([] { Factory::canonicalize(PkgString(), false); }));
}

TEST(Factory, IsOneInstanceWithTheLibraryFileSystem) {
    EXPECT_EQ(factory(), pkg::PkgFactory::getInstance());
    EXPECT_NE(nullptr, factory()->getDefaultFileSystem());
    EXPECT_EQ(nullptr, factory()->getPackageXMLParser());
}

// countOpenFiles returns the number of descriptors this process has open.
int countOpenFiles() {
    // The total also takes in ".", ".." and the descriptor opendir itself holds. That surplus is
    // the same before and after a call, so compare two counts and do not read one as an exact
    // figure.
    int count = 0;
    if (DIR* fds = opendir("/proc/self/fd")) {
        while (readdir(fds) != nullptr)
            ++count;
        closedir(fds);
    }
    return count;
}

TEST(AcceptPackage, AnswersFromTheFirstFourBytes) {
    Sandbox box;
    const std::string zip = pyZip(box, "ok.zip", "z.writestr('a.txt', 'hello')");
    // PK\x03\x04 opens a ZIP local file header and is enough alone, so the four-byte lfh-only.zip
    // passes. PK\x05\x06 opens the end record of an empty archive (4 + 18 = 22 bytes) and answers
    // false. The split marker raises an error even with a local header right behind it, and three
    // bytes are too few to match.
    struct Case {
        const char* name;
        std::string bytes; // empty: the Python-made archive above
        int expected;      // 1 true, 0 false, else the error code
    } cases[] = {
        {"ok.zip", "", 1},
        {"text.txt", "just some text\n", 0},
        {"empty.bin", std::string(), 0},
        {"short.bin", std::string("PK\x03", 3), 0},
        {"split.zip", std::string("PK\x07\x08PK\x03\x04rest", 12), pkg::PkgErr_SplitZip},
        {"end-only.zip", std::string("PK\x05\x06", 4) + std::string(18, '\0'), 0},
        {"lfh-only.zip", std::string("PK\x03\x04", 4), 1},
    };
    for (const Case& c : cases) {
        const std::string path = box.path(c.name);
        // pyZip has already made ok.zip and its row has no bytes of its own, so writing it here
        // would replace the archive.
        if (std::string(c.name) != "ok.zip")
            writeFile(path, c.bytes);
        const int before = countOpenFiles();
        int result = -1;
        const int code = errorCode(
            [&] { result = factory()->acceptPackage(path, nullptr, nullptr, nullptr) ? 1 : 0; });
        // errorCode gives -1 when nothing was thrown, and only then does result hold the answer.
        // split.zip takes the throwing path, so the descriptor check below covers that path as
        // well.
        EXPECT_EQ(c.expected, code == -1 ? result : code) << c.name;
        EXPECT_EQ(before, countOpenFiles()) << c.name << " left a file open";
    }
}

// A device or FIFO is no package: the test answers false without reading a byte (a read could
// block or never end), and opening it is refused as no valid package.
TEST(AcceptPackage, ADeviceOrAFIFOIsNoPackage) {
    Sandbox box;
    const std::string fifo = box.path("fifo");
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    for (const std::string& path : {std::string("/dev/null"), std::string("/dev/zero"), fifo}) {
        SCOPED_TRACE(path);
        int result = -1;
        EXPECT_EQ(-1, errorCode([&] {
            result = factory()->acceptPackage(path, nullptr, nullptr, nullptr) ? 1 : 0;
        }));
        // result began as -1, so 0 shows that the call really returned false.
        EXPECT_EQ(0, result);
        EXPECT_EQ(pkg::PkgErr_NotValidPackage, errorCode([&] { openRead(path); }));
    }
}

TEST(AcceptPackage, LeavesTheFilePositionAfterTheSignature) {
    Sandbox box;
    const std::string zip = pyZip(box, "ok.zip", "z.writestr('a.txt', 'hello')");
    pkg::IPkgFileSystem<pkg::PkgAppContext>* fs = factory()->getDefaultFileSystem();
    auto file = fs->openFile(fs->getFSFileName(zip), std::ios_base::in);
    EXPECT_TRUE(factory()->acceptPackage(file, nullptr, nullptr));
    // The signature is four bytes long. A caller that goes on with the same handle has to seek if
    // it needs the start of the file.
    EXPECT_EQ(4, file->tell());
}

TEST(PackageState, GettersOfAnOpenPackage) {
    Sandbox box;
    const std::string zip = pyZip(box, "ok.zip", "z.writestr('a.txt', 'hello')");
    // Declared before the package so that it outlives it: the package hands back this very
    // pointer. Three different values make a mix-up between the policies show.
    TestPolicies policies(4, 2, 5); // 4 carries neither conformance bit
    pkg::PkgPackagePtr package = openRead(zip, &policies);
    EXPECT_EQ(zip, package->getName());
    EXPECT_TRUE(package->getFSFile());
    EXPECT_EQ(std::ios_base::in | std::ios_base::binary, package->getOpenMode(true));
    EXPECT_EQ(pkg::deflated, package->getDefaultCompressionMethod());
    package->setDefaultCompressionMethod(pkg::stored);
    EXPECT_EQ(pkg::stored, package->getDefaultCompressionMethod());
    // Changing the default compression method does not count as modifying the package.
    EXPECT_FALSE(package->isModified());
    EXPECT_EQ(&policies, package->getPolicies());
    EXPECT_EQ(4u, package->getPolicy(pkg::IPkgPolicies::kConformancePolicy));
    EXPECT_EQ(2u, package->getPolicy(pkg::IPkgPolicies::kDataDescriptorPolicy));
    EXPECT_EQ(5u, package->getPolicy(pkg::IPkgPolicies::kCRCPolicy));
}

TEST(PackageState, NoPoliciesAnswersZero) {
    Sandbox box;
    pkg::PkgPackagePtr package = openRead(pyZip(box, "ok.zip", "z.writestr('a', 'x')"));
    EXPECT_EQ(nullptr, package->getPolicies());
    EXPECT_EQ(0u, package->getPolicy(pkg::IPkgPolicies::kConformancePolicy));
}

TEST(PackageState, ClosedPackageRefusesEveryOperationButPolicies) {
    Sandbox box;
    pkg::PkgPackagePtr package = openRead(pyZip(box, "ok.zip", "z.writestr('a', 'x')"));
    package->close();
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"getOpenMode", [&] { package->getOpenMode(true); }},
        {"setDefaultCompressionMethod", [&] { package->setDefaultCompressionMethod(pkg::stored); }},
        {"getDefaultCompressionMethod", [&] { package->getDefaultCompressionMethod(); }},
        {"isModified", [&] { package->isModified(); }},
        {"getName", [&] { package->getName(); }},
        {"getFSFile", [&] { package->getFSFile(); }},
        {"getMIMEType", [&] { package->getMIMEType(); }},
        {"entryExists", [&] { package->entryExists("a"); }},
        {"getFile", [&] { package->getFile("a", false); }},
        {"getDirectory", [&] { package->getDirectory("d", false); }},
        {"getRootDirectory", [&] { package->getRootDirectory(); }},
        {"getProperty", [&] { package->getProperty(pkg::kPropComment); }},
        {"close", [&] { package->close(); }},
    };
    for (const auto& step : steps)
        EXPECT_EQ(pkg::PkgErr_IllegalState, errorCode(step.second)) << step.first;
    EXPECT_EQ(nullptr, package->getPolicies());
    // The conformance check reports its finding as a return value and does not throw, even on a
    // closed package. The archive holds no mimetype entry.
    EXPECT_EQ(pkg::PkgErr_MissingMimetype, package->checkConformance());
    EXPECT_EQ(0u, package->getPolicy(pkg::IPkgPolicies::kCRCPolicy));
}

TEST(PackageProperties, ArchiveCommentIsThePackageProperty) {
    Sandbox box;
    pkg::PkgPackagePtr package =
        openRead(pyZip(box, "c.zip", "z.comment = b'made by python'\nz.writestr('a', 'x')"));
    EXPECT_EQ("made by python", package->getProperty(pkg::kPropComment));
    // Without an XML parser generic names are unsupported; with one they still do not belong
    // to the package itself.
    EXPECT_EQ(pkg::PkgErr_UnsupportedOperation,
              errorCode([&] { package->getProperty(pkg::kPropDateTime); }));
    // The longest comment accepted is 65534 bytes, one less than the 16-bit length field of a ZIP
    // comment could express. Unlike the generic properties, the comment can be set here without
    // beginUpdate.
    EXPECT_EQ(pkg::PkgErr_BadArgument,
              errorCode([&] { package->setProperty(pkg::kPropComment, std::string(65535, 'c')); }));
    package->setProperty(pkg::kPropComment, std::string(65534, 'c'));
    EXPECT_EQ(std::string(65534, 'c'), package->getProperty(pkg::kPropComment));
}

} // namespace
