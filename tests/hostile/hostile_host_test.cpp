// Hostile Vumo documents opened by the stand-in host with the real plug-in: central records
// sharing one local record, lying sizes and counts, climbing and absolute names, overrunning
// extra fields, truncations, XML nested without end, 70,000 entries and 96 MiB of zeros. The host
// must never crash, nothing may be written outside the plug-in's temporary folder, no temporary
// folder or staging file may remain, memory must stay bounded, and a document that cannot be
// opened must end in an alert. Each run gets a private /tmp (a mount namespace) when the
// machine allows one, so that the check of what is left in /tmp sees only this run.
#include "HostileSupport.h"
#include "ToolRun.h"
#include "ZipBuilder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace hostile {
namespace {

namespace fs = std::filesystem;
using ziptest::deflated;
using ziptest::Member;
using ziptest::stored;
using ziptest::ZipBuilder;

// everythingBelow lists every path below `dir`, relative to it.
std::vector<std::string> everythingBelow(const std::string& dir) {
    std::vector<std::string> found;
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(dir, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored))
        found.push_back(fs::relative(it->path(), dir, ignored).string());
    return found;
}

std::string joined(const std::vector<std::string>& list) {
    std::string text;
    for (const std::string& item : list)
        text += (text.empty() ? "" : ", ") + item;
    return text;
}

// privateTmpWorks is true when this process may run a child with its own /tmp.
bool privateTmpWorks() {
    static bool works = tooltest::run("unshare -m --propagation private true >/dev/null 2>&1") == 0;
    return works;
}

// HostRun is what one vumo-host run did.
struct HostRun {
    int exitCode = -1; // -1 when it did not exit (a signal)
    int signal = 0;
    std::string out;
    long maxRssKb = 0;
};

// kPrivateTmpScript runs in its own mount namespace: it mounts a fresh file system of $ORVEX_KB
// KiB on /tmp, binds the build folder $ORVEX_BUILD back to its place when it lies under /tmp
// (through a descriptor opened before /tmp was covered), runs the host, and lists what the host
// left in /tmp (the top folder of that bind excepted) into $ORVEX_LEFT.
const char* const kPrivateTmpScript =
    "exec 3< \"$ORVEX_BUILD\" && mount -t tmpfs -o size=${ORVEX_KB}k orvex-tmp /tmp || exit 97\n"
    "if [ -n \"$ORVEX_TOP\" ]; then\n"
    "  mkdir -p \"$ORVEX_BUILD\" && mount --no-canonicalize --bind /proc/self/fd/3 "
    "\"$ORVEX_BUILD\" || exit 98\n"
    "fi\n"
    "exec 3<&-\n"
    "env XDG_CACHE_HOME=\"$ORVEX_CACHE\" \"$ORVEX_HOST\" open \"$ORVEX_DOC\" > \"$ORVEX_OUT\" "
    "2>&1\n"
    "status=$?\n"
    "ls -A /tmp | grep -v -x -F \"${ORVEX_TOP:-/}\" > \"$ORVEX_LEFT\"\n"
    "exit $status\n";

// runHost opens `doc` with vumo-host. Where the machine allows a mount namespace, /tmp is a
// fresh file system of `tmpKb` KiB for the run (a small one is a full disk), and what the run
// left there is listed into tmp-left.txt; otherwise the host runs as it is and nothing is
// listed. The peak memory reported covers the host, a waited-for child of the shell.
HostRun runHost(const Scratch& scratch, const std::string& doc, int tmpKb = 512 * 1024) {
    std::string build = ORVEX_BUILD_DIR;
    std::string top;
    if (build.compare(0, 5, "/tmp/") == 0)
        top = build.substr(5, build.find('/', 5) - 5);
    setenv("ORVEX_BUILD", build.c_str(), 1);
    setenv("ORVEX_TOP", top.c_str(), 1);
    setenv("ORVEX_KB", std::to_string(tmpKb).c_str(), 1);
    setenv("ORVEX_HOST", (build + "/bin/vumo-host").c_str(), 1);
    setenv("ORVEX_DOC", doc.c_str(), 1);
    setenv("ORVEX_CACHE", scratch.path("cache").c_str(), 1);
    setenv("ORVEX_OUT", scratch.path("out.txt").c_str(), 1);
    setenv("ORVEX_LEFT", scratch.path("tmp-left.txt").c_str(), 1);
    std::string command =
        privateTmpWorks()
            ? std::string("exec unshare -m --propagation private sh -c '") + kPrivateTmpScript + "'"
            : "exec env XDG_CACHE_HOME=\"$ORVEX_CACHE\" \"$ORVEX_HOST\" open \"$ORVEX_DOC\" > "
              "\"$ORVEX_OUT\" 2>&1";
    HostRun run;
    pid_t child = fork();
    if (child == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (wait4(child, &status, 0, &usage) == child) {
        if (WIFEXITED(status))
            run.exitCode = WEXITSTATUS(status);
        if (WIFSIGNALED(status))
            run.signal = WTERMSIG(status);
        run.maxRssKb = usage.ru_maxrss;
    }
    run.out = readFile(scratch.path("out.txt"));
    return run;
}

// sketchMembers are the entries of a valid document, in the conventional order.
std::vector<Member> sketchMembers() {
    std::string examples = std::string(ORVEX_SOURCE_DIR) + "/examples/sketch/";
    return {stored("mimetype", readFile(examples + "mimetype")),
            deflated("META-INF/container.xml", readFile(examples + "META-INF/container.xml")),
            deflated("artwork.kvx", readFile(examples + "artwork.kvx")),
            deflated("colortheme.ctm", readFile(examples + "colortheme.ctm")),
            stored("images/sun.png", readFile(examples + "images/sun.png")),
            stored("images/leaf.png", readFile(examples + "images/leaf.png"))};
}

std::string sketchWith(const std::function<void(ZipBuilder&)>& extra = nullptr) {
    ZipBuilder zip;
    for (const Member& m : sketchMembers())
        zip.add(m);
    if (extra)
        extra(zip);
    return zip.finish();
}

// sketchWithArtwork is the sketch with `artwork` in place of its own.
std::string sketchWithArtwork(const std::string& artwork) {
    ZipBuilder zip;
    for (Member m : sketchMembers()) {
        if (m.name == "artwork.kvx")
            m = deflated(m.name, artwork);
        zip.add(m);
    }
    return zip.finish();
}

// Expect is what a document must come to.
enum class Expect { Opens, Alert, Either };

// Document is one hostile document: how to make it (given the scratch folder, whose paths an
// absolute name may aim at) and what must happen.
struct Document {
    const char* name;
    Expect expect;
    std::function<std::string(const Scratch&)> make;
};

const Document kDocuments[] = {
    {"ValidSketch", Expect::Opens, [](const Scratch&) { return sketchWith(); }},
    {"CentralRecordsSharingOneLocalRecord", Expect::Either,
     [](const Scratch&) {
         return sketchWith([](ZipBuilder& zip) {
             Member bomb = deflated("bomb/0.bin", std::string(1 << 20, '\0'));
             std::uint32_t offset = zip.addLocal(bomb);
             for (int i = 0; i < 100; ++i) {
                 Member alias = bomb;
                 alias.name = "bomb/" + std::to_string(i) + ".bin";
                 zip.addCentral(alias, offset);
             }
         });
     }},
    {"ArtworkSizeSmallerThanItsData", Expect::Alert,
     [](const Scratch&) {
         ZipBuilder zip;
         for (Member m : sketchMembers()) {
             if (m.name == "artwork.kvx")
                 m.size = 10;
             zip.add(m);
         }
         return zip.finish();
     }},
    // The data inflates to its true end and its CRC holds, so importing it is sound.
    {"ArtworkSizeNear4GiB", Expect::Either,
     [](const Scratch&) {
         ZipBuilder zip;
         for (Member m : sketchMembers()) {
             if (m.name == "artwork.kvx")
                 m.size = 0xFFFFFFF0u;
             zip.add(m);
         }
         return zip.finish();
     }},
    {"WrongCRC", Expect::Alert,
     [](const Scratch&) {
         ZipBuilder zip;
         for (Member m : sketchMembers()) {
             if (m.name == "colortheme.ctm")
                 m.crc ^= 1;
             zip.add(m);
         }
         return zip.finish();
     }},
    {"CountSaysMoreThanThereAre", Expect::Either,
     [](const Scratch&) {
         ZipBuilder zip;
         for (const Member& m : sketchMembers())
             zip.add(m);
         return zip.finish(60);
     }},
    {"CountSaysFewerThanThereAre", Expect::Either,
     [](const Scratch&) {
         ZipBuilder zip;
         for (const Member& m : sketchMembers())
             zip.add(m);
         return zip.finish(2);
     }},
    {"ClimbingAbsoluteAndBackslashNames", Expect::Either,
     [](const Scratch& scratch) {
         return sketchWith([&scratch](ZipBuilder& zip) {
             for (const std::string& name :
                  {std::string("../escaped-1.txt"), std::string("a/../../escaped-2.txt"),
                   std::string("../../../../../../../../tmp/escaped-3.txt"),
                   scratch.path("escaped-4.txt"), std::string("..\\..\\escaped-5.txt"),
                   std::string("/tmp/escaped-6.txt"), std::string("../images/")})
                 zip.add(stored(name, "climbing"));
         });
     }},
    {"ExtraFieldLongerThanItsRecord", Expect::Either,
     [](const Scratch&) {
         ZipBuilder zip;
         for (Member m : sketchMembers()) {
             if (m.name == "artwork.kvx")
                 m.centralExtra = std::string("\x01\x00\xFF\x00\x01\x02", 6);
             if (m.name == "colortheme.ctm")
                 m.localExtra = std::string("\x55\x54\x40\x00\x01", 5);
             zip.add(m);
         }
         return zip.finish();
     }},
    {"TruncatedInTheMiddle", Expect::Alert,
     [](const Scratch&) {
         std::string bytes = sketchWith();
         return bytes.substr(0, bytes.size() / 2);
     }},
    {"TruncatedBeforeTheEndRecord", Expect::Alert,
     [](const Scratch&) {
         std::string bytes = sketchWith();
         return bytes.substr(0, bytes.size() - 10);
     }},
    {"CentralDirectoryCutOut", Expect::Alert,
     [](const Scratch&) {
         // The end record survives, the directory it points at does not.
         std::string bytes = sketchWith();
         return bytes.substr(0, bytes.size() - 200) + bytes.substr(bytes.size() - 22);
     }},
    {"SeventyThousandEntries", Expect::Either,
     [](const Scratch&) {
         return sketchWith([](ZipBuilder& zip) {
             for (int i = 0; i < 70000; ++i)
                 zip.add(stored("many/" + std::to_string(i % 100) + "/" + std::to_string(i),
                                std::to_string(i)));
         });
     }},
    // XML nested 100,000 levels deep: the descriptor cannot be read safely, so the check
    // refuses the document; the artwork is an importer error.
    {"DescriptorNestedWithoutEnd", Expect::Alert,
     [](const Scratch&) {
         ZipBuilder zip;
         for (Member m : sketchMembers()) {
             if (m.name == "META-INF/container.xml")
                 m = deflated(m.name,
                              "<container>" + nested("<g>", "</g>", 100000) + "</container>");
             zip.add(m);
         }
         return zip.finish();
     }},
    {"ArtworkNestedWithoutEnd", Expect::Alert,
     [](const Scratch&) {
         ZipBuilder zip;
         for (Member m : sketchMembers()) {
             if (m.name == "artwork.kvx")
                 m = deflated(m.name, "<svg>" + nested("<g>", "</g>", 100000) + "</svg>");
             zip.add(m);
         }
         return zip.finish();
     }},
    // Entities in the artwork's internal subset: a chain of 30,000, each naming the one before
    // (which overflowed expat's recursion), and six ten-fold levels over "<rect/>" padded by a
    // comment, which raises expat's allowance (a million objects out of a few kilobytes). The
    // importer refuses both before anything is expanded.
    {"ArtworkEntityChain", Expect::Alert,
     [](const Scratch&) { return sketchWithArtwork(entityChain(30000)); }},
    {"ArtworkBillionLaughs", Expect::Alert,
     [](const Scratch&) { return sketchWithArtwork(billionLaughs(6)); }},
    // Zeros expand over 1000-fold; the document costs what it writes, which fits.
    {"NinetySixMegabytesOfZeros", Expect::Opens,
     [](const Scratch&) {
         return sketchWith([](ZipBuilder& zip) {
             zip.add(deflated("images/zeros.bin", std::string(96u << 20, '\0')));
         });
     }},
};

class Documents : public ::testing::TestWithParam<Document> {};

TEST_P(Documents, TheHostSurvivesLeavesNothingBehindAndTellsTheUser) {
    const Document& doc = GetParam();
    Scratch scratch("run", {"docs", "cache"});
    std::string path = scratch.path("docs/hostile.vumo");
    writeFile(path, doc.make(scratch));
    HostRun run = runHost(scratch, path);

    EXPECT_EQ(run.signal, 0) << "vumo-host died of signal " << run.signal << "\n" << run.out;
    EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 1) << run.exitCode << "\n" << run.out;
    EXPECT_EQ(run.out.find("AddressSanitizer"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("runtime error"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("LeakSanitizer"), std::string::npos) << run.out;
    // Memory: the largest entries are streamed, never held whole (sanitizer builds included).
    EXPECT_LT(run.maxRssKb, 768L * 1024) << "peak resident memory " << run.maxRssKb << " KiB";

    // Refused documents end in the plug-in's alert, or, when the check already says the file is
    // not a Vumo document (FMT?), in the host's own "not opened" message.
    bool opened = run.exitCode == 0 && run.out.find("alert:") == std::string::npos;
    bool told = run.out.find("alert:") != std::string::npos ||
                run.out.find("not opened (FMT?)") != std::string::npos;
    if (doc.expect == Expect::Opens) {
        EXPECT_TRUE(opened) << run.out;
    }
    if (doc.expect == Expect::Alert) {
        EXPECT_FALSE(opened) << run.out;
    }
    if (!opened) {
        EXPECT_TRUE(told) << "the document was refused without telling the user:\n" << run.out;
    }

    EXPECT_FALSE(fs::exists(scratch.path("escaped-4.txt"))) << "an absolute name was followed";
    EXPECT_TRUE(everythingBelow(scratch.path("cache/TemporaryItems")).empty())
        << "staging files left: " << joined(everythingBelow(scratch.path("cache/TemporaryItems")));
    if (privateTmpWorks()) {
        EXPECT_EQ(run.exitCode == 97 || run.exitCode == 98, false) << "the private /tmp failed";
        ASSERT_TRUE(fs::exists(scratch.path("tmp-left.txt"))) << "/tmp was not listed";
        EXPECT_EQ(readFile(scratch.path("tmp-left.txt")), "") << "left in /tmp";
    }
    RecordProperty("max_rss_kb", static_cast<int>(run.maxRssKb));
    RecordProperty("exit_code", run.exitCode);
}

INSTANTIATE_TEST_SUITE_P(Hostile, Documents, ::testing::ValuesIn(kDocuments),
                         [](const ::testing::TestParamInfo<Document>& info) {
                             return std::string(info.param.name);
                         });

// A document past one of the limits is refused with the alert every refusal shows, and the
// output beside it says which limit was reached.
TEST(Limits, ADocumentPastALimitIsRefusedAndTheLimitIsNamed) {
    struct Case {
        const char* what;
        std::function<std::string()> make;
        const char* reason;
        bool needsPrivateTmp; // a /tmp of known size
    };
    const Case cases[] = {
        {"100,001 entries",
         [] {
             // 100,001 records with the sketch's six; more than a classic end record counts.
             ZipBuilder zip;
             for (const Member& m : sketchMembers())
                 zip.add(m);
             for (int i = 0; i < 100001 - 6; ++i)
                 zip.add(stored("many/" + std::to_string(i), ""));
             return zip.finishZip64(100001);
         },
         "entry limit reached", false},
        {"150 folder records 800 deep",
         [] {
             return sketchWith([](ZipBuilder& zip) {
                 std::string deep;
                 for (int level = 1; level < 800; ++level)
                     deep += "x/";
                 for (int i = 0; i < 150; ++i)
                     zip.add(stored("deep" + std::to_string(i) + "/" + deep, ""));
             });
         },
         "entry limit reached", false},
        {"more than 4 GiB in all",
         [] {
             return sketchWith([](ZipBuilder& zip) {
                 for (int i = 0; i < 3; ++i) {
                     Member m = stored("images/huge" + std::to_string(i) + ".raw", "x");
                     m.size = 0x7FFFFFFFu; // as recorded; the data is never reached
                     zip.add(m);
                 }
             });
         },
         "size limit reached", false},
        {"more than the free space",
         [] {
             return sketchWith([](ZipBuilder& zip) {
                 Member m = stored("images/large.raw", "x");
                 m.size = 1u << 30; // into a /tmp of 512 MiB
                 zip.add(m);
             });
         },
         "not enough free space", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsPrivateTmp && !privateTmpWorks())
            continue;
        Scratch scratch("run", {"docs", "cache"});
        std::string path = scratch.path("docs/limit.vumo");
        writeFile(path, c.make());
        HostRun run = runHost(scratch, path);
        EXPECT_EQ(run.exitCode, 1) << run.out;
        // The alert is the one every refusal shows; the plug-in's line beside it names the limit.
        EXPECT_NE(run.out.find("alert: The Vumo file cannot be opened"), std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find("OrvexVumosLoader: " + path + ": not opened: " + c.reason),
                  std::string::npos)
            << run.out;
        if (privateTmpWorks()) {
            EXPECT_EQ(readFile(scratch.path("tmp-left.txt")), "") << "left in /tmp";
        }
    }
}

TEST(FullDisk, ExtractingIntoAFullTemporaryFolderEndsInAnAlertAndLeavesNothing) {
    if (!privateTmpWorks())
        GTEST_SKIP() << "needs a private /tmp (unshare -m)";
    Scratch scratch("run", {"docs", "cache"});
    std::string path = scratch.path("docs/full.vumo");
    // Half a megabyte that does not compress, into a /tmp of 256 KiB.
    std::string noise(512 * 1024, '\0');
    std::uint32_t seed = 5;
    for (char& c : noise) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    writeFile(path, sketchWith([&noise](ZipBuilder& zip) {
                  zip.add(deflated("images/noise.bin", noise));
              }));
    HostRun run = runHost(scratch, path, 256);
    EXPECT_EQ(run.signal, 0) << run.out;
    EXPECT_EQ(run.exitCode, 1) << run.out;
    EXPECT_NE(run.out.find("alert:"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("AddressSanitizer"), std::string::npos) << run.out;
    ASSERT_TRUE(fs::exists(scratch.path("tmp-left.txt"))) << "/tmp was not listed";
    EXPECT_EQ(readFile(scratch.path("tmp-left.txt")), "") << "left in the full /tmp";
    EXPECT_TRUE(everythingBelow(scratch.path("cache/TemporaryItems")).empty());
}

} // namespace
} // namespace hostile
