// Updates of the package file itself that die part way: a failure that sticks from one call
// on (as a crash stops everything after it) and a process killed with SIGKILL at one call after
// another. Whatever the call, the package that the next open finds is either byte for byte the
// earlier one or complete with the change, and Info-ZIP accepts it; no journal is left behind.
#include "FaultFileSystem.h"
#include "PackageContents.h"
#include "RobustnessEnvironment.h"
#include "ZipBuilder.h"

#include <pkglib/UpdateInPlace.h>

#include <fcntl.h>
#include <functional>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace robust {
namespace {

const char kJournal[] = ".pkg-journal";

// The package: entries big enough for several writes, the last of which a change removes.
const std::vector<std::pair<std::string, std::string>> kEntries = {
    {"mimetype", "application/vnd.orvex.vumo"},
    {"a.txt", std::string(50000, 'a') + "end of a"},
    {"b.txt", std::string(3000, 'b')},
    {"c.txt", std::string(70000, 'c') + "end of c"}};

std::string makePackage(const Sandbox& box) {
    ziptest::ZipBuilder zip;
    for (const auto& [name, bytes] : kEntries)
        zip.add(name == "mimetype" ? ziptest::stored(name, bytes) : ziptest::deflated(name, bytes));
    const std::string path = box.path("package.vumo");
    writeFile(path, zip.finish());
    return path;
}

// Change is one way of changing the package file itself, with what the package then holds.
struct Change {
    const char* name;
    std::function<void(const pkg::PkgPackagePtr&)> apply;
    std::function<void(Contents&)> expect;
};

const std::string kAdded = std::string(40000, 'n') + "end of new";

const Change kChanges[] = {
    {"AddInPlace",
     [](const pkg::PkgPackagePtr& package) {
         writeEntry(package, "new.txt", kAdded);
         package->doUNSAFEUpdateInPlace();
     },
     [](Contents& c) { c["new.txt"] = kAdded; }},
    {"RemoveLastInPlace",
     [](const pkg::PkgPackagePtr& package) {
         package->getFile("c.txt", true)->remove();
         package->doUNSAFEUpdateInPlace();
     },
     [](Contents& c) { c.erase("c.txt"); }},
    {"CommentInPlace",
     [](const pkg::PkgPackagePtr& package) {
         package->setProperty(pkg::kPropComment, "a new comment");
         package->doUNSAFEUpdateInPlace();
     },
     [](Contents&) {}},
    {"WriteStraightInPlace",
     [](const pkg::PkgPackagePtr& package) {
         pkg::beginUpdateInPlace(*package);
         writeEntry(package, "new.txt", kAdded);
         writeEntry(package, "second.txt", kAdded + "2");
         package->endUpdate();
     },
     [](Contents& c) {
         c["new.txt"] = kAdded;
         c["second.txt"] = kAdded + "2";
     }},
    {"AppendingUpdate",
     [](const pkg::PkgPackagePtr& package) {
         package->beginUpdate();
         writeEntry(package, "new.txt", kAdded);
         package->endUpdate();
     },
     [](Contents& c) { c["new.txt"] = kAdded; }},
};

Contents expectedAfter(const Change& change) {
    Contents contents(kEntries.begin(), kEntries.end());
    change.expect(contents);
    return contents;
}

bool infoZipAccepts(const std::string& path) {
    return std::system(("unzip -tqq '" + path + "' >/dev/null 2>&1").c_str()) == 0;
}

// checkRecovered opens the package as a reader and then as a writer would after the change
// died, and checks that it is the earlier package or the changed one, with no journal left.
void checkRecovered(const std::string& path, const std::string& before, const Change& change) {
    const bool journalLeft = exists(path + kJournal);
    // A reader does not touch the package: it reads it, or says that a writer must restore it.
    try {
        pkg::PkgFactory::getInstance()->openPackage(pkg::PkgString(path), kRead, nullptr, nullptr,
                                                    nullptr);
    } catch (const pkg::PkgException& e) {
        ASSERT_TRUE(journalLeft) << "a reader failed with no journal: " << e.what();
        EXPECT_NE(std::string(e.what()).find("was interrupted"), std::string::npos) << e.what();
    }
    Contents found;
    {
        pkg::PkgPackagePtr package = pkg::PkgFactory::getInstance()->openPackage(
            pkg::PkgString(path), kInOut, nullptr, nullptr, nullptr);
        found = contentsOf(package);
        package->close();
    }
    EXPECT_FALSE(exists(path + kJournal)) << "the journal outlived the recovery";
    if (readFile(path) != before) {
        ASSERT_EQ(found, expectedAfter(change)) << "neither the earlier package nor the new one";
    }
    EXPECT_TRUE(infoZipAccepts(path));
}

class JournalRecovery : public ::testing::TestWithParam<Change> {};

TEST_P(JournalRecovery, AFailureThatSticksFromAnyCallOnIsUndoneByTheNextOpen) {
    // From call N on, every call on the package and its journal fails, so that the update's
    // own undo fails too and only the journal is left to put things right.
    for (FaultOp op : {FaultOp::Any, FaultOp::Write, FaultOp::Sync, FaultOp::Truncate}) {
        for (int nth = 1;; ++nth) {
            SCOPED_TRACE("op " + std::to_string(static_cast<int>(op)) + " call #" +
                         std::to_string(nth));
            ASSERT_LT(nth, 3000) << "the change never got through";
            Sandbox box;
            const std::string path = makePackage(box);
            const std::string before = readFile(path);
            FaultFileSystem fs;
            {
                pkg::PkgPackagePtr package = pkg::PkgFactory::getInstance()->openPackage(
                    pkg::PkgString(path), kInOut, &fs, nullptr, nullptr);
                FaultPlan plan;
                plan.kind = FaultKind::IOError;
                plan.op = op;
                plan.nth = nth;
                plan.target = [path](const std::string& name) {
                    return name.compare(0, path.size(), path) == 0;
                };
                fs.setPlan(plan);
                try {
                    GetParam().apply(package);
                } catch (const pkg::PkgException&) {
                }
                try {
                    package->close();
                } catch (const pkg::PkgException&) {
                }
            }
            const bool done = fs.injected() == 0;
            checkRecovered(path, before, GetParam());
            if (done) {
                EXPECT_NE(readFile(path), before) << "the change was not made";
                break;
            }
        }
    }
}

TEST_P(JournalRecovery, AProcessKilledAtAnyCallLeavesWhatTheNextOpenRestoresOrFindsComplete) {
    for (int nth = 1;; ++nth) {
        SCOPED_TRACE("killed at call #" + std::to_string(nth));
        ASSERT_LT(nth, 3000) << "the change never got through";
        Sandbox box;
        const std::string path = makePackage(box);
        const std::string before = readFile(path);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            FaultFileSystem fs;
            FaultPlan plan;
            plan.kind = FaultKind::Kill;
            plan.nth = nth;
            fs.setPlan(plan);
            try {
                pkg::PkgPackagePtr package = pkg::PkgFactory::getInstance()->openPackage(
                    pkg::PkgString(path), kInOut, &fs, nullptr, nullptr);
                GetParam().apply(package);
                package->close();
            } catch (...) {
                ::_exit(2);
            }
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        ASSERT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
            << "the change failed without being killed";
        checkRecovered(path, before, GetParam());
        if (!killed) {
            EXPECT_NE(readFile(path), before) << "the change was not made";
            RecordProperty("calls", nth);
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, JournalRecovery, ::testing::ValuesIn(kChanges),
                         [](const ::testing::TestParamInfo<Change>& info) {
                             return std::string(info.param.name);
                         });

// interruptedJournal has a child start adding to the package at `path` and die once the journal
// is synced, before anything of the package changes, and returns the journal it left there.
std::string interruptedJournal(const std::string& path) {
    const pid_t child = ::fork();
    if (child == 0) {
        FaultFileSystem fs;
        FaultPlan plan;
        plan.kind = FaultKind::Kill;
        plan.op = FaultOp::Truncate; // the first cut comes after the journal is synced
        fs.setPlan(plan);
        pkg::PkgPackagePtr package = pkg::PkgFactory::getInstance()->openPackage(
            pkg::PkgString(path), kInOut, &fs, nullptr, nullptr);
        // Written straight into the package, the change leaves no staging file behind the
        // killed child for the tests that follow in this process.
        for (const Change& change : kChanges)
            if (std::string(change.name) == "WriteStraightInPlace")
                change.apply(package);
        ::_exit(0);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    return readFile(path + kJournal);
}

// withForeignTail returns `journal` with every saved byte replaced and its checksum made
// right again: what anyone who can read the package can write.
std::string withForeignTail(std::string journal) {
    const std::size_t head = 40, end = journal.size() - 12;
    for (std::size_t i = head; i < end; ++i)
        journal[i] = 'X';
    const std::uint32_t sum = ziptest::crc(journal.substr(0, end));
    for (int i = 0; i < 4; ++i)
        journal[end + i] = static_cast<char>(sum >> (8 * i));
    return journal;
}

TEST(JournalRecovery, AJournalOfAnotherFileOrCutShortIsDroppedAndThePackageLeftAlone) {
    Sandbox box;
    const std::string path = makePackage(box);
    const std::string before = readFile(path);
    // A complete journal taken of the package, then the package changed before its guard.
    const std::string journal = interruptedJournal(path);
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(readFile(path), before);
    // The byte just before the offset the journal saves from (little-endian at 16).
    std::uint64_t from = 0;
    for (int i = 23; i >= 16; --i)
        from = (from << 8) | static_cast<unsigned char>(journal[i]);
    ASSERT_GT(from, 0u);
    std::string other = before;
    other[from - 1] ^= 1;
    for (const std::string& left :
         {journal.substr(0, journal.size() - 1), journal.substr(0, 20), std::string()}) {
        writeFile(path + kJournal, left);
        pkg::PkgFactory::getInstance()
            ->openPackage(pkg::PkgString(path), kInOut, nullptr, nullptr, nullptr)
            ->close();
        EXPECT_FALSE(exists(path + kJournal));
        EXPECT_EQ(readFile(path), before);
    }
    writeFile(path, other);
    writeFile(path + kJournal, journal);
    pkg::PkgFactory::getInstance()
        ->openPackage(pkg::PkgString(path), kInOut, nullptr, nullptr, nullptr)
        ->close();
    EXPECT_FALSE(exists(path + kJournal));
    EXPECT_EQ(readFile(path), other) << "a journal of other bytes was replayed";
}

// Planting is a way in which somebody other than the package's owner leaves a journal that
// fits the package beside it.
struct Planting {
    const char* name;
    std::function<void(const Sandbox&, const std::string& at, const std::string& journal)> plant;
};

const Planting kPlantings[] = {
    {"OwnedByAnotherUser",
     [](const Sandbox&, const std::string& at, const std::string& journal) {
         writeFile(at, journal);
         ASSERT_EQ(::chown(at.c_str(), 65534, 65534), 0);
     }},
    {"LinkToAJournal",
     [](const Sandbox& box, const std::string& at, const std::string& journal) {
         writeFile(box.path("elsewhere"), journal);
         ASSERT_EQ(::symlink(box.path("elsewhere").c_str(), at.c_str()), 0);
     }},
    {"WritableByOthers",
     [](const Sandbox&, const std::string& at, const std::string& journal) {
         writeFile(at, journal);
         ASSERT_EQ(::chmod(at.c_str(), 0666), 0);
     }},
    {"WithASecondName",
     [](const Sandbox& box, const std::string& at, const std::string& journal) {
         writeFile(at, journal);
         ASSERT_EQ(::link(at.c_str(), box.path("second").c_str()), 0);
     }},
};

class PlantedJournal : public ::testing::TestWithParam<Planting> {};

TEST_P(PlantedJournal, IsNeitherAppliedNorRemovedAndTheOwnersPackageOpensAsItIs) {
    if (::geteuid() != 0 && std::string(GetParam().name) == "OwnedByAnotherUser")
        GTEST_SKIP() << "giving a file to another user needs the superuser";
    Sandbox box;
    const std::string path = makePackage(box);
    const std::string before = readFile(path);
    const std::string journal = withForeignTail(interruptedJournal(path));
    ASSERT_EQ(::unlink((path + kJournal).c_str()), 0);
    GetParam().plant(box, path + kJournal, journal);
    const Contents contents(kEntries.begin(), kEntries.end());
    pkg::PkgPackagePtr reader = pkg::PkgFactory::getInstance()->openPackage(
        pkg::PkgString(path), kRead, nullptr, nullptr, nullptr);
    EXPECT_EQ(contentsOf(reader), contents);
    reader->close();
    pkg::PkgPackagePtr writer = pkg::PkgFactory::getInstance()->openPackage(
        pkg::PkgString(path), kInOut, nullptr, nullptr, nullptr);
    EXPECT_EQ(contentsOf(writer), contents);
    writer->close();
    EXPECT_EQ(readFile(path), before) << "a planted journal was replayed";
    EXPECT_TRUE(exists(path + kJournal)) << "a file that is not ours was removed";
    EXPECT_EQ(readFile(path + kJournal), journal);
}

INSTANTIATE_TEST_SUITE_P(Plantings, PlantedJournal, ::testing::ValuesIn(kPlantings),
                         [](const ::testing::TestParamInfo<Planting>& info) {
                             return std::string(info.param.name);
                         });

// Holder is a writer still at work on the package at `path`; hold starts it and returns what
// ends it.
struct Holder {
    const char* name;
    std::function<std::function<void()>(const std::string& path)> hold;
};

const Holder kHolders[] = {
    {"UpdateBegunInThisProcess",
     [](const std::string& path) -> std::function<void()> {
         pkg::PkgPackagePtr package = pkg::PkgFactory::getInstance()->openPackage(
             pkg::PkgString(path), kInOut, nullptr, nullptr, nullptr);
         package->beginUpdate();
         writeEntry(package, "new.txt", kAdded);
         return [package] {
             package->endUpdate();
             package->close();
         };
     }},
    {"ChildHoldingTheJournalLocked",
     [](const std::string& path) -> std::function<void()> {
         interruptedJournal(path);
         int ready[2], done[2];
         EXPECT_EQ(::pipe(ready), 0);
         EXPECT_EQ(::pipe(done), 0);
         const pid_t child = ::fork();
         if (child == 0) {
             ::close(ready[0]);
             ::close(done[1]);
             const int fd = ::open((path + kJournal).c_str(), O_RDONLY);
             char byte = ::flock(fd, LOCK_EX) == 0 ? 1 : 0;
             (void)!::write(ready[1], &byte, 1);
             (void)!::read(done[0], &byte, 1);
             ::_exit(0);
         }
         ::close(ready[1]);
         ::close(done[0]);
         char locked = 0;
         EXPECT_EQ(::read(ready[0], &locked, 1), 1);
         EXPECT_EQ(locked, 1);
         ::close(ready[0]);
         return [child, done] {
             ::close(done[1]);
             int status = 0;
             ::waitpid(child, &status, 0);
         };
     }},
};

class UpdateUnderWay : public ::testing::TestWithParam<Holder> {};

TEST_P(UpdateUnderWay, IsNeitherReadNorRestoredUntilTheWriterIsDone) {
    Sandbox box;
    const std::string path = makePackage(box);
    const std::function<void()> release = GetParam().hold(path);
    const std::string during = readFile(path);
    const std::string journal = readFile(path + kJournal);
    ASSERT_FALSE(journal.empty());
    for (const std::ios_base::openmode mode : {kRead, kInOut}) {
        try {
            pkg::PkgFactory::getInstance()->openPackage(pkg::PkgString(path), mode, nullptr,
                                                        nullptr, nullptr);
            ADD_FAILURE() << "opened under a writer at work, mode " << mode;
        } catch (const pkg::PkgException& e) {
            EXPECT_NE(std::string(e.what()).find("is being updated"), std::string::npos)
                << e.what();
        }
        EXPECT_EQ(readFile(path), during) << "changed under a writer at work";
        EXPECT_EQ(readFile(path + kJournal), journal);
    }
    release();
    pkg::PkgFactory::getInstance()
        ->openPackage(pkg::PkgString(path), kInOut, nullptr, nullptr, nullptr)
        ->close();
    EXPECT_FALSE(exists(path + kJournal));
    EXPECT_TRUE(infoZipAccepts(path));
}

INSTANTIATE_TEST_SUITE_P(Holders, UpdateUnderWay, ::testing::ValuesIn(kHolders),
                         [](const ::testing::TestParamInfo<Holder>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace robust
