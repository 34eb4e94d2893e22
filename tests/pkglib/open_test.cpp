// Tests of opening and closing packages: the package test, the conformance rules of the
// "mimetype" entry under each policy, getMIMEType, new packages and what closing leaves behind.
#include "package_test_support.h"

#include "ZipPkgFile.h"

namespace {

using namespace pkgtest;

// The tests cast entries to this type to reach the staging file and the open streams, which they
// do not get through PkgFile.
typedef pkg::zip::ZipPkgFile<pkg::PkgAppContext> ZipFile;

// These are bits that a case may combine with |; 0 asks for neither policy.
const unsigned long kMaintain = pkg::IPkgPolicies::kConformanceMaintain;
const unsigned long kStrict = pkg::IPkgPolicies::kConformanceStrict;

// Fixture bodies for Python's zipfile; "m" is the usual MIME type with a line feed.
const char kStoredFirst[] = "z.writestr(zipfile.ZipInfo('mimetype'), 'application/x-test\\n')\n"
                            "z.writestr('a.txt', 'hello', zipfile.ZIP_DEFLATED)";
// Passing ZIP_DEFLATED compresses the entry, whereas a plain ZipInfo is stored by default. The
// doubled backslash leaves \n for Python to turn into the line feed.
const char kDeflated[] = "z.writestr('mimetype', 'application/x-test\\n', zipfile.ZIP_DEFLATED)\n"
                         "z.writestr('a.txt', 'hello')";
const char kNotFirst[] = "z.writestr('a.txt', 'hello')\n"
                         "z.writestr(zipfile.ZipInfo('mimetype'), 'application/x-test')";
const char kMissing[] = "z.writestr('a.txt', 'hello')\nz.writestr('d/b.txt', 'bye')";

// Without a policy a nonconforming package opens and reports its fault through checkConformance().
// Strict turns that same code into a failure to open, also when combined with maintain. Maintain
// alone still opens a package that has no mimetype.
TEST(OpenConformance, StatusAndRefusalsUnderEachPolicy) {
    Sandbox box;
    struct Case {
        const char* body;
        unsigned long policy;
        int openError;        // -1 when opening succeeds
        // Where opening is expected to fail, this and mimeType are only fillers and are not
        // compared.
        int status;           // checkConformance() after a successful open
        const char* mimeType; // getMIMEType() after a successful open
    } cases[] = {
        {kStoredFirst, 0, -1, pkg::PkgErr_None, "application/x-test"},
        {kStoredFirst, kStrict, -1, pkg::PkgErr_None, "application/x-test"},
        {kStoredFirst, kMaintain, -1, pkg::PkgErr_None, "application/x-test"},
        {kDeflated, 0, -1, pkg::PkgErr_InvalidMimetype, "application/x-test"},
        {kDeflated, kStrict, pkg::PkgErr_InvalidMimetype, 0, ""},
        {kNotFirst, 0, -1, pkg::PkgErr_InvalidMimetype, "application/x-test"},
        {kNotFirst, kStrict | kMaintain, pkg::PkgErr_InvalidMimetype, 0, ""},
        {kMissing, 0, -1, pkg::PkgErr_MissingMimetype, ""},
        {kMissing, kStrict, pkg::PkgErr_MissingMimetype, 0, ""},
        {kMissing, kMaintain, -1, pkg::PkgErr_MissingMimetype, ""},
    };
    // Several cases share a body, so the counter gives each one its own file.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.body) + " policy " + std::to_string(c.policy));
        const std::string zip = pyZip(box, "c" + std::to_string(n++) + ".zip", c.body);
        // Declared before the package so that it is destroyed after it, as openRead gets only its
        // address.
        TestPolicies policies(c.policy);
        pkg::PkgPackagePtr package;
        const int code = errorCode([&] { package = openRead(zip, &policies); });
        EXPECT_EQ(c.openError, code);
        if (code != -1)
            continue;
        EXPECT_EQ(c.status, package->checkConformance());
        EXPECT_EQ(c.mimeType, package->getMIMEType());
    }
}

TEST(OpenConformance, MaintainRepairsABadMimetypeInMemory) {
    Sandbox box;
    const std::string zip = pyZip(box, "bad.zip", kDeflated);
    const std::string before = readFile(zip);
    TestPolicies policies(kMaintain);
    pkg::PkgPackagePtr package = openRead(zip, &policies);
    EXPECT_EQ(pkg::PkgErr_None, package->checkConformance());
    EXPECT_EQ("application/x-test", package->getMIMEType());
    pkg::SPRefType<pkg::PkgFile> mimetype = package->getFile("mimetype", true);
    // The fixture's entry is deflated, so finding it stored shows that the repair replaced the
    // compression method and kept the content.
    EXPECT_EQ(pkg::stored, mimetype->getCompressionMethod());
    EXPECT_TRUE(package->isModified());
    package->close();
    EXPECT_EQ(before, readFile(zip)) << "a repair stays in memory until a commit";
}

TEST(OpenConformance, MaintainWithoutMimetypeOnlyLetsMimetypeBeMadeFirst) {
    Sandbox box;
    TestPolicies policies(kMaintain);
    pkg::PkgPackagePtr package = openRead(pyZip(box, "m.zip", kMissing), &policies);
    // Until a mimetype exists, even an entry that is in the package is refused.
    EXPECT_EQ(pkg::PkgErr_ConformanceViolation,
              errorCode([&] { package->getFile("a.txt", true); }));
    // Asking for mimetype with true is refused as well, since it does not exist yet. The call with
    // false below makes it, which restores conformance and lets a.txt be read again.
    EXPECT_EQ(pkg::PkgErr_ConformanceViolation,
              errorCode([&] { package->getFile("mimetype", true); }));
    package->getFile("mimetype", false);
    EXPECT_EQ(pkg::PkgErr_None, package->checkConformance());
    EXPECT_EQ("hello", content(package, "a.txt"));
}

TEST(OpenConformance, MaintainRefusesToRemoveMimetype) {
    Sandbox box;
    TestPolicies policies(kMaintain);
    pkg::PkgPackagePtr package = openRead(pyZip(box, "ok.zip", kStoredFirst), &policies);
    pkg::SPRefType<pkg::PkgFile> mimetype = package->getFile("mimetype", true);
    EXPECT_EQ(pkg::PkgErr_ConformanceViolation, errorCode([&] { mimetype->remove(); }));
    // The refusal must come before the entry is marked, otherwise a failed remove would still lose
    // it.
    EXPECT_FALSE(mimetype->isDeleted());
}

TEST(GetMIMEType, FirstWordOfTheEntry) {
    Sandbox box;
    struct Case {
        const char* content;
        const char* expected;
    } cases[] = {
        {"application/x-test\\n", "application/x-test"},
        {"  \\t application/x-test  trailing words", "application/x-test"},
        {"", ""},
        {"\\n\\n", ""},
        {"application/vnd.orvex.vumo", "application/vnd.orvex.vumo"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The content is pasted between single quotes in Python source, so a case must not contain
        // a single quote, and its escapes are resolved by Python.
        const std::string zip =
            pyZip(box, "g" + std::to_string(n++) + ".zip",
                  std::string("z.writestr(zipfile.ZipInfo('mimetype'), '") + c.content + "')");
        EXPECT_EQ(c.expected, openRead(zip)->getMIMEType()) << c.content;
    }
}

TEST(GetMIMEType, AHugeWordIsNotReadWhole) {
    Sandbox box;
    const std::string zip =
        pyZip(box, "huge.zip", "z.writestr('mimetype', 'a' * 1000000, zipfile.ZIP_DEFLATED)");
    const std::string word = openRead(zip)->getMIMEType();
    // The word is cut at 4096 characters without an error, though the entry holds a million.
    EXPECT_EQ(4096u, word.size());
    EXPECT_EQ(std::string::npos, word.find_first_not_of('a'));
}

TEST(OpenFailures, NotAPackage) {
    Sandbox box;
    struct Case {
        const char* name;
        std::string bytes;
        int code;
    } cases[] = {
        {"split.zip", std::string("PK\x07\x08PK\x03\x04", 8) + std::string(40, '\0'),
         pkg::PkgErr_SplitZip},
        {"text.txt", "this is not a package at all\n", pkg::PkgErr_NotValidPackage},
        {"empty.zip", "", pkg::PkgErr_NotValidPackage},
        {"three.zip", "PK\x03", pkg::PkgErr_NotValidPackage},
        {"no-end.zip", std::string("PK\x03\x04", 4) + std::string(200, 'x'), pkg::PkgErr_FindECD},
        // Too short for an end record: the seek 22 bytes before the end fails in the system.
        {"fourteen.zip", std::string("PK\x03\x04", 4) + std::string(10, 'x'), pkg::PkgErr_Unknown},
    };
    for (const Case& c : cases) {
        const std::string path = box.path(c.name);
        writeFile(path, c.bytes);
        EXPECT_EQ(c.code, errorCode([&] { openRead(path); })) << c.name;
    }
    // A file that cannot be opened gives the same code as the failed seek of fourteen.zip, so the
    // code alone does not tell the two apart.
    EXPECT_EQ(pkg::PkgErr_Unknown, errorCode([&] { openRead(box.path("missing.zip")); }));
}

TEST(OpenNew, OutAndTruncMakesAnEmptyOpenPackageWithoutReading) {
    Sandbox box;
    const std::string path = box.path("new.zip");
    // Reading these bytes would fail as it does for text.txt, so a successful open shows that they
    // were ignored.
    writeFile(path, "garbage that is not a package");
    pkg::PkgPackagePtr package = factory()->openPackage(
        path, std::ios_base::out | std::ios_base::trunc, nullptr, nullptr, nullptr);
    EXPECT_EQ(pkg::PkgErr_None, package->checkConformance());
    EXPECT_EQ("", package->getMIMEType());
    EXPECT_TRUE(names(package, pkg::SPRefType<pkg::PkgDirectory>()).empty());
    EXPECT_EQ("/", package->getRootDirectory()->getName());
    EXPECT_EQ(pkg::PkgEntry_None, package->entryExists("anything"));
    package->close();
    // Truncation removed the old bytes, and closing without a commit writes nothing, not even an
    // end record.
    EXPECT_EQ("", readFile(path));
}

TEST(OpenAroundFile, UsesTheFilesNameAndMode) {
    Sandbox box;
    const std::string zip = pyZip(box, "ok.zip", kStoredFirst);
    pkg::IPkgFileSystem<pkg::PkgAppContext>* fs = factory()->getDefaultFileSystem();
    // The caller opens the file itself, and openPackage is given neither path nor mode, so both
    // values checked below must come from this object.
    auto file = fs->openFile(fs->getFSFileName(zip), std::ios_base::in);
    pkg::PkgPackagePtr package = factory()->openPackage(file, nullptr, nullptr);
    EXPECT_EQ(zip, package->getName());
    EXPECT_EQ(std::ios_base::in, package->getOpenMode(true));
    EXPECT_EQ(file, package->getFSFile());
    EXPECT_EQ("hello", content(package, "a.txt"));
}

TEST(Close, DeletesStagingFilesAndClosesStreams) {
    Sandbox box;
    const std::string zip =
        pyZip(box, "d.zip", "z.writestr('big.txt', 'abcdefgh' * 5000, zipfile.ZIP_DEFLATED)");
    const std::string before = readFile(zip);
    pkg::PkgPackagePtr package = openRead(zip);
    pkg::SPRefType<pkg::PkgFile> file = package->getFile("big.txt", true);
    pkg::PkgStreamPtr stream = file->open(std::ios_base::in, false);
    stream->seekg(100); // a deflated stream stages the entry to seek inside it
    // The raw pointer stays valid after the package is closed, because file still holds the entry.
    ZipFile* zipFile = dynamic_cast<ZipFile*>(file.get());
    ASSERT_TRUE(zipFile->usingTempFile());
    // The name is copied now, because after closing the entry no longer has a staging file to ask.
    const std::string staging = zipFile->getTempFile().fName->getName();
    EXPECT_TRUE(fs::exists(staging));

    package->close();
    EXPECT_FALSE(fs::exists(staging));
    EXPECT_FALSE(zipFile->usingTempFile());
    // The stream was left open on purpose, so closing the package has to close it and take it off
    // the entry's list.
    EXPECT_TRUE(zipFile->getOpenStreams().empty());
    EXPECT_EQ(before, readFile(zip));
    EXPECT_EQ(pkg::PkgErr_IllegalState, errorCode([&] { package->close(); }));
    package->closeWithoutSave(); // closing again without the check is harmless
}

TEST(Close, DestroyingAPackageDeletesStagingFilesOfEntriesStillHeld) {
    Sandbox box;
    const std::string zip =
        pyZip(box, "d.zip", "z.writestr('big.txt', 'xyz' * 9000, zipfile.ZIP_DEFLATED)");
    std::string staging;
    // Declared outside the block so that the entry outlives the package pointer.
    pkg::SPRefType<pkg::PkgFile> held;
    {
        pkg::PkgPackagePtr package = openRead(zip);
        held = package->getFile("big.txt", true);
        pkg::PkgStreamPtr stream = held->open(std::ios_base::in, false);
        stream->seekg(100);
        char c = 0;
        stream->get(c);
        // The content repeats xyz, and 100 modulo 3 is 1, so offset 100 holds a y. This proves
        // that the seek reached the right place in the unpacked data.
        EXPECT_EQ('y', c);
        stream->close();
        staging = dynamic_cast<ZipFile*>(held.get())->getTempFile().fName->getName();
        EXPECT_TRUE(fs::exists(staging));
    }
    // Neither close() nor closeWithoutSave() was called on the package, so the deletion has to
    // come from its destruction, even though held still refers to the entry.
    EXPECT_FALSE(fs::exists(staging));
}

} // namespace
