// Tests of the extraction engine (extractPackage): the same files on one thread as on many,
// all-or-nothing failures, links in the destination, limits (the folders names imply, whole
// blocks), shared data, interruption, selection, restored times and modes, and reading through
// the package that is open. Fixtures are written by Python's zipfile.
#include "ExtractFolder.h"
#include "package_test_support.h"

#include <pkglib/PkgExtractor.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <grp.h>
#include <map>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace pkgtest;

// Tree maps every path below a folder to its content ("/" after a folder's name, "->" and the
// target for a link).
typedef std::map<std::string, std::string> Tree;

// A missing root gives an empty map, so a run that never made its folder compares equal to one
// that left it empty.
Tree tree(const fs::path& root) {
    Tree found;
    if (!fs::exists(root))
        return found;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string name = fs::relative(it->path(), root).string();
        // Links are tested first because is_directory follows them and would show a linked folder
        // as a real one.
        if (it->is_symlink())
            found[name] = "->" + fs::read_symlink(it->path()).string();
        else if (it->is_directory())
            found[name + "/"] = "";
        else
            found[name] = readFile(it->path().string());
    }
    return found;
}

// kMixedPackage writes mixed.zip: 300 entries in 30 folders, stored and deflated, tiny (zlib's
// side), middling (ISA-L's) and larger than the decoder's buffers, plus folder records.
const char kMixedPackage[] = R"(
import random, zipfile
r = random.Random(7)
with zipfile.ZipFile('mixed.zip', 'w') as z:
    for d in range(30):
        z.writestr(zipfile.ZipInfo('d%02d/' % d), '')
        for f in range(10):
            n = r.choice([0, 1, 100, 3000, 70000, 300000])
            if f == 3 and d % 10 == 0:
                n = 3 * 1024 * 1024 + 17
            words = ' '.join(r.choice(['alpha', 'beta', 'gamma', str(r.random())]) for _ in range(n // 6 + 1))
            data = words.encode()[:n]
            method = zipfile.ZIP_STORED if f % 4 == 0 else zipfile.ZIP_DEFLATED
            z.writestr('d%02d/sub%d/f%d.txt' % (d, f % 3, f), data, method)
)";

// The package is closed on both ways out, and the exception is thrown on so that callers still see
// its problem code. Opening stands before the try, since a package that failed to open has nothing
// to close.
pkg::PkgExtractSummary extract(const std::string& zip, const std::string& dir,
                               const pkg::PkgExtractOptions& options) {
    fs::create_directories(dir);
    pkg::PkgPackagePtr package = openRead(zip);
    try {
        const pkg::PkgExtractSummary summary = pkg::extractPackage(*package, dir, options);
        package->close();
        return summary;
    } catch (...) {
        package->close();
        throw;
    }
}

// problemOf runs `step` and returns the problem of the extraction failure it throws (-1: none).
// With `message` set it also keeps the failure's text.
int problemOf(const std::function<void()>& step, std::string* entry = nullptr,
              std::string* message = nullptr) {
    try {
        step();
    } catch (const pkg::PkgExtractException& e) {
        if (entry != nullptr)
            *entry = e.getEntry();
        if (message != nullptr)
            *message = e.what();
        return e.getProblem();
    }
    return -1;
}

// corruptCRC flips a bit of the CRC-32 in the central record of `name` in the archive `zip`.
void corruptCRC(const std::string& zip, const std::string& name) {
    // In a central record the CRC-32 starts at byte 16 and the name at byte 46. The comparison
    // covers only the length of `name`, so a longer name that begins with it would match too, and
    // the last match is the one changed.
    std::string bytes = readFile(zip);
    std::string::size_type central = std::string::npos;
    for (std::string::size_type p = bytes.find("PK\x01\x02"); p != std::string::npos;
         p = bytes.find("PK\x01\x02", p + 4))
        if (bytes.compare(p + 46, name.size(), name) == 0)
            central = p;
    // In a helper, ASSERT returns from the helper alone; the calling test goes on with an
    // unchanged archive.
    ASSERT_NE(central, std::string::npos) << name;
    // One flipped bit keeps every length and offset, so the data still decodes and only the
    // checksum differs. The local header keeps the right value, so the mismatch shows against the
    // central record.
    bytes[central + 16] = static_cast<char>(bytes[central + 16] ^ 1);
    writeFile(zip, bytes);
}

TEST(Extractor, ManyThreadsWriteTheSameFilesAsOne) {
    Sandbox box;
    runPython(box, kMixedPackage);
    const std::string zip = box.path("mixed.zip");
    pkg::PkgExtractOptions one;
    const pkg::PkgExtractSummary a = extract(zip, box.path("one"), one);
    pkg::PkgExtractOptions many;
    many.fThreads = 8;
    const pkg::PkgExtractSummary b = extract(zip, box.path("many"), many);
    EXPECT_EQ(a.fFiles, 300u);
    // The count covers the 30 folder records and leaves out the folders that are only implied by
    // file names.
    EXPECT_EQ(a.fFolders, 30u);
    EXPECT_EQ(b.fFiles, a.fFiles);
    EXPECT_EQ(b.fBytes, a.fBytes);
    const Tree first = tree(box.path("one"));
    // Besides 300 files and 30 recorded folders there are 90 implied ones, since f % 3 gives sub0
    // to sub2 in each of the 30.
    EXPECT_EQ(first.size(), 300u + 30u + 90u);
    EXPECT_TRUE(first == tree(box.path("many")));
    // And the bytes are the producer's.
    runPython(box, "import zipfile\nzipfile.ZipFile('mixed.zip').extractall('python')\n");
    EXPECT_TRUE(first == tree(box.path("python")));
}

// overwritten prepares `dir` for a run of kMixedPackage over files of the user's: a folder and a
// file the package does not have, two files it replaces (one of them the entry that fails) and a
// link it replaces; it returns what `dir` holds then.
Tree overwritten(const Sandbox& box, const std::string& dir) {
    fs::create_directories(dir + "/d05/sub0");
    fs::create_directories(dir + "/d27/sub1");
    writeFile(dir + "/kept.txt", "mine");
    writeFile(dir + "/d05/sub0/f0.txt", "my own f0");
    writeFile(dir + "/d27/sub1/f7.txt", "my own f7");
    writeFile(box.path("elsewhere"), "elsewhere");
    fs::create_symlink(box.path("elsewhere"), dir + "/d05/sub0/f3.txt");
    return tree(dir);
}

TEST(Extractor, AFailureInAnyThreadRemovesEverythingTheRunMadeAndPutsBackWhatItReplaced) {
    Sandbox box;
    runPython(box, kMixedPackage);
    const std::string zip = box.path("mixed.zip");
    runPython(box, "import zipfile\nzipfile.ZipFile('mixed.zip').extractall('python')\n");
    const Tree complete = tree(box.path("python"));
    corruptCRC(zip, "d27/sub1/f7.txt");
    int n = 0;
    for (unsigned threads : {1u, 8u})
        for (bool temporary : {false, true}) {
            SCOPED_TRACE(std::to_string(threads) + (temporary ? " temporary" : ""));
            const std::string dir = box.path("out" + std::to_string(n++));
            const Tree before = overwritten(box, dir);
            pkg::PkgExtractOptions options;
            options.fThreads = threads;
            options.fRemoveAllOnFailure = true;
            options.fTemporaryNames = temporary;
            std::string entry;
            EXPECT_EQ(problemOf([&] { extract(zip, dir, options); }, &entry),
                      pkg::PkgExtract_CRCMismatch);
            EXPECT_EQ(entry, "d27/sub1/f7.txt");
            // What was there before stays as it was; nothing the run made does.
            EXPECT_TRUE(tree(dir) == before);
        }
    // A run that succeeds replaces them for good, and keeps nothing of them aside.
    runPython(box, kMixedPackage);
    for (unsigned threads : {1u, 8u}) {
        const std::string dir = box.path("whole" + std::to_string(threads));
        overwritten(box, dir);
        pkg::PkgExtractOptions options;
        options.fThreads = threads;
        options.fTemporaryNames = threads > 1;
        const pkg::PkgExtractSummary summary = extract(zip, dir, options);
        EXPECT_EQ(summary.fFiles, 300u);
        Tree expected = complete;
        expected["kept.txt"] = "mine";
        EXPECT_TRUE(tree(dir) == expected) << threads;
    }
}

TEST(Extractor, AFileThatFailsLeavesWhatItWasToReplace) {
    // The plug-in's way: one thread, no temporary names, what came before a failure stays.
    Sandbox box;
    const std::string zip =
        pyZip(box, "p.zip", "z.writestr('a.txt', 'first')\nz.writestr('b.txt', 'x' * 5000, 8)\n");
    corruptCRC(zip, "b.txt");
    const std::string dir = box.path("out");
    fs::create_directories(dir);
    writeFile(dir + "/a.txt", "old a");
    writeFile(dir + "/b.txt", "old b");
    EXPECT_EQ(problemOf([&] { extract(zip, dir, pkg::PkgExtractOptions()); }),
              pkg::PkgExtract_CRCMismatch);
    EXPECT_TRUE(tree(dir) == (Tree{{"a.txt", "first"}, {"b.txt", "old b"}}));
}

TEST(Extractor, OneThreadKeepsWhatCameBeforeAFailureUnlessAskedNotTo) {
    Sandbox box;
    const std::string zip =
        pyZip(box, "p.zip",
              "z.writestr('a.txt', 'first')\nz.writestr('b.txt', 'x' * 5000, 8)\n"
              "z.writestr('c.txt', 'never')\n");
    corruptCRC(zip, "b.txt");
    // fRemoveAllOnFailure keeps its default here. The finished a.txt stays, b.txt leaves no file
    // although its data decodes, and c.txt is not reached.
    pkg::PkgExtractOptions options;
    EXPECT_EQ(problemOf([&] { extract(zip, box.path("out"), options); }),
              pkg::PkgExtract_CRCMismatch);
    EXPECT_TRUE(tree(box.path("out")) == (Tree{{"a.txt", "first"}}));
}

TEST(Extractor, LinksInTheDestinationAreNeverFollowed) {
    Sandbox box;
    const std::string zip = pyZip(box, "p.zip",
                                  "z.writestr('file.txt', 'new')\n"
                                  "z.writestr('hard.txt', 'new')\n");
    const std::string linked = pyZip(box, "q.zip", "z.writestr('folder/x.txt', 'new')\n");
    // Each value of fTemporaryNames gets folders of its own, because a run replaces the links it
    // meets and would leave none for the next.
    for (bool temporary : {false, true}) {
        SCOPED_TRACE(temporary);
        const std::string dir = box.path(temporary ? "t" : "d");
        const std::string outside = box.path(temporary ? "outside-t" : "outside-d");
        fs::create_directories(dir);
        fs::create_directories(outside);
        writeFile(outside + "/secret", "secret");
        fs::create_symlink(outside + "/secret", dir + "/file.txt");
        // A hard link looks like any regular file. Writing into the existing file would change the
        // data that secret shares, so the name has to be given to a new file.
        fs::create_hard_link(outside + "/secret", dir + "/hard.txt");
        // The first archive has nothing below folder, so this link matters only to the second
        // extraction, of folder/x.txt.
        fs::create_symlink(outside, dir + "/folder");
        pkg::PkgExtractOptions options;
        options.fTemporaryNames = temporary;
        extract(zip, dir, options);
        // The links are replaced by files of their own; what they pointed at is untouched.
        EXPECT_EQ(readFile(outside + "/secret"), "secret");
        EXPECT_FALSE(fs::is_symlink(dir + "/file.txt"));
        EXPECT_EQ(readFile(dir + "/file.txt"), "new");
        EXPECT_EQ(readFile(dir + "/hard.txt"), "new");
        // A link where a folder must be is refused, and nothing is written through it.
        EXPECT_EQ(problemOf([&] { extract(linked, dir, options); }), pkg::PkgExtract_Unsafe);
        EXPECT_TRUE(tree(outside) == (Tree{{"secret", "secret"}}));
    }
}

TEST(Extractor, LimitsRefuseBeforeAnythingIsWritten) {
    Sandbox box;
    // 20 MiB of zeros deflate to about 20 KB: a 1000-fold expansion.
    const std::string zip = pyZip(box, "p.zip",
                                  "z.writestr('a.txt', 'a')\nz.writestr('b/', '')\n"
                                  "z.writestr('zeros.bin', bytes(20 << 20), 8)\n");
    struct Case {
        const char* what;
        std::function<void(pkg::PkgExtractLimits&)> set;
        bool refused;
    };
    const Case cases[] = {
        {"entries", [](pkg::PkgExtractLimits& l) { l.fMaxEntries = 2; }, true},
        {"entries fit", [](pkg::PkgExtractLimits& l) { l.fMaxEntries = 3; }, false},
        {"bytes", [](pkg::PkgExtractLimits& l) { l.fMaxTotalBytes = 20 << 20; }, true},
        {"bytes fit", [](pkg::PkgExtractLimits& l) { l.fMaxTotalBytes = (20 << 20) + 1; }, false},
        {"ratio",
         [](pkg::PkgExtractLimits& l) {
             l.fMaxEntryRatio = 100;
             l.fRatioFloor = 1 << 20;
         },
         true},
        {"ratio above the floor only",
         [](pkg::PkgExtractLimits& l) {
             l.fMaxEntryRatio = 100;
             l.fRatioFloor = 32 << 20;
         },
         false},
        {"documents", [](pkg::PkgExtractLimits& l) { l = pkg::PkgExtractLimits::forDocuments(); },
         false}, // documents are bounded by what they write, not by how well they compress
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = box.path(std::string("out-") + c.what);
        pkg::PkgExtractOptions options;
        c.set(options.fLimits);
        const int problem = problemOf([&] { extract(zip, dir, options); });
        EXPECT_EQ(problem, c.refused ? pkg::PkgExtract_Limit : -1);
        EXPECT_EQ(tree(dir).size(), c.refused ? 0u : 3u);
    }
}

// SmallFileSystem mounts a tmpfs of the given options at `dir` for one test (root only) and
// unmounts it afterwards.
struct SmallFileSystem {
    // A failed mount is recorded in fMounted and not thrown, so the test can skip itself on
    // machines that do not allow it.
    SmallFileSystem(const std::string& dir, const std::string& options) : fDir(dir) {
        fs::create_directories(dir);
        fMounted = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    // Running in the destructor, the unmount also happens when a skip leaves the test early. It is
    // tied to fMounted so that nothing is unmounted that this object did not mount, and MNT_DETACH
    // works even while the file system is in use.
    ~SmallFileSystem() {
        if (fMounted)
            ::umount2(fDir.c_str(), MNT_DETACH);
    }
    std::string fDir;
    bool fMounted = false;
};

TEST(Extractor, ADestinationWithoutRoomIsRefusedBeforeAnythingIsWritten) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system needs root";
    Sandbox box;
    const std::string zip = pyZip(box, "p.zip",
                                  "z.writestr('a.txt', 'a')\nz.writestr('b.txt', 'b')\n"
                                  "z.writestr('zeros.bin', bytes(4 << 20), 8)\n");
    struct Case {
        const char* what;
        const char* options;
        bool refused;
    };
    // The zeros take little room in the archive but unpack to 4 MiB, more than the 1 MiB of the
    // first case. Three inodes are too few because the three files need one each and the root of
    // the tmpfs takes another. The last case shows that the archive itself is acceptable.
    const Case cases[] = {
        {"too few bytes", "size=1m,nr_inodes=100", true},
        {"too few inodes", "size=64m,nr_inodes=3", true},
        {"room enough", "size=64m,nr_inodes=100", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each pass unmounts before the next one mounts, and because box is declared earlier, the
        // last mount is gone before the sandbox is destroyed.
        SmallFileSystem small(box.path(std::string("fs-") + c.what), c.options);
        if (!small.fMounted)
            GTEST_SKIP() << "this machine cannot mount a tmpfs";
        pkg::PkgExtractOptions options;
        const int problem = problemOf([&] { extract(zip, small.fDir, options); });
        EXPECT_EQ(problem, c.refused ? pkg::PkgExtract_Limit : -1);
        EXPECT_EQ(tree(small.fDir).size(), c.refused ? 0u : 3u);
    }
}

// deepFolders is Python code adding `records` folder records `depth` levels deep, each below a
// top folder of its own: a few records that imply `records` * `depth` folders.
std::string deepFolders(int records, int depth) {
    return "for i in range(" + std::to_string(records) +
           "):\n"
           "    z.writestr(zipfile.ZipInfo('d%d/' % i + 'x/' * " +
           std::to_string(depth - 1) + "), '')\n";
}

TEST(Extractor, FoldersThatNamesImplyCountAgainstTheEntryLimit) {
    Sandbox box;
    struct Case {
        const char* what;
        std::string body;
        std::uint64_t maxEntries;
        bool refused;
    };
    const Case cases[] = {
        // A file three folders down makes four entries, and a second file there one more.
        {"a file's folders", "z.writestr('a/b/c/f.txt', 'f')\n", 3, true},
        {"a file's folders fit", "z.writestr('a/b/c/f.txt', 'f')\n", 4, false},
        {"each folder once", "z.writestr('a/b/c/f.txt', 'f')\nz.writestr('a/b/g.txt', 'g')\n", 5,
         false},
        // Records that name a path written already count for nothing: neither the file nor
        // the folder (of one name the file came first) is made again.
        {"a path named twice",
         "z.writestr('a/b/f.txt', 'f')\nz.writestr('./a/b/f.txt', 'g')\nz.writestr('a//b/', '')\n",
         3, false},
        {"a file and a folder of its name", "z.writestr('z', 'f')\nz.writestr('z/', '')\n", 1,
         false},
        {"folder records and the folders above them", deepFolders(3, 10), 29, true},
        // 150 records of half a megabyte's names that would make 120,000 folders.
        {"records 800 deep", deepFolders(150, 800), 100000, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string zip = pyZip(box, "p" + std::to_string(n) + ".zip", c.body);
        const std::string dir = box.path("out" + std::to_string(n++));
        pkg::PkgExtractOptions options;
        options.fLimits.fMaxEntries = c.maxEntries;
        std::string message;
        const int problem = problemOf([&] { extract(zip, dir, options); }, nullptr, &message);
        EXPECT_EQ(problem, c.refused ? pkg::PkgExtract_Limit : -1) << message;
        if (c.refused) {
            EXPECT_NE(message.find("entry limit"), std::string::npos) << message;
            EXPECT_TRUE(tree(dir).empty());
        }
    }
}

TEST(Extractor, RoomIsCountedInWholeBlocksWithTheFoldersNamesImply) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system needs root";
    Sandbox box;
    // 1500 one-byte files in ten folders: 1.5 KB of content that takes 1510 blocks.
    const std::string files = pyZip(
        box, "files.zip", "for i in range(1500):\n    z.writestr('f%d/%d' % (i % 10, i), 'x')\n");
    // Two files 150 folders down: 302 inodes.
    const std::string deep =
        pyZip(box, "deep.zip",
              "for i in range(2):\n    z.writestr('d%d/' % i + 'x/' * 149 + 'f', 'f')\n");
    struct Case {
        const char* what;
        std::string zip;
        const char* options;
        std::uint64_t blocksNeeded; // 0: not checked
    };
    const Case cases[] = {
        {"one-byte files take a block each", files, "size=4m,nr_inodes=4000", 1510},
        {"implied folders take inodes", deep, "size=64m,nr_inodes=200", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SmallFileSystem small(box.path(std::string("fs-") + c.what), c.options);
        if (!small.fMounted)
            GTEST_SKIP() << "this machine cannot mount a tmpfs";
        struct statvfs vfs;
        ASSERT_EQ(::statvfs(small.fDir.c_str(), &vfs), 0);
        pkg::PkgExtractOptions options;
        std::string message;
        const int problem =
            problemOf([&] { extract(c.zip, small.fDir, options); }, nullptr, &message);
        EXPECT_EQ(problem, pkg::PkgExtract_Limit) << message;
        if (c.blocksNeeded != 0) {
            EXPECT_NE(message.find(std::to_string(c.blocksNeeded * vfs.f_bsize) + " bytes needed"),
                      std::string::npos)
                << message;
        }
        EXPECT_TRUE(tree(small.fDir).empty());
    }
}

TEST(Extractor, EntriesSharingDataAreRefused) {
    Sandbox box;
    const std::string zip =
        pyZip(box, "p.zip", "z.writestr('a.txt', 'x' * 1000, 8)\nz.writestr('b.txt', 'y')\n");
    // Point b.txt's central record at a.txt's local header, as the overlapping zip bomb does.
    std::string bytes = readFile(zip);
    // Central records follow the order of writing, so the last signature in the file belongs to
    // b.txt.
    const std::string::size_type second = bytes.rfind("PK\x01\x02");
    // Bytes 42 to 45 of a central record hold the offset of the local header. Zero is the start of
    // the archive, where the header of a.txt lies.
    for (int i = 0; i < 4; ++i)
        bytes[second + 42 + i] = 0;
    writeFile(zip, bytes);
    pkg::PkgExtractOptions options;
    // With this set, the folder must end up empty whether or not a.txt was written before the
    // overlap was found.
    options.fRemoveAllOnFailure = true;
    EXPECT_EQ(problemOf([&] { extract(zip, box.path("out"), options); }), pkg::PkgExtract_Overlap);
    EXPECT_TRUE(tree(box.path("out")).empty());
}

TEST(Extractor, DataItCannotDecodeIsRefused) {
    Sandbox box;
    const std::string zip =
        pyZip(box, "p.zip", "z.writestr('a.txt', 'first')\nz.writestr('b.bin', 'x' * 100, 8)\n");
    // b.bin's central record with a method there is no codec for (99), then as encrypted (flag
    // bit 0).
    const std::string bytes = readFile(zip);
    const std::string::size_type central = bytes.rfind("PK\x01\x02");
    struct Case {
        const char* what;
        std::size_t offset;
        char value;
    };
    const Case cases[] = {{"method 99", 10, 99}, {"encrypted", 8, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string patched = bytes;
        patched[central + c.offset] = c.value;
        writeFile(box.path("patched.zip"), patched);
        const std::string dir = box.path(std::string("out-") + c.what);
        try {
            extract(box.path("patched.zip"), dir, pkg::PkgExtractOptions());
            ADD_FAILURE() << "extracted";
        } catch (const pkg::PkgExtractException& e) {
            EXPECT_EQ(e.getProblem(), pkg::PkgExtract_Package);
            EXPECT_EQ(e.getErrorCode(), pkg::PkgErr_UnsupportedOperation);
            EXPECT_EQ(e.getEntry(), "b.bin");
        }
        EXPECT_TRUE(tree(dir).empty());
    }
}

TEST(Extractor, AnInterruptedRunLeavesNothingBehind) {
    Sandbox box;
    runPython(box, kMixedPackage);
    const std::string zip = box.path("mixed.zip");
    pkg::PkgExtractOptions options;
    options.fTemporaryNames = true;
    options.fRemoveAllOnFailure = true;
    std::atomic<bool> cancel{false};
    options.fCancel = &cancel;

    // One thread: stopped after 20 entries, while the 21st is being written; the 14th replaced
    // a file of the user's, which is there again.
    options.fProgress = [&cancel](const pkg::PkgExtractProgress& p) {
        if (p.fEntriesDone >= 20)
            cancel = true;
    };
    fs::create_directories(box.path("one/d01/sub1"));
    writeFile(box.path("one/d01/sub1/f1.txt"), "mine");
    const Tree before = tree(box.path("one"));
    EXPECT_EQ(problemOf([&] { extract(zip, box.path("one"), options); }),
              pkg::PkgExtract_Interrupted);
    EXPECT_TRUE(tree(box.path("one")) == before);

    // Several threads: stopped as soon as anything shows in the folder. A run that finished
    // first must have written everything.
    cancel = false;
    options.fThreads = 4;
    options.fProgress = nullptr;
    const std::string dir = box.path("many");
    fs::create_directories(dir);
    std::thread stopper([&] {
        while (!cancel && fs::is_empty(dir))
            std::this_thread::yield();
        cancel = true;
    });
    const int problem = problemOf([&] { extract(zip, dir, options); });
    cancel = true;
    stopper.join();
    if (problem == pkg::PkgExtract_Interrupted)
        EXPECT_TRUE(tree(dir).empty());
    else
        EXPECT_EQ(tree(dir).size(), 420u) << problem;
}

TEST(Extractor, SelectsEntriesByName) {
    Sandbox box;
    const std::string zip = pyZip(box, "p.zip",
                                  "z.writestr('a/x.txt', 'x')\nz.writestr('a/y/z.txt', 'z')\n"
                                  "z.writestr('ab.txt', 'ab')\nz.writestr('b.txt', 'b')\n");
    struct Case {
        std::vector<std::string> names;
        bool below;
        Tree expected;
    };
    // A chosen file brings the folders above it along, as a/ and a/y/ show. With fSelectBelow the
    // name a/ takes in everything under it, but not ab.txt, which only shares its first letter.
    const Case cases[] = {
        {{"b.txt"}, false, {{"b.txt", "b"}}},
        {{"a/y/z.txt", "b.txt"},
         false,
         {{"a/", ""}, {"a/y/", ""}, {"a/y/z.txt", "z"}, {"b.txt", "b"}}},
        {{"a/"}, true, {{"a/", ""}, {"a/x.txt", "x"}, {"a/y/", ""}, {"a/y/z.txt", "z"}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string dir = box.path("out" + std::to_string(n++));
        pkg::PkgExtractOptions options;
        options.fNames = c.names;
        options.fSelectBelow = c.below;
        extract(zip, dir, options);
        EXPECT_TRUE(tree(dir) == c.expected) << c.names[0];
    }
    pkg::PkgExtractOptions options;
    // One name that the archive lacks fails the whole selection: b.txt exists but is not written,
    // and the exception names the missing entry.
    options.fNames = {"b.txt", "missing.txt"};
    std::string entry;
    EXPECT_EQ(problemOf([&] { extract(zip, box.path("none"), options); }, &entry),
              pkg::PkgExtract_Package);
    EXPECT_EQ(entry, "missing.txt");
    EXPECT_TRUE(tree(box.path("none")).empty());
}

TEST(Extractor, RecordsNamingOnePathWriteItOnceTheFirstWinning) {
    Sandbox box;
    const std::string zip =
        pyZip(box, "p.zip",
              "z.writestr('big.bin', 'first')\nz.writestr('./big.bin', 'second')\n"
              "z.writestr('x/y.txt', 'first')\nz.writestr('x//y.txt', 'second')\n"
              "z.writestr('z', 'a file')\nz.writestr('z/', '')\n");
    for (unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        const std::string dir = box.path("out" + std::to_string(threads));
        pkg::PkgExtractOptions options;
        options.fThreads = threads;
        options.fTemporaryNames = threads > 1;
        const pkg::PkgExtractSummary summary = extract(zip, dir, options);
        EXPECT_TRUE(
            tree(dir) ==
            (Tree{{"big.bin", "first"}, {"x/", ""}, {"x/y.txt", "first"}, {"z", "a file"}}));
        EXPECT_EQ(summary.fFiles, 3u);
        EXPECT_EQ(summary.fFolders, 0u);
    }
    // As `cat` gives the entry.
    const ToolResult cat = runPkgTool(box, "cat p.zip big.bin");
    EXPECT_EQ(cat.out, "first");
}

TEST(Extractor, ARecordNamingTheFolderItselfIsNotWritten) {
    Sandbox box;
    const std::string zip = pyZip(box, "p.zip", R"(
for name in ('./', '//'):
    i = zipfile.ZipInfo(name, (1999, 1, 1, 0, 0, 0))
    i.create_system = 3
    i.external_attr = 0o40777 << 16
    z.writestr(i, '')
z.writestr('a.txt', 'a')
)");
    const std::string dir = box.path("private");
    fs::create_directories(dir);
    ASSERT_EQ(::chmod(dir.c_str(), 0700), 0);
    struct timespec times[2] = {{1234567890, 0}, {1234567890, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.c_str(), times, 0), 0);
    pkg::PkgExtractOptions options;
    options.fRestoreModes = true;
    options.fRestoreTimes = true;
    const pkg::PkgExtractSummary summary = extract(zip, dir, options);
    EXPECT_EQ(summary.fFolders, 0u);
    struct stat st;
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_TRUE(tree(dir) == (Tree{{"a.txt", "a"}}));
}

// asUser runs `step` in a child process as the user and group 65534 (the superuser passes every
// permission check that the step is about), or in this one when the tests do not run as root;
// it returns the extraction problem the step met (-1: none, 100: the child failed otherwise).
int asUser(const std::function<void()>& step) {
    if (::geteuid() != 0)
        return problemOf(step);
    const pid_t child = ::fork();
    if (child < 0)
        return 100;
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
            ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(100);
        int problem = 100;
        try {
            problem = problemOf(step);
        } catch (...) {
        }
        ::_exit(problem < 0 ? 0 : problem + 1);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return 100;
    return WEXITSTATUS(status) - 1;
}

TEST(Extractor, FolderModesGoDeepestFirstAndAFailureLeavesNoFolderOutOfReach) {
    Sandbox box;
    ASSERT_EQ(::chmod(box.dir().c_str(), 0755), 0);
    // `a/` may not be entered once it has its mode: it gets it after `a/b/` has had its own.
    const std::string closed = pyZip(box, "closed.zip", R"(
def folder(name, mode):
    i = zipfile.ZipInfo(name)
    i.create_system = 3
    i.external_attr = (0o40000 | mode) << 16
    z.writestr(i, '')
folder('a/', 0o400)
folder('a/b/', 0o700)
z.writestr('a/b/f.txt', 'f')
)");
    // `x/` is someone else's, so its mode cannot be set: the run fails, and leaves neither what
    // it made (`x/a/` would have lost the right to read and write it, with a file of the run
    // inside) nor a mode changed (of the user's own `e/`).
    const std::string foreign = pyZip(box, "foreign.zip", R"(
z.writestr('x/a/f.txt', 'f')
for name, mode in (('x/a/', 0o100), ('e/', 0o500), ('x/', 0o755)):
    i = zipfile.ZipInfo(name)
    i.create_system = 3
    i.external_attr = (0o40000 | mode) << 16
    z.writestr(i, '')
)");
    for (const char* zip : {"closed.zip", "foreign.zip"}) {
        SCOPED_TRACE(zip);
        const std::string dir = box.path(std::string("out-") + zip);
        fs::create_directories(dir + "/x");
        fs::create_directories(dir + "/e");
        ASSERT_EQ(::chmod((dir + "/x").c_str(), 0777), 0);
        ASSERT_EQ(::chmod((dir + "/e").c_str(), 0755), 0);
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
            ASSERT_EQ(::chown((dir + "/e").c_str(), 65534, 65534), 0);
        } else if (zip == std::string("foreign.zip")) {
            continue; // without root, no folder can be someone else's
        }
        pkg::PkgExtractOptions options;
        options.fRestoreModes = true;
        options.fRemoveAllOnFailure = true;
        const int problem = asUser([&] { extract(box.path(zip), dir, options); });
        struct stat st;
        if (zip == std::string("closed.zip")) {
            EXPECT_EQ(problem, -1);
            ASSERT_EQ(::stat((dir + "/a").c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0400u);
            ASSERT_EQ(::stat((dir + "/a/b").c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0700u);
        } else {
            EXPECT_EQ(problem, pkg::PkgExtract_System);
            // Everything the run made is gone, and the folders that were there are as they were.
            EXPECT_TRUE(tree(dir) == (Tree{{"e/", ""}, {"x/", ""}}));
            ASSERT_EQ(::stat((dir + "/x").c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0777u);
            ASSERT_EQ(::stat((dir + "/e").c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0755u);
        }
    }
}

TEST(Extractor, UndoingARunReachesEverythingItMadeAndChanged) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "the folders must belong to another user than the one undoing";
    // What a run leaves when it fails while folders get their modes: folders it made that the
    // user may neither read nor write, with a file of the run inside, and the user's own folder
    // with a mode the run gave it and a file of the user's kept aside in it.
    Sandbox box;
    ASSERT_EQ(::chmod(box.dir().c_str(), 0755), 0);
    const std::string dir = box.path("out");
    fs::create_directories(dir + "/m/n");
    fs::create_directories(dir + "/e");
    writeFile(dir + "/m/n/new.txt", "new");
    writeFile(dir + "/e/f.txt", "new");
    std::string kept;
    pkg::zip::hiddenName(7, kept);
    writeFile(dir + "/e/" + kept, "mine");
    ASSERT_EQ(run("chown -R 65534:65534 " + quote(dir)), 0);
    ASSERT_EQ(::chmod((dir + "/m/n").c_str(), 0100), 0);
    ASSERT_EQ(::chmod((dir + "/m").c_str(), 0100), 0);
    ASSERT_EQ(::chmod((dir + "/e").c_str(), 0500), 0);
    // The run's tree knows "e" too, but only "m" and "m/n" are marked made.
    pkg::zip::FolderTree folders;
    folders.add("e");
    folders.markMade(folders.add("m/n"));
    folders.markMade(folders.find("m"));
    const int problem = asUser([&] {
        const pkg::zip::ExtractFolder folder(dir);
        folder.restoreModes({{"e", 0755}});
        const std::string paths[] = {"m/n/new.txt", "e/f.txt"};
        folder.removeMade({0}, {{1, 7}}, folders,
                          [&](std::uint32_t entry) -> const std::string& { return paths[entry]; });
    });
    EXPECT_EQ(problem, -1);
    EXPECT_TRUE(tree(dir) == (Tree{{"e/", ""}, {"e/f.txt", "mine"}}));
    struct stat st;
    ASSERT_EQ(::stat((dir + "/e").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
}

TEST(Extractor, RestoresTimesAndUnixModes) {
    Sandbox box;
    // For create_system 3, Unix, the mode sits in the upper 16 bits of external_attr; 0 stands for
    // DOS, which has no such mode. The seconds are all even because zip times count in steps of
    // two.
    const std::string zip = pyZip(box, "p.zip", R"(
def entry(name, mode, when, data=b''):
    i = zipfile.ZipInfo(name, when)
    i.create_system = 3
    i.external_attr = mode << 16
    z.writestr(i, data)
entry('tool', 0o104750, (2001, 2, 3, 4, 5, 6), b'run me')
entry('dir/', 0o40710, (1999, 12, 31, 23, 59, 58))
entry('dir/plain.txt', 0o100640, (2020, 7, 1, 12, 0, 0), b'text')
dos = zipfile.ZipInfo('dos.txt', (2010, 1, 1, 0, 0, 0))
dos.create_system = 0
dos.external_attr = 0x20
z.writestr(dos, b'dos')
)");
    pkg::PkgExtractOptions options;
    options.fRestoreTimes = true;
    options.fRestoreModes = true;
    extract(zip, box.path("out"), options);
    // The umask can be read only by setting it, so it is put back at once. It belongs to the whole
    // process, so no other thread should be creating files meanwhile.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    // Zip times carry no time zone, so the expected values are built as local time too.
    auto localTime = [](int y, int mo, int d, int h, int mi, int s) {
        std::tm t{};
        t.tm_year = y - 1900;
        t.tm_mon = mo - 1;
        t.tm_mday = d;
        t.tm_hour = h;
        t.tm_min = mi;
        t.tm_sec = s;
        // With -1, mktime works out for itself whether daylight saving applies on the date; a
        // fixed value could shift the summer or the winter cases by an hour.
        t.tm_isdst = -1;
        return std::mktime(&t);
    };
    struct Case {
        const char* path;
        mode_t mode;
        std::time_t when;
    };
    // The record dir/ comes before dir/plain.txt. Creating the file changes the folder's
    // modification time, so a folder's time lasts only if it is set after its content is written.
    const Case cases[] = {
        {"tool", 0750, localTime(2001, 2, 3, 4, 5, 6)}, // setuid dropped
        {"dir", 0710, localTime(1999, 12, 31, 23, 59, 58)},
        {"dir/plain.txt", 0640, localTime(2020, 7, 1, 12, 0, 0)},
        {"dos.txt", 0666, localTime(2010, 1, 1, 0, 0, 0)}, // not made on Unix: the default
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        struct stat st;
        // lstat looks at the path itself and would not follow a link. The check is fatal because
        // st stays unset when the call fails.
        ASSERT_EQ(::lstat(box.path(std::string("out/") + c.path).c_str(), &st), 0);
        // The mask 07777 keeps the setuid, setgid and sticky bits in view, so a mode of 04750 on
        // tool would fail the comparison. The umask still applies: with 022, the expected 0666 of
        // dos.txt becomes 0644.
        EXPECT_EQ(st.st_mode & 07777, c.mode & ~mask);
        EXPECT_EQ(st.st_mtime, c.when);
    }
}

TEST(Extractor, ExtractsThePackageThatWasOpenedWhateverHappensToItsName) {
    Sandbox box;
    const char kOld[] = "z.writestr('a.txt', 'opened')\nz.writestr('d/b.txt', 'x' * 70000, 8)\n";
    const Tree opened{{"a.txt", "opened"}, {"d/", ""}, {"d/b.txt", std::string(70000, 'x')}};
    struct Case {
        const char* what;
        std::function<void(const std::string&)> change;
    };
    const Case cases[] = {
        {"renamed", [&box](const std::string& zip) { fs::rename(zip, box.path("moved.zip")); }},
        {"removed", [](const std::string& zip) { fs::remove(zip); }},
        {"replaced",
         [&box](const std::string& zip) {
             // Another package of the same layout, put in its place by a rename.
             pyZip(box, "other.zip",
                   "z.writestr('a.txt', 'swapped')\nz.writestr('d/b.txt', 'y' * 70000, 8)\n");
             fs::rename(box.path("other.zip"), zip);
         }},
    };
    for (unsigned threads : {1u, 4u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " " + std::to_string(threads));
            const std::string zip = pyZip(box, "p.zip", kOld);
            pkg::PkgPackagePtr package = openRead(zip);
            c.change(zip);
            const std::string dir =
                box.path(std::string("out-") + c.what + std::to_string(threads));
            fs::create_directories(dir);
            pkg::PkgExtractOptions options;
            options.fThreads = threads;
            EXPECT_EQ(problemOf([&] { pkg::extractPackage(*package, dir, options); }), -1);
            package->close();
            EXPECT_TRUE(tree(dir) == opened);
        }
    }
}

// MemoryFileSystem keeps read-only files in memory under names that are no paths on disk.
class MemoryFileSystem : public pkg::IPkgFileSystem<pkg::PkgAppContext> {
public:
    typedef pkg::IPkgFileSystem<pkg::PkgAppContext> Base;

    void put(const std::string& name, const std::string& bytes) { fFiles[name] = bytes; }

    FilePtr openFile(const NamePtr& name, std::ios_base::openmode mode) override {
        const auto found = fFiles.find(name->getName());
        if (found == fFiles.end() || (mode & std::ios_base::out))
            throw pkg::PkgIOException(pkg::PkgErr_UnsupportedOperation);
        return FilePtr(new File(this, name, found->second));
    }
    FilePtr createTempFile() override { throw pkg::PkgIOException(pkg::PkgErr_CreateTempFile); }
    FilePtr reopenTempFileByName(const NamePtr&, std::ios_base::openmode) override {
        throw pkg::PkgIOException(pkg::PkgErr_OpenTempFile);
    }
    void deleteTempFileByName(const NamePtr&) override {}
    NamePtr getFSFileName(const String& path) override { return NamePtr(new Name(this, path)); }

private:
    class Name : public pkg::IPkgFSFileName<pkg::PkgAppContext> {
    public:
        Name(Base* owner, const String& path) : fOwner(owner), fPath(path) {}
        Base* getFileSystem() const override { return fOwner; }
        String getName() const override { return fPath; }

    private:
        Base* fOwner;
        String fPath;
    };

    class File : public pkg::IPkgFSFile<pkg::PkgAppContext> {
    public:
        File(Base* owner, const NamePtr& name, const std::string& bytes)
            : fOwner(owner), fName(name), fBytes(bytes) {}
        std::ios_base::openmode getMode() const override { return std::ios_base::in; }
        int close() override { return 0; }
        int read(void* buffer, int n) override {
            const std::size_t count = std::min<std::size_t>(
                static_cast<std::size_t>(n), fPos < fBytes.size() ? fBytes.size() - fPos : 0);
            std::memcpy(buffer, fBytes.data() + std::min(fPos, fBytes.size()), count);
            fPos += count;
            return static_cast<int>(count);
        }
        int write(const void*, int) override { throw pkg::PkgIOException(pkg::PkgErr_WriteFile); }
        int seek(std::int64_t offset, int whence) override {
            const std::int64_t base = whence == 0   ? 0
                                      : whence == 1 ? static_cast<std::int64_t>(fPos)
                                                    : static_cast<std::int64_t>(fBytes.size());
            fPos = static_cast<std::size_t>(std::max<std::int64_t>(0, base + offset));
            return 0;
        }
        std::int64_t tell() override { return static_cast<std::int64_t>(fPos); }
        int flush() override { return 0; }
        int truncate(std::int64_t) override { return 0; }
        std::uint32_t getCapabilities() override { return kCapSeekable; }
        Base* getFileSystem() const override { return fOwner; }
        NamePtr getName() const override { return fName; }

    private:
        Base* fOwner;
        NamePtr fName;
        const std::string& fBytes;
        std::size_t fPos = 0;
    };

    std::map<std::string, std::string> fFiles;
};

TEST(Extractor, APackageOnTheCallersOwnFileSystemExtracts) {
    Sandbox box;
    runPython(box, kMixedPackage);
    const std::string zip = box.path("mixed.zip");
    MemoryFileSystem memory;
    memory.put("memory:mixed", readFile(zip));
    pkg::PkgPackagePtr package = factory()->openPackage(
        "memory:mixed", std::ios_base::in | std::ios_base::binary, &memory, nullptr, nullptr);
    pkg::PkgExtractOptions one;
    extract(zip, box.path("from-disk"), one);
    const Tree expected = tree(box.path("from-disk"));
    for (unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        const std::string dir = box.path("memory" + std::to_string(threads));
        fs::create_directories(dir);
        pkg::PkgExtractOptions options;
        options.fThreads = threads;
        EXPECT_EQ(problemOf([&] { pkg::extractPackage(*package, dir, options); }), -1);
        EXPECT_TRUE(tree(dir) == expected);
    }
    // The package still reads as before: the extraction left its file where it was.
    EXPECT_EQ(content(package, "d00/sub0/f0.txt"), readFile(box.path("from-disk/d00/sub0/f0.txt")));
    package->close();
}

// faultsOf returns "name: problem" for each fault of a verify-only summary, in its order.
std::vector<std::string> faultsOf(const pkg::PkgExtractSummary& summary) {
    std::vector<std::string> found;
    for (const pkg::PkgExtractException& fault : summary.fFaults)
        found.push_back(fault.getEntry() + ": " + std::to_string(fault.getProblem()));
    return found;
}

TEST(Extractor, VerifyingChecksEveryEntryAndWritesNothing) {
    Sandbox box;
    runPython(box, kMixedPackage);
    const std::string zip = box.path("mixed.zip");
    // A small stored entry, a large deflated one and a middling one, out of their order.
    corruptCRC(zip, "d10/sub0/f3.txt");
    corruptCRC(zip, "d00/sub0/f0.txt");
    corruptCRC(zip, "d05/sub1/f1.txt");
    const std::vector<std::string> expected = {
        "d00/sub0/f0.txt: " + std::to_string(pkg::PkgExtract_CRCMismatch),
        "d05/sub1/f1.txt: " + std::to_string(pkg::PkgExtract_CRCMismatch),
        "d10/sub0/f3.txt: " + std::to_string(pkg::PkgExtract_CRCMismatch)};
    // An existing folder stays as it was, a missing one stays missing, and no folder at all
    // is needed.
    fs::create_directories(box.path("kept"));
    writeFile(box.path("kept/d00"), "mine");
    const std::string folders[] = {box.path("kept"), box.path("absent"), ""};
    for (unsigned threads : {1u, 8u}) {
        for (const std::string& folder : folders) {
            SCOPED_TRACE(std::to_string(threads) + " threads into '" + folder + "'");
            pkg::PkgExtractOptions options;
            options.fVerifyOnly = true;
            options.fThreads = threads;
            options.fRemoveAllOnFailure = true;
            pkg::PkgPackagePtr package = openRead(zip);
            const pkg::PkgExtractSummary summary = pkg::extractPackage(*package, folder, options);
            package->close();
            EXPECT_EQ(summary.fFiles, 300u);
            EXPECT_EQ(summary.fFolders, 0u);
            EXPECT_EQ(faultsOf(summary), expected);
            ASSERT_EQ(summary.fFaults.size(), 3u);
            EXPECT_EQ(std::string(summary.fFaults[0].what()).rfind("CRC-32 is ", 0), 0u);
        }
        EXPECT_TRUE(tree(box.path("kept")) == (Tree{{"d00", "mine"}}));
        EXPECT_FALSE(fs::exists(box.path("absent")));
    }
    // A verify-only run of the intact package finds nothing.
    runPython(box, kMixedPackage);
    pkg::PkgExtractOptions options;
    options.fVerifyOnly = true;
    options.fThreads = 4;
    pkg::PkgPackagePtr package = openRead(zip);
    EXPECT_TRUE(pkg::extractPackage(*package, "", options).fFaults.empty());
    package->close();
}

TEST(Extractor, VerifyingNamesEntriesItCannotDecodeAndSharedDataAndGoesOn) {
    Sandbox box;
    const std::string zip =
        pyZip(box, "p.zip",
              "z.writestr('a.txt', 'x' * 1000, 8)\nz.writestr('b.txt', 'y')\n"
              "z.writestr('c.bin', 'z' * 100, 8)\nz.writestr('../d.txt', 'outside', 8)\n"
              "z.writestr('./a.txt', 'again')\nz.writestr('e.txt', 'e' * 5000, 8)\n");
    std::string bytes = readFile(zip);
    // b.txt's central record points at a.txt's local header, as the overlapping zip bomb does;
    // c.bin's says deflate64 (method 9), which the library does not decode.
    std::string::size_type central = bytes.find("PK\x01\x02");
    central = bytes.find("PK\x01\x02", central + 4);
    for (int i = 0; i < 4; ++i)
        bytes[central + 42 + i] = 0;
    central = bytes.find("PK\x01\x02", central + 4);
    bytes[central + 10] = 9;
    writeFile(zip, bytes);
    for (unsigned threads : {1u, 3u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        pkg::PkgExtractOptions options;
        options.fVerifyOnly = true;
        options.fThreads = threads;
        options.fNameRule = pkg::PkgName_Refuse; // names are not written, so not judged
        pkg::PkgPackagePtr package = openRead(zip);
        const pkg::PkgExtractSummary summary = pkg::extractPackage(*package, "", options);
        package->close();
        // a.txt and b.txt share their data: the one is cut short by the other's header, the
        // other reads bytes that are not its own.
        const std::vector<std::string> expected = {
            "a.txt: " + std::to_string(pkg::PkgExtract_Overlap),
            "b.txt: " + std::to_string(pkg::PkgExtract_CRCMismatch),
            "c.bin: " + std::to_string(pkg::PkgExtract_Package)};
        EXPECT_EQ(faultsOf(summary), expected);
        EXPECT_EQ(summary.fFiles, 6u);
        ASSERT_EQ(summary.fFaults.size(), 3u);
        EXPECT_EQ(summary.fFaults[2].getErrorCode(), pkg::PkgErr_UnsupportedOperation);
        EXPECT_STREQ(summary.fFaults[2].what(), "compressed with deflate64 (method 9)");
    }
}

} // namespace
