// The conveniences over the package interfaces: range-for over entries, whole-entry reads and
// writes, decoded header properties, and failures that name the package and the entry.
#include "package_test_support.h"

#include <pkglib/PkgCRC32.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <ctime>

namespace {

using namespace pkgtest;
using pkg::PkgContextException;

std::vector<std::string> rangeNames(const pkg::EntryRange& range) {
    std::vector<std::string> out;
    for (const pkg::PkgEntryPtr& entry : range)
        out.push_back(entry->getName());
    return out;
}

// The ranges walk exactly what the package's own iterator walks, for the whole package, the
// root and a directory that has no record of its own.
TEST(EntryRangeTest, WalksWhatTheIteratorWalks) {
    Sandbox box;
    const std::string zip = pyZip(box, "tree.zip",
                                  "z.writestr('a/b/c.txt', 'c')\nz.writestr('top.txt', 't')\n"
                                  "z.writestr('a/x', 'x')\nz.writestr('d/', '')");
    pkg::PkgPackagePtr package = pkg::openPackage(zip);
    EXPECT_EQ(rangeNames(pkg::entries(*package)),
              (std::vector<std::string>{"a/b/c.txt", "top.txt", "a/x", "d/"}));
    EXPECT_EQ(rangeNames(pkg::children(package->getRootDirectory())),
              (std::vector<std::string>{"a/", "top.txt", "d/"}));
    const pkg::PkgDirectoryPtr a = package->getDirectory("a", false);
    EXPECT_EQ(rangeNames(pkg::children(a)), names(package, a));
    EXPECT_EQ(rangeNames(pkg::children(a)), (std::vector<std::string>{"a/b/", "a/x"}));
    // Each begin() is a walk of its own.
    const pkg::EntryRange all = pkg::entries(*package);
    EXPECT_EQ(rangeNames(all), rangeNames(all));
    package->close();
}

// The read path's CRC-32 is zlib's, whole and continued over pieces of any size.
TEST(PkgCRC32Test, GivesZlibsValuesWholeAndInPieces) {
    std::string bytes(100000, '\0');
    std::uint32_t seed = 7;
    for (char& c : bytes) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    for (const std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(63), bytes.size()}) {
        const std::uint32_t zlib = static_cast<std::uint32_t>(
            ::crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(size)));
        EXPECT_EQ(pkg::updateCRC32(0, bytes.data(), size), zlib) << size;
        std::uint32_t pieces = 0;
        for (std::size_t at = 0; at < size; at += 997)
            pieces =
                pkg::updateCRC32(pieces, bytes.data() + at, std::min<std::size_t>(997, size - at));
        EXPECT_EQ(pieces, zlib) << size;
    }
}

TEST(EntryContentTest, ReadsWholeEntriesAndChecksTheirCRC) {
    Sandbox box;
    const std::string zip =
        pyZip(box, "c.zip",
              "z.writestr('stored.bin', bytes(range(256)) * 3)\n"
              "z.writestr('deflated.txt', 'text ' * 5000, zipfile.ZIP_DEFLATED)\n"
              "z.writestr('empty', '')");
    pkg::PkgPackagePtr package = pkg::openPackage(zip);
    for (const char* name : {"stored.bin", "deflated.txt", "empty"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(pkg::readEntry(*package, name), content(package, name));
        const std::vector<unsigned char> bytes = pkg::readEntryBytes(*package, name);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), content(package, name));
    }
    package->close();

    // A wrong CRC in the central record of stored.bin: the bytes read, but do not match.
    std::string bytes = readFile(zip);
    const std::size_t central = bytes.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    bytes[central + 16] = static_cast<char>(bytes[central + 16] ^ 0x5A);
    const std::string damaged = box.path("damaged.zip");
    writeFile(damaged, bytes);
    package = pkg::openPackage(damaged);
    try {
        pkg::readEntry(*package, "stored.bin");
        FAIL() << "a CRC mismatch was not noticed";
    } catch (const PkgContextException& e) {
        EXPECT_EQ(e.getErrorCode(), pkg::PkgErr_Decompress);
        EXPECT_EQ(e.packagePath(), damaged);
        EXPECT_EQ(e.entryName(), "stored.bin");
        EXPECT_NE(std::string(e.what()).find("CRC-32"), std::string::npos) << e.what();
        EXPECT_EQ(std::string(e.what()), damaged + ": stored.bin: " + e.message())
            << "the package and the entry are named once";
    }
    EXPECT_EQ(pkg::readEntry(*package, "deflated.txt"), content(package, "deflated.txt"));
    package->close();
}

// Failures carry the package, the entry and the library's message; what() puts them together.
TEST(PkgContextExceptionTest, FailuresNameThePackageAndTheEntry) {
    Sandbox box;
    const std::string zip = pyZip(box, "e.zip", "z.writestr('a.txt', 'a')\nz.writestr('d/', '')");
    pkg::PkgPackagePtr package = pkg::openPackage(zip);
    struct Case {
        std::function<void()> step;
        pkg::PkgLib_Package_Error code;
        std::string packagePath, entryName, what;
    } cases[] = {
        {[&] { pkg::readEntry(*package, "missing.txt"); }, pkg::PkgErr_EntryNotFound, zip,
         "missing.txt", zip + ": missing.txt: Package Entry not found"},
        {[&] { pkg::readEntry(*package, "d/"); }, pkg::PkgErr_BadArgument, zip, "d/",
         zip + ": d/: Client Error Bad Argument"},
        {[&] { pkg::openPackage(box.path("none.zip")); }, pkg::PkgErr_Unknown, box.path("none.zip"),
         "", box.path("none.zip") + ": No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.step();
            ADD_FAILURE() << "no failure";
        } catch (const pkg::PkgException& caught) { // the handler every caller already has
            const auto* e = dynamic_cast<const PkgContextException*>(&caught);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->getErrorCode(), c.code);
            EXPECT_EQ(e->packagePath(), c.packagePath);
            EXPECT_EQ(e->entryName(), c.entryName);
            EXPECT_EQ(std::string(e->what()).substr(0, c.what.size()), c.what);
        }
    }
    try {
        pkg::readEntry(*package, "missing.txt");
    } catch (const PkgContextException& e) {
        EXPECT_EQ(e.message(), "PKGLIB SAMPLE ERROR MESSAGE: Package Entry not found");
    }
    package->close();
}

// An entry written outside an update is read back at once and saved with saveAs; the original
// stays as it was and the copy is read by Info-ZIP and Python alike.
TEST(EntryContentTest, WritesAnEntryAndSavesACopy) {
    Sandbox box;
    const std::string zip = pyZip(box, "w.zip", "z.writestr('a.txt', 'alpha')");
    const std::string original = readFile(zip);
    const std::string copy = box.path("copy.zip");
    pkg::PkgPackagePtr package = pkg::openPackage(zip);
    pkg::writeEntry(*package, "new/b.txt", std::string(70000, 'b'));
    pkg::writeEntry(*package, "a.txt", "replaced", 8);
    EXPECT_EQ(pkg::readEntry(*package, "a.txt"), "replaced");
    pkg::saveAs(*package, copy);
    package->close();
    EXPECT_EQ(readFile(zip), original);
    EXPECT_EQ(run("unzip -tq " + copy + " >/dev/null"), 0);
    runPython(box, "import zipfile\nz = zipfile.ZipFile('copy.zip')\n"
                   "assert z.read('a.txt') == b'replaced'\n"
                   "assert z.read('new/b.txt') == b'b' * 70000\n");
    try {
        pkg::saveAs(*pkg::openPackage(copy), box.path("no/such/folder/x.zip"));
        FAIL() << "saved into a missing folder";
    } catch (const PkgContextException& e) {
        EXPECT_EQ(e.packagePath(), box.path("no/such/folder/x.zip"));
    }
}

// UTC runs the test in UTC so that a DOS time has one calendar time.
struct UTC {
    UTC() : fOld(std::getenv("TZ") ? std::getenv("TZ") : "") {
        setenv("TZ", "UTC0", 1);
        tzset();
    }
    ~UTC() {
        fOld.empty() ? unsetenv("TZ") : setenv("TZ", fOld.c_str(), 1);
        tzset();
    }
    std::string fOld;
};

TEST(EntryPropertiesTest, DecodesTheDOSTimeAndTheMacTypeAndCreator) {
    UTC utc;
    Sandbox box;
    const std::string zip =
        pyZip(box, "t.zip",
              "z.writestr(zipfile.ZipInfo('late.txt', (2011, 12, 31, 23, 58, 0)), 'x')\n"
              "z.writestr(zipfile.ZipInfo('odd.txt', (1999, 1, 2, 3, 4, 6)), 'y')");
    pkg::PkgPackagePtr package = pkg::openPackage(zip);
    const std::pair<const char*, std::time_t> times[] = {{"late.txt", 1325375880},
                                                         {"odd.txt", 915246246}};
    for (const auto& t : times) {
        SCOPED_TRACE(t.first);
        pkg::PkgFilePtr file = package->getFile(t.first, true);
        EXPECT_EQ(pkg::getModificationTime(*file), t.second);
        std::tm stored;
        ASSERT_TRUE(pkg::getDOSDateTime(*file, stored));
        std::tm expected;
        gmtime_r(&t.second, &expected);
        EXPECT_EQ(stored.tm_year, expected.tm_year);
        EXPECT_EQ(stored.tm_mon, expected.tm_mon);
        EXPECT_EQ(stored.tm_mday, expected.tm_mday);
        EXPECT_EQ(stored.tm_hour * 3600 + stored.tm_min * 60 + stored.tm_sec,
                  expected.tm_hour * 3600 + expected.tm_min * 60 + expected.tm_sec);
    }
    // An entry not in the archive has no date; text that is not hexadecimal is none either.
    pkg::PkgFilePtr fresh = package->getFile("fresh.txt", false);
    EXPECT_EQ(pkg::getModificationTime(*fresh), static_cast<std::time_t>(-1));
    fresh->setProperty(pkg::kPropDOSDate, "zz12");
    fresh->setProperty(pkg::kPropDOSTime, "0000");
    EXPECT_EQ(pkg::getModificationTime(*fresh), static_cast<std::time_t>(-1));
    // Setting a time stores what reads back, in DOS's two-second steps and from 1980 on.
    const std::pair<std::time_t, std::time_t> stamps[] = {
        {1325375880, 1325375880}, {915246245, 915246246}, {0, 315532800}};
    for (const auto& s : stamps) {
        pkg::setModificationTime(*fresh, s.first);
        EXPECT_EQ(pkg::getModificationTime(*fresh), s.second) << s.first;
    }

    EXPECT_EQ(pkg::getMacTypeCreator(*fresh), "");
    fresh->setProperty(pkg::kPropMacTypeCreator, "5445585474747874");
    EXPECT_EQ(pkg::getMacTypeCreator(*fresh), "TEXTttxt");
    fresh->setProperty(pkg::kPropMacTypeCreator, "54455854");
    EXPECT_EQ(pkg::getMacTypeCreator(*fresh), "");
    package->close();
}

} // namespace
