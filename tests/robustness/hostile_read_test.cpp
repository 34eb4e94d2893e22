// Archives built to mislead a reader, opened and read in full through the package library:
// central records sharing one local record, sizes and counts that lie, names that climb out of
// the package, extra fields that overrun their record, truncated and damaged archives. Whatever
// the archive says, the library may only throw its own exceptions, never deliver more than an
// entry's recorded size, hand out only canonical names, and leave no staging file behind.
#include "HostileReader.h"
#include "RobustnessEnvironment.h"
#include "ZipBuilder.h"

#include <functional>

namespace robust {
namespace {

using ziptest::deflated;
using ziptest::endRecord;
using ziptest::Member;
using ziptest::stored;
using ziptest::ZipBuilder;

// expectSound checks the promises that hold for any input.
void expectSound(const Outcome& outcome, const std::string& what) {
    EXPECT_TRUE(outcome.faults.empty()) << what << ": " << joined(outcome.faults);
    EXPECT_TRUE(filesIn(stagingFolder()).empty())
        << what << ": staging files left: " << joined(filesIn(stagingFolder()));
}

Outcome attackBytes(const Sandbox& box, const std::string& bytes, const std::string& what) {
    std::string path = box.path("hostile.zip");
    writeFile(path, bytes);
    Outcome outcome = attack(path);
    expectSound(outcome, what);
    return outcome;
}

// goodArchive is a small, valid package: a stored mimetype, a folder, two deflated files.
std::string goodArchive() {
    ZipBuilder zip;
    zip.add(stored("mimetype", "application/vnd.orvex.vumo"));
    zip.add(stored("META-INF/", ""));
    zip.add(deflated("META-INF/container.xml", "<container version=\"1\"/>\n"));
    zip.add(deflated("artwork.kvx", std::string(3000, 'k') + "end"));
    return zip.finish();
}

TEST(Hostile, TheGoodArchiveReadsCleanly) {
    Sandbox box;
    Outcome outcome = attackBytes(box, goodArchive(), "good");
    EXPECT_TRUE(outcome.opened);
    EXPECT_EQ(outcome.entryErrors, 0);
    EXPECT_EQ(outcome.names.size(), 4u) << joined(outcome.names);
}

TEST(Hostile, CentralRecordsSharingOneLocalRecordCostOnlyTheirRecordedSizes) {
    // One megabyte of zeros deflates to about a kilobyte; a hundred central records point at
    // it, as an overlapping-file bomb does. Each entry may deliver its recorded size at most.
    Sandbox box;
    Member bomb = deflated("bomb/0", std::string(1 << 20, '\0'));
    ZipBuilder zip;
    std::uint32_t offset = zip.addLocal(bomb);
    for (int i = 0; i < 100; ++i) {
        Member alias = bomb;
        alias.name = "bomb/" + std::to_string(i);
        zip.addCentral(alias, offset);
    }
    Outcome outcome = attackBytes(box, zip.finish(), "shared local record");
    EXPECT_LE(outcome.delivered, std::int64_t(100) << 20);
    // The library does not notice the sharing (the local name differs from 99 of the central
    // names): every entry reads as the megabyte its records promise.
    EXPECT_TRUE(outcome.opened);
    EXPECT_EQ(outcome.entryErrors, 0);
    EXPECT_EQ(outcome.names.size(), 100u);
}

// A lying member: what it stores, and what its records claim.
struct Lie {
    const char* what;
    std::function<Member()> member;
};

const Lie kLies[] = {
    {"uncompressed size smaller than the data",
     [] {
         Member m = deflated("small.txt", std::string(1 << 20, 'a'));
         m.size = 1000;
         return m;
     }},
    {"uncompressed size near 4 GiB over a few bytes",
     [] {
         Member m = deflated("huge.txt", "tiny");
         m.size = 0xFFFFFFF0u;
         return m;
     }},
    {"compressed size beyond the end of the file",
     [] {
         Member m = deflated("past.txt", std::string(5000, 'p'));
         m.compressedSize = 0x7FFFFFFFu;
         return m;
     }},
    {"stored sizes that disagree",
     [] {
         Member m = stored("stored.txt", "0123456789");
         m.size = 1 << 20;
         return m;
     }},
    {"a wrong CRC",
     [] {
         Member m = deflated("crc.txt", "checked");
         m.crc ^= 0xFFFF;
         return m;
     }},
    {"deflated data that is not deflate",
     [] {
         Member m = stored("junk.txt", std::string(512, '\xFF'));
         m.method = 8;
         m.size = 4096;
         return m;
     }},
    {"an unknown method",
     [] {
         Member m = stored("lzma.txt", "abc");
         m.method = 14;
         return m;
     }},
};

class LyingSizes : public ::testing::TestWithParam<Lie> {};

TEST_P(LyingSizes, ReadingStopsAtTheRecordedSizeOrThrows) {
    Sandbox box;
    ZipBuilder zip;
    zip.add(stored("mimetype", "application/vnd.orvex.vumo"));
    zip.add(GetParam().member());
    zip.add(stored("after.txt", "still here"));
    Outcome outcome = attackBytes(box, zip.finish(), GetParam().what);
    EXPECT_TRUE(outcome.opened) << GetParam().what << ": open failed " << outcome.openError;
    EXPECT_LE(outcome.delivered, std::int64_t(1) << 21);
}

INSTANTIATE_TEST_SUITE_P(Kinds, LyingSizes, ::testing::ValuesIn(kLies));

TEST(Hostile, LocalHeaderSizesThatDisagreeWithTheCentralRecordAreNoticed) {
    Sandbox box;
    ZipBuilder zip;
    Member local = deflated("two-faced.txt", std::string(2000, 't'));
    Member central = local;
    local.size = 10;
    local.compressedSize = 3;
    zip.addCentral(central, zip.addLocal(local));
    Outcome outcome = attackBytes(box, zip.finish(), "two-faced");
    EXPECT_TRUE(!outcome.opened || outcome.entryErrors == 1 || outcome.delivered == 2000);
}

TEST(Hostile, ACentralDirectoryCountThatLiesIsSafe) {
    Sandbox box;
    for (long count : {0L, 1L, 2L, 5L, 1000L, 0xFFFFL}) {
        ZipBuilder zip;
        zip.add(stored("one.txt", "1"));
        zip.add(stored("two.txt", "22"));
        zip.add(stored("three.txt", "333"));
        Outcome outcome = attackBytes(box, zip.finish(count), "count " + std::to_string(count));
        EXPECT_LE(outcome.names.size(), 3u) << "count " << count << ": " << joined(outcome.names);
    }
}

TEST(Hostile, NamesThatClimbOutOfThePackageArePassedOnVerbatimForTheClientToJudge) {
    // The flat walk hands out each record's name as stored, so a client that joins names to a
    // folder must refuse ".." segments and absolute names itself (the plug-in does). "\\" is an
    // ordinary character in a ZIP name.
    Sandbox box;
    const std::vector<std::string> names = {
        "../evil.txt", "a/../../evil.txt",   "/etc/evil.txt",     "//abs/evil.txt",
        "./dot.txt",   "a//b.txt",           "a\\..\\..\\bs.txt", "..",
        "../",         "a/b/../../../up.txt"};
    ZipBuilder zip;
    for (const std::string& name : names)
        zip.add(stored(name, name));
    Outcome outcome = attackBytes(box, zip.finish(), "climbing names");
    EXPECT_EQ(outcome.names, names);
    EXPECT_EQ(outcome.entryErrors, 0);
}

// Extra fields whose length fields promise more than the record holds.
const std::pair<const char*, std::string> kExtras[] = {
    {"a block longer than the field", std::string("\x55\x54\xFF\x00\x01\x02\x03\x04", 8)},
    {"a lone header", std::string("\x01\x00", 2)},
    {"a ZIP64 block with no room for the sizes", std::string("\x01\x00\x00\x00", 4)},
    {"a ZIP64 block longer than the field", std::string("\x01\x00\x18\x00\x01\x02", 6)},
    {"three bytes", std::string("\x01\x00\x08", 3)},
};

TEST(Hostile, ExtraFieldsThatOverrunTheirRecordAreSafe) {
    Sandbox box;
    for (const auto& [what, extra] : kExtras) {
        for (bool central : {true, false}) {
            ZipBuilder zip;
            Member m = deflated("extra.txt", std::string(100, 'e'));
            (central ? m.centralExtra : m.localExtra) = extra;
            if (extra.compare(0, 2, std::string("\x01\x00", 2)) == 0) {
                m.size = m.compressedSize = 0xFFFFFFFFu; // the ZIP64 block is needed
            }
            zip.add(m);
            zip.add(stored("next.txt", "next"));
            attackBytes(box, zip.finish(),
                        std::string(what) + (central ? " (central)" : " (local)"));
        }
    }
}

TEST(Hostile, EveryTruncationOfAPackageIsSafe) {
    Sandbox box;
    std::string good = goodArchive();
    for (size_t length = 0; length < good.size(); ++length) {
        Outcome outcome =
            attackBytes(box, good.substr(0, length), "cut at " + std::to_string(length));
        if (HasFailure())
            break;
        EXPECT_LE(outcome.names.size(), 4u);
    }
}

TEST(Hostile, CuttingBytesOutOfTheMiddleIsSafe) {
    // The end record survives, every offset after the cut is wrong.
    Sandbox box;
    std::string good = goodArchive();
    for (size_t at = 0; at + 16 < good.size(); at += 5) {
        std::string damaged = good.substr(0, at) + good.substr(at + 16);
        attackBytes(box, damaged, "16 bytes cut at " + std::to_string(at));
        if (HasFailure())
            break;
    }
}

TEST(Hostile, EverySingleByteDamageIsSafe) {
    Sandbox box;
    std::string good = goodArchive();
    for (size_t at = 0; at < good.size(); ++at) {
        for (unsigned char mask : {0xFFu, 0x80u, 0x01u}) {
            std::string damaged = good;
            damaged[at] = static_cast<char>(damaged[at] ^ mask);
            attackBytes(box, damaged, "byte " + std::to_string(at) + " ^ " + std::to_string(mask));
        }
        if (HasFailure())
            break;
    }
}

TEST(Hostile, Zip64EndRecordsThatLieAreSafe) {
    // Counts that would make a reader reserve terabytes, and locators that point anywhere.
    Sandbox box;
    auto base = [] {
        ZipBuilder zip;
        zip.add(stored("mimetype", "application/vnd.orvex.vumo"));
        zip.add(deflated("a.txt", std::string(500, 'a')));
        return zip;
    };
    const std::uint64_t counts[] = {
        2, 3, 0, 0xFFFFull, 0xFFFFFFFFull, 0x7FFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull};
    for (std::uint64_t count : counts) {
        Outcome outcome =
            attackBytes(box, base().finishZip64(count), "ZIP64 count " + std::to_string(count));
        EXPECT_LE(outcome.names.size(), 2u);
        if (count == 2) {
            EXPECT_TRUE(outcome.opened) << "the honest ZIP64 archive did not open";
            EXPECT_EQ(outcome.names.size(), 2u);
        }
    }
    for (long long target : {0LL, 5LL, 0x7FFFFFFFLL, 0x7FFFFFFFFFFFFFFFLL})
        attackBytes(box, base().finishZip64(2, target),
                    "ZIP64 locator at " + std::to_string(target));
}

TEST(Hostile, AnArchiveCommentThatClaimsMoreThanIsThereIsSafe) {
    Sandbox box;
    std::string bytes = goodArchive();
    bytes[bytes.size() - 2] = '\xFF'; // comment length 0xFF with no comment
    attackBytes(box, bytes, "long comment");
    ZipBuilder zip;
    zip.add(stored("a.txt", "a"));
    // A comment that holds another end record pointing nowhere.
    attackBytes(box, zip.finish(-1, endRecord(7, 0x1000, 0x7FFFFFF0)), "end record in the comment");
}

} // namespace
} // namespace robust
