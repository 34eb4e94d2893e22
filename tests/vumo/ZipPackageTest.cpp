/*
 * Tests of ZipPackage against packages built on the spot by the Python fixture script. Each test
 * writes its package into a scratch folder, extracts into "target" beside it, and compares the
 * resulting tree and bytes with what went in. Damaged, oversized, misnamed and unreadable packages
 * are covered as well as good ones, with the listing showing that a failure leaves no partial file
 * behind.
 */
#include "ZipPackage.h"
#include "TempFolderUtility.h"
#include "VumoTestSupport.h"

#include <boost/filesystem.hpp>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace fs = boost::filesystem;
using vumotest::Fixture;
using vumotest::ListTree;
using vumotest::ReadFile;

namespace {

// Gives each test an empty target folder inside its own scratch folder. The target is one level
// down so that an entry escaping through ".." would still land where a test can list it.
class ZipPackageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT in SetUp makes gtest skip the test body, so no test runs without its
        // scratch folder.
        ASSERT_TRUE(fScratch.Made());
        fTarget = fScratch.Path() / "target";
        fs::create_directory(fTarget);
    }

    // Package writes a fixture package from zipfixture.py items.
    std::string Package(const std::vector<std::string>& items) {
        return Fixture(fScratch.Path() / "fixture.zip", items);
    }

    TempFolder fScratch{"OrvexVumosTest"};
    fs::path fTarget;
};

TEST_F(ZipPackageTest, ExtractsEveryEntryWithItsFolders) {
    ZipPackage package(
        Package({"mimetype=stored:application/x-test", "META-INF/container.xml=<container/>",
                 "images/", "art/a.png=png", "empty.txt=", "stored.txt=stored:plain"}));
    ASSERT_TRUE(package.IsValid());
    EXPECT_TRUE(package.ExtractToDirectory(fTarget));
    // "art/" has no entry of its own and must come from art/a.png, while "images/" exists only as
    // a folder entry. The sort is by byte value, which puts "META-INF/" before "art/".
    EXPECT_EQ(ListTree(fTarget),
              (std::vector<std::string>{"META-INF/", "META-INF/container.xml", "art/", "art/a.png",
                                        "empty.txt", "images/", "mimetype", "stored.txt"}));
    EXPECT_EQ(ReadFile(fTarget / "META-INF/container.xml"), "<container/>");
    EXPECT_EQ(ReadFile(fTarget / "mimetype"), "application/x-test");
    EXPECT_EQ(ReadFile(fTarget / "stored.txt"), "plain");
    EXPECT_EQ(fs::file_size(fTarget / "empty.txt"), 0u);
    EXPECT_TRUE(package.IsValid());
}

TEST_F(ZipPackageTest, ProgressCountsEveryEntry) {
    ZipPackage package(Package({"mimetype=stored:x", "a/", "a/b.txt=b", "../skipped=x"}));
    std::vector<std::size_t> seen;
    EXPECT_TRUE(package.ExtractToDirectory(fTarget, [&](std::size_t n) { seen.push_back(n); }));
    // Four items give four calls: the folder entry and the "../skipped" entry, which is not
    // written, count too.
    EXPECT_EQ(seen, (std::vector<std::size_t>{1, 2, 3, 4}));
}

TEST_F(ZipPackageTest, ContentCrossingCopyBlocksArrivesWhole) {
    // Sizes around the copy block, deflated and stored, of varied bytes so that a lost or
    // repeated block changes the CRC.
    for (std::size_t size : {32767u, 32768u, 32769u, 3u * 32768u + 5u}) {
        std::string text;
        // The i / 31 term shifts the 26-letter cycle every 31 bytes. The last size, 98309, is
        // three whole blocks and 5 bytes over.
        for (std::size_t i = 0; i < size; ++i)
            text += static_cast<char>('a' + (i * 7 + i / 31) % 26);
        fs::path source = fScratch.Path() / "source.bin";
        vumotest::WriteFile(source, text);
        // The stored text travels as one command-line argument, which Linux commonly limits to 128
        // KiB, so much larger sizes would need the "@" form.
        ZipPackage package(Package({"d.bin=@" + source.string(), "s.bin=stored:" + text}));
        // Clearing the target keeps files of the previous size from passing for new ones, and
        // makes extraction create the folder itself.
        fs::remove_all(fTarget);
        ASSERT_TRUE(package.ExtractToDirectory(fTarget)) << size;
        EXPECT_EQ(ReadFile(fTarget / "d.bin"), text) << size;
        EXPECT_EQ(ReadFile(fTarget / "s.bin"), text) << size;
    }
}

TEST_F(ZipPackageTest, NamesNeverLeaveTheFolder) {
    ZipPackage package(Package({"../x=evil", "a/../../y=evil", "a/..=evil", "../up/", "ok/..b=fine",
                                "inside.txt=fine", "/rooted.txt=fine"}));
    ASSERT_TRUE(package.IsValid());
    EXPECT_TRUE(package.ExtractToDirectory(fTarget));
    // The whole scratch folder is listed, not just the target, so an "x" or "y" written one level
    // up would show. "..b" is an ordinary name and stays; "/rooted.txt" lands below the target.
    EXPECT_EQ(ListTree(fScratch.Path()),
              (std::vector<std::string>{"fixture.zip", "target/", "target/inside.txt", "target/ok/",
                                        "target/ok/..b", "target/rooted.txt"}));
}

TEST_F(ZipPackageTest, WhatIsNotAPackageWritesNothing) {
    vumotest::WriteFile(fScratch.Path() / "text.txt", "just some text\n");
    const fs::path split = fScratch.Path() / "split.zip";
    vumotest::Fixture(split, {"--split", "a=b"});
    for (const fs::path& file :
         {fScratch.Path() / "text.txt", fScratch.Path() / "missing.zip", split}) {
        ZipPackage package(file.string());
        EXPECT_FALSE(package.IsValid()) << file;
        EXPECT_FALSE(package.ExtractToDirectory(fTarget)) << file;
        fs::path dir = fTarget;
        // "a" is the name of the entry put into split.zip, so there the refusal is not for want of
        // a matching name.
        EXPECT_FALSE(package.ExtractFileToLocation("a", dir)) << file;
        EXPECT_TRUE(ListTree(fTarget).empty()) << file;
    }
}

TEST_F(ZipPackageTest, ExtractsOneFileByName) {
    ZipPackage package(Package({"mimetype=stored:x", "META-INF/container.xml=<container/>"}));
    fs::path dir = fTarget;
    EXPECT_FALSE(package.ExtractFileToLocation("META-INF/missing.xml", dir));
    EXPECT_FALSE(package.ExtractFileToLocation("META-INF/", dir));
    // A failed lookup must not leave even the parent folder META-INF behind.
    EXPECT_TRUE(ListTree(fTarget).empty());
    EXPECT_TRUE(package.ExtractFileToLocation("META-INF/container.xml", dir));
    EXPECT_EQ(ListTree(fTarget), (std::vector<std::string>{"META-INF/", "META-INF/container.xml"}));
}

TEST_F(ZipPackageTest, ExtractsOneFileWithinTheLimitsGiven) {
    ZipPackage package(Package({"small.xml=<c/>", "big.xml=zeros:200000"}));
    pkg::PkgExtractLimits limits;
    // 65536 bytes is below the 200000 of big.xml and far above the 4 of small.xml. Exceeding the
    // limit must not spoil the package for the next call.
    limits.fMaxTotalBytes = 1 << 16;
    fs::path dir = fTarget;
    EXPECT_FALSE(package.ExtractFileToLocation("big.xml", dir, limits));
    EXPECT_TRUE(ListTree(fTarget).empty());
    EXPECT_TRUE(package.ExtractFileToLocation("small.xml", dir, limits));
    EXPECT_EQ(ListTree(fTarget), (std::vector<std::string>{"small.xml"}));
}

TEST_F(ZipPackageTest, CrcMismatchFailsAndLeavesNoFile) {
    const std::string path =
        Package({"--bad-crc", "bad.txt", "good.txt=fine", "bad.txt=damaged", "after.txt=never"});
    {
        ZipPackage package(path);
        ASSERT_TRUE(package.IsValid());
        EXPECT_FALSE(package.ExtractToDirectory(fTarget));
        EXPECT_FALSE(package.IsValid());
        // good.txt comes before the damaged entry and is kept; after.txt comes later and is not
        // reached.
        EXPECT_EQ(ListTree(fTarget), (std::vector<std::string>{"good.txt"}));
    }
    fs::remove_all(fTarget);
    // A fresh object is needed because the failed extraction left the first one invalid.
    ZipPackage package(path);
    fs::path dir = fTarget;
    EXPECT_FALSE(package.ExtractFileToLocation("bad.txt", dir));
    EXPECT_FALSE(fs::exists(fTarget / "bad.txt"));
}

TEST_F(ZipPackageTest, DamagedDataFailsAndLeavesNoFile) {
    std::string text(100000, 'v');
    ZipPackage package(Package({"--bad-data", "bad.txt", "good.txt=fine", "bad.txt=" + text}));
    ASSERT_TRUE(package.IsValid());
    EXPECT_FALSE(package.ExtractToDirectory(fTarget));
    EXPECT_EQ(ListTree(fTarget), (std::vector<std::string>{"good.txt"}));
}

TEST_F(ZipPackageTest, FailedWriteRemovesThePartialFile) {
    // The fixture is built before the limit is set, since the script's process would inherit it.
    ZipPackage package(Package({"small.txt=fits", "big.bin=zeros:200000"}));
    ASSERT_TRUE(package.IsValid());

    // A file-size limit makes the write of big.bin fail part way, as a full disk would.
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // SIGXFSZ ends the process by default; when it is ignored, the write fails with EFBIG instead.
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    // Only the soft limit is lowered, so the saved value can be put back without privileges.
    limited.rlim_cur = 65536;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool extracted = package.ExtractToDirectory(fTarget);
    // The limit and handler are restored before the result is checked, so they do not affect
    // gtest's own output or later tests.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_FALSE(extracted);
    EXPECT_EQ(ListTree(fTarget), (std::vector<std::string>{"small.txt"}));
}

} // namespace
