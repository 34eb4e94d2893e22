// The package library on a file system that fails: saveAs, updates of the package file and
// extraction through streams, with short writes, a full disk, read errors, an output that cannot
// seek and a failure on the Nth call. A failed save leaves the original byte for byte and no
// partial copy; a failed update can be cancelled and the package still opens with what it
// held; no staging file outlives close().
#include "FaultFileSystem.h"
#include "HostileReader.h"
#include "PackageContents.h"
#include "RobustnessEnvironment.h"
#include "ToolRun.h"
#include "ZipBuilder.h"

#include <pkglib/UpdateInPlace.h>

#include <cctype>
#include <functional>
#include <map>
#include <sys/stat.h>

namespace robust {
namespace {

// Each test runs one cycle: makeOriginal writes a small package, the library opens it through a
// FaultFileSystem that is still disarmed, a FaultPlan is armed, and a save, an update or a read is
// run. The plan is then disarmed, so that cancelling and closing work on a sound file system, and
// injected() tells whether the fault was met. The results are read back through the default file
// system, which takes no faults. The exhaustive tests raise the number of the failing call until a
// run meets no fault. The staging folder belongs to the whole process, so each run has to leave it
// empty for the next.
const std::ios_base::openmode kNewFile =
    std::ios_base::out | std::ios_base::trunc | std::ios_base::binary;

// Repeatable pseudo-random bytes: the same size and seed give the same string, so a test can build
// its expected contents again instead of keeping them. Such bytes hardly deflate, so an entry
// keeps its size in the file.
std::string noise(size_t size, std::uint32_t seed) {
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        // The multiplication wraps modulo 2^32, which is defined for unsigned values. The top byte
        // is taken because the low bits of such a generator repeat after short periods. With seed
        // 1 the first state is 1015568748, whose top byte is 60.
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    return bytes;
}

// originalContents is what the original package holds; entries are big enough that a save
// takes many writes and an appended update passes the end-record search window.
Contents originalContents() {
    // The map sorts by name, so the archive gets a.txt, b.bin, dir/c.txt and mimetype in that
    // order. The tail of a.txt differs from its run of 60000 equal letters, so a copy cut short or
    // padded cannot compare equal.
    return {{"mimetype", "application/vnd.orvex.vumo"},
            {"a.txt", std::string(60000, 'a') + "end of a"},
            {"b.bin", noise(90000, 1)},
            {"dir/c.txt", "c"}};
}

// Builds the archive with the test's own ZipBuilder and writes it with plain file calls, so
// neither the library nor a fault plan has a part in it and no call is counted.
std::string makeOriginal(const Sandbox& box) {
    ziptest::ZipBuilder zip;
    // Only a.txt is deflated. The staging tests depend on this: seeking in a deflated entry is
    // what makes the library stage its inflated data.
    for (const auto& [name, bytes] : originalContents())
        zip.add(name == "a.txt" ? ziptest::deflated(name, bytes) : ziptest::stored(name, bytes));
    std::string path = box.path("original.vumo");
    writeFile(path, zip.finish());
    return path;
}

// changes are what the saves and updates write: a changed entry and a new one.
void applyChanges(const pkg::PkgPackagePtr& package) {
    // Where these bytes go depends on the caller: inside an update they reach the package file at
    // once, outside one they wait in staging files. One entry replaces an old one and one is new,
    // so the package grows from four entries to five.
    writeEntry(package, "a.txt", noise(80000, 2));
    writeEntry(package, "new.txt", std::string(70000, 'n'));
}

// A Fault is one plan, aimed at the output, at the original or at the staging files.
struct Fault {
    std::string what;
    FaultKind kind;
    FaultOp op;
    int nth;
    // Chooses the predicate that targetOf builds: the exact output path, the exact path of the
    // original, or the temporary files the file system has handed out.
    enum Target { Output, Original, Staging } target;
};

// The text of a fault also becomes its test name, so two texts must differ in their letters and
// digits. A call number must be low enough for the save to reach it, because the test stops when
// nothing was injected.
std::vector<Fault> saveFaults() {
    std::vector<Fault> faults;
    for (int nth : {1, 2, 3, 5, 8, 13, 21})
        faults.push_back({"short write #" + std::to_string(nth) + " of the output",
                          FaultKind::ShortWrite, FaultOp::Write, nth, Fault::Output});
    for (int nth : {1, 4, 12, 30})
        faults.push_back({"full disk from write #" + std::to_string(nth) + " of the output",
                          FaultKind::NoSpace, FaultOp::Write, nth, Fault::Output});
    // Reads are counted from the moment the plan is armed, after the package was opened, so read
    // #1 is the first read that the save itself makes.
    for (int nth : {1, 2})
        faults.push_back({"EIO on read #" + std::to_string(nth) + " of the original",
                          FaultKind::ReadError, FaultOp::Read, nth, Fault::Original});
    faults.push_back({"EIO on the first read of a staging file", FaultKind::ReadError,
                      FaultOp::Read, 1, Fault::Staging});
    // (The output is closed only with the package, after the save.)
    faults.push_back({"EIO on the first seek of the output", FaultKind::IOError, FaultOp::Seek, 1,
                      Fault::Output});
    faults.push_back({"EIO on the first flush of the output", FaultKind::IOError, FaultOp::Flush, 1,
                      Fault::Output});
    return faults;
}

// Turns a fault's target into the predicate that the plan calls with a file's name. Paths are
// compared as plain strings, so they must be spelled as they were given to the library.
std::function<bool(const std::string&)> targetOf(const Fault& fault, const std::string& original,
                                                 const std::string& output,
                                                 const FaultFileSystem& fs) {
    switch (fault.target) {
    case Fault::Output:
        return [output](const std::string& name) { return name == output; };
    case Fault::Original:
        return [original](const std::string& name) { return name == original; };
    default:
        // The list is looked up at each call, through a reference, because staging files may still
        // be created after the plan is armed. The file system must therefore outlive the
        // predicate.
        return [&fs](const std::string& name) {
            for (const std::string& temp : fs.tempNames())
                if (temp == name)
                    return true;
            return false;
        };
    }
}

// saveWith makes the original, opens it through `fs`, changes it, arms `plan` and saves as
// `output`; returns the package error, or -1 when the save succeeded.
int saveWith(FaultFileSystem& fs, const std::string& original, const std::string& output,
             const Fault& fault) {
    int code = -1;
    pkg::PkgPackagePtr package = pkg::PkgFactory::getInstance()->openPackage(
        pkg::PkgString(original), kRead, &fs, nullptr, nullptr);
    // The changes are staged while the plan is still empty, so their writes neither fail nor
    // count.
    applyChanges(package);
    FaultPlan plan;
    plan.kind = fault.kind;
    plan.op = fault.op;
    plan.nth = fault.nth;
    plan.target = targetOf(fault, original, output, fs);
    // Setting the plan restarts the count, so call 1 is the first matching call within saveAs. The
    // plan keeps its default stickiness: with nth 3, calls 1 and 2 succeed and the third and later
    // ones fail.
    fs.setPlan(plan);
    try {
        package->saveAs(pkg::PkgString(output), kNewFile);
    } catch (const pkg::PkgException& e) {
        code = e.getErrorCode();
    }
    // Disarmed before close(), so the package can release its files without meeting the fault. The
    // number of injected failures stays readable for the caller.
    fs.disarm();
    package->close();
    return code;
}

class SaveFaults : public ::testing::TestWithParam<Fault> {};

TEST_P(SaveFaults, AFailedSaveLeavesTheOriginalAndNoPartialCopy) {
    const Fault& fault = GetParam();
    Sandbox box;
    std::string original = makeOriginal(box);
    std::string before = readFile(original);
    std::string output = box.path("saved.vumo");
    FaultFileSystem fs;
    int code = saveWith(fs, original, output, fault);
    // Checked first and fatally: without an injected failure, the checks below would say nothing
    // about failing saves.
    ASSERT_GT(fs.injected(), 0) << fault.what << ": the fault was never reached";
    EXPECT_NE(code, -1) << fault.what << ": the save reported success";
    // Compared as a bool so that a mismatch does not print two whole binary packages.
    EXPECT_EQ(readFile(original) == before, true) << fault.what << ": the original changed";
    EXPECT_FALSE(exists(output)) << fault.what << ": the partial copy is still there";
    EXPECT_TRUE(filesIn(stagingFolder()).empty())
        << fault.what << ": staging files left: " << joined(filesIn(stagingFolder()));
    EXPECT_EQ(contentsOf(original), originalContents());
}

// GoogleTest accepts only letters, digits and underscores in these names, so the rest is dropped:
// "EIO on read #1 of the original" becomes "EIOonread1oftheoriginal".
INSTANTIATE_TEST_SUITE_P(Kinds, SaveFaults, ::testing::ValuesIn(saveFaults()),
                         [](const ::testing::TestParamInfo<Fault>& info) {
                             std::string name;
                             for (char c : info.param.what)
                                 if (std::isalnum(static_cast<unsigned char>(c)))
                                     name += c;
                             return name;
                         });

TEST(SaveFaults, FailingEveryNthCallOfTheOutputInTurnNeverLeavesAPartialCopy) {
    // Fails call 1, 2, 3, ... of any operation on the output until a save gets through.
    Sandbox box;
    std::string original = makeOriginal(box);
    std::string before = readFile(original);
    std::string output = box.path("saved.vumo");
    Contents expected = originalContents();
    expected["a.txt"] = noise(80000, 2);
    expected["new.txt"] = std::string(70000, 'n');
    // If a save makes 40 calls on the output, rounds 1 to 40 each fail from that call on and round
    // 41 gets through, so every call has been the first to fail. The limit only stops a save that
    // never succeeds. The original can be reused because each round first proves it unchanged.
    for (int nth = 1; nth < 2000; ++nth) {
        FaultFileSystem fs;
        Fault fault{"call #" + std::to_string(nth), FaultKind::IOError, FaultOp::Any, nth,
                    Fault::Output};
        int code = saveWith(fs, original, output, fault);
        ASSERT_EQ(readFile(original) == before, true) << fault.what;
        ASSERT_TRUE(filesIn(stagingFolder()).empty()) << fault.what;
        // No injection means the save made fewer than nth calls on the output, which ends the
        // search. The save must then have succeeded with the changed contents.
        if (fs.injected() == 0) {
            EXPECT_EQ(code, -1);
            EXPECT_EQ(contentsOf(output), expected) << "the save that got through";
            RecordProperty("calls_until_success", nth);
            return;
        }
        ASSERT_NE(code, -1) << fault.what << ": a failed call was reported as success";
        ASSERT_FALSE(exists(output)) << fault.what << ": the partial copy is still there";
    }
    FAIL() << "no save got through";
}

TEST(SaveFaults, AnOutputThatCannotSeekGivesAReadablePackageOrACleanFailure) {
    Sandbox box;
    std::string original = makeOriginal(box);
    std::string before = readFile(original);
    std::string output = box.path("saved.vumo");
    FaultFileSystem fs;
    // The operation and the number have no effect for this kind, which applies to the output from
    // its opening on. It is not counted as an injected failure either, so this test cannot check
    // injected().
    Fault fault{"unseekable output", FaultKind::Unseekable, FaultOp::Any, 1, Fault::Output};
    int code = saveWith(fs, original, output, fault);
    EXPECT_EQ(readFile(original), before);
    EXPECT_TRUE(filesIn(stagingFolder()).empty());
    // Both results are allowed, but each has its condition: a reported success must be a complete
    // package, and a reported error must leave no output.
    if (code == -1) {
        Contents expected = originalContents();
        expected["a.txt"] = noise(80000, 2);
        expected["new.txt"] = std::string(70000, 'n');
        EXPECT_EQ(contentsOf(output), expected);
        // A second, independent reader checks the archive: testzip() returns None when every
        // entry's checksum is right, which makes the exit status 0.
        EXPECT_EQ(tooltest::run(("python3 -c 'import sys,zipfile; "
                                 "sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)' " +
                                 output)
                                    .c_str()),
                  0);
    } else {
        EXPECT_FALSE(exists(output));
    }
    RecordProperty("unseekable_save_result", code);
}

TEST(UpdateFaults, AFailedUpdateOfThePackageFileCanBeCancelledAndThePackageStillOpens) {
    // Four positions and two kinds make eight updates, each on a fresh package. The plan is
    // sticky, so the disk stays full for the rest of the update and not for one write only.
    for (int nth : {1, 2, 5, 20}) {
        for (FaultKind kind : {FaultKind::NoSpace, FaultKind::ShortWrite}) {
            SCOPED_TRACE("write #" + std::to_string(nth) + " kind " +
                         std::to_string(static_cast<int>(kind)));
            Sandbox box;
            std::string original = makeOriginal(box);
            FaultFileSystem fs;
            pkg::PkgPackagePtr package = pkg::PkgFactory::getInstance()->openPackage(
                pkg::PkgString(original), kInOut, &fs, nullptr, nullptr);
            FaultPlan plan;
            plan.kind = kind;
            plan.op = FaultOp::Write;
            plan.nth = nth;
            plan.target = [original](const std::string& name) { return name == original; };
            fs.setPlan(plan);
            int code = -1;
            try {
                package->beginUpdate();
                // Between beginUpdate and endUpdate these writes go straight into the package
                // file, the plan's target, so the fault may strike here or in endUpdate.
                applyChanges(package);
                package->endUpdate();
            } catch (const pkg::PkgException& e) {
                code = e.getErrorCode();
            }
            fs.disarm();
            ASSERT_GT(fs.injected(), 0);
            EXPECT_NE(code, -1) << "a failed update was reported as success";
            // Here -1 is the wanted result: after the failure the update must still be open to
            // cancelling, so even an error saying that no update is in progress fails the test.
            int cancelled = -1;
            try {
                package->cancelUpdate();
            } catch (const pkg::PkgException& e) {
                cancelled = e.getErrorCode();
            }
            EXPECT_EQ(cancelled, -1) << "cancelUpdate threw " << cancelled;
            try {
                package->close();
            } catch (const pkg::PkgException& e) {
                ADD_FAILURE() << "close threw " << e.what();
            }
            EXPECT_TRUE(filesIn(stagingFolder()).empty()) << joined(filesIn(stagingFolder()));
            // attack() records an open error instead of throwing it, so a damaged package gives a
            // clear message. Only a package that opens is then compared entry by entry.
            Outcome outcome = attack(original);
            EXPECT_TRUE(outcome.opened) << "the package no longer opens: " << outcome.openError;
            if (outcome.opened) {
                EXPECT_EQ(contentsOf(original), originalContents());
            }
        }
    }
}

// InPlaceWay is one way of changing the package file itself.
struct InPlaceWay {
    const char* name;
    std::function<void(const pkg::PkgPackagePtr&)> change;
};

// The order inside each way matters: the first and third start the update before changing
// anything, while the second stages its changes and then rewrites the file. The names become test
// names, so they hold letters only.
const InPlaceWay kInPlaceWays[] = {
    {"UpdateAppended",
     [](const pkg::PkgPackagePtr& package) {
         package->beginUpdate();
         applyChanges(package);
         package->endUpdate();
     }},
    {"RewriteInPlace",
     [](const pkg::PkgPackagePtr& package) {
         applyChanges(package);
         package->doUNSAFEUpdateInPlace();
     }},
    {"WrittenStraightInPlace",
     [](const pkg::PkgPackagePtr& package) {
         pkg::beginUpdateInPlace(*package);
         applyChanges(package);
         package->endUpdate();
     }},
};

class InPlaceFaults : public ::testing::TestWithParam<InPlaceWay> {};

TEST_P(InPlaceFaults, FailingEachCallInTurnAlwaysLeavesTheEarlierPackageByteForByte) {
    // Any operation on the package file fails at call 1, 2, 3, ... of a change of the package
    // file itself, until one gets through; each failed one is cancelled.
    Contents expected = originalContents();
    expected["a.txt"] = noise(80000, 2);
    expected["new.txt"] = std::string(70000, 'n');
    for (int nth = 1; nth < 2000; ++nth) {
        SCOPED_TRACE("call #" + std::to_string(nth));
        // Each round starts from a new folder and package, because the change under test works on
        // the original file itself.
        Sandbox box;
        std::string original = makeOriginal(box);
        const std::string before = readFile(original);
        FaultFileSystem fs;
        pkg::PkgPackagePtr package = pkg::PkgFactory::getInstance()->openPackage(
            pkg::PkgString(original), kInOut, &fs, nullptr, nullptr);
        FaultPlan plan;
        plan.kind = FaultKind::IOError;
        plan.nth = nth;
        // Only call nth fails and later ones succeed, so the library can still undo its work on
        // the same file. The operation is left at its default, Any, so opens, reads, writes, seeks
        // and the rest all count.
        plan.sticky = false;
        plan.target = [original](const std::string& name) { return name == original; };
        fs.setPlan(plan);
        bool failed = false;
        try {
            GetParam().change(package);
        } catch (const pkg::PkgException&) {
            failed = true;
        }
        fs.disarm();
        // The rewriting way may fail with no update in progress, so that one error is accepted
        // from cancelUpdate. Any other would mean that the cancelling itself failed.
        if (failed) {
            try {
                package->cancelUpdate();
            } catch (const pkg::PkgException& e) {
                // Only an update that had started can be cancelled.
                EXPECT_EQ(e.getErrorCode(), pkg::PkgErr_UpdateNotInProgress);
            }
        }
        try {
            package->close();
        } catch (const pkg::PkgException&) {
            // closing may meet the failed file again; the file is what counts
        }
        ASSERT_TRUE(filesIn(stagingFolder()).empty()) << joined(filesIn(stagingFolder()));
        Outcome outcome = attack(original);
        ASSERT_TRUE(outcome.opened) << "the package no longer opens: " << outcome.openError;
        // The change made fewer than nth calls on the package file, so each of them has already
        // been failed once, and this run must show the changed contents.
        if (fs.injected() == 0) {
            EXPECT_FALSE(failed);
            EXPECT_EQ(contentsOf(original), expected);
            RecordProperty("calls_until_success", nth);
            return;
        }
        ASSERT_TRUE(failed) << "an injected failure was reported as success";
        // Whatever failed, what the change wrote is gone again: never a mixture, nor bytes
        // behind the end record that other readers would not look past.
        ASSERT_EQ(readFile(original) == before, true) << "the file is not as it was";
    }
    FAIL() << "no change got through";
}

INSTANTIATE_TEST_SUITE_P(Ways, InPlaceFaults, ::testing::ValuesIn(kInPlaceWays),
                         [](const ::testing::TestParamInfo<InPlaceWay>& info) {
                             return std::string(info.param.name);
                         });

TEST(UpdateFaults, NoStagingFileSurvivesCloseWithChangesPending) {
    Sandbox box;
    std::string original = makeOriginal(box);
    // No plan is set, so nothing fails; the file system serves only to record the names of the
    // temporary files. It is declared outside the block so that the list can be read after the
    // package and stream are gone.
    FaultFileSystem fs;
    {
        pkg::PkgPackagePtr package = pkg::PkgFactory::getInstance()->openPackage(
            pkg::PkgString(original), kRead, &fs, nullptr, nullptr);
        applyChanges(package);
        // A deflated entry sought inside its data also stages it.
        pkg::PkgStreamPtr in = package->getFile("a.txt", true)->open(std::ios_base::in, false);
        in->seekg(1);
        in->close();
        // Without this check the test would also pass if the library had staged nothing.
        EXPECT_FALSE(fs.tempNames().empty()) << "nothing was staged";
        package->closeWithoutSave();
    }
    EXPECT_TRUE(filesIn(stagingFolder()).empty()) << joined(filesIn(stagingFolder()));
    // Checks the recorded names as well, which would catch a temporary file left outside the
    // staging folder.
    for (const std::string& temp : fs.tempNames())
        EXPECT_FALSE(exists(temp)) << temp;
    EXPECT_EQ(contentsOf(original), originalContents());
}

TEST(ExtractionFaults, ReadErrorsReachTheReaderAsAFailureAndLeaveNothingBehind) {
    // Each read of the package file in turn fails while every entry is read.
    Sandbox box;
    std::string original = makeOriginal(box);
    for (int nth = 1; nth < 200; ++nth) {
        FaultFileSystem fs;
        pkg::PkgPackagePtr package = pkg::PkgFactory::getInstance()->openPackage(
            pkg::PkgString(original), kRead, &fs, nullptr, nullptr);
        FaultPlan plan;
        plan.kind = FaultKind::ReadError;
        plan.op = FaultOp::Read;
        plan.nth = nth;
        plan.target = [original](const std::string& name) { return name == original; };
        // Armed after the package is open, so only reads made while iterating and extracting are
        // counted, starting at 1.
        fs.setPlan(plan);
        Contents got;
        bool failed = false;
        try {
            for (pkg::PkgEntryIterator it(*package, pkg::SPRefType<pkg::PkgDirectory>());
                 it.isValid(); ++it) {
                pkg::SPRefType<pkg::PkgEntry> entry = *it;
                if (entry->getEntryType() != pkg::PkgEntry_File)
                    continue;
                pkg::PkgStreamPtr in = entry->toFile()->open(std::ios_base::in, false);
                // A stream normally swallows an exception from its buffer and just sets badbit,
                // which would look like an early end of data. With this mask the exception reaches
                // the handlers below. The normal end of an entry sets other bits and does not
                // throw.
                in->exceptions(std::ios_base::badbit);
                // Going to the end and back makes the deflated entry take the path through a
                // staging file, so failing reads are met there too.
                in->seekg(0, std::ios_base::end);
                in->seekg(0);
                std::string bytes;
                char buffer[4096];
                // Testing gcount() keeps the last, partly filled block: the 60008 bytes of a.txt
                // are 14 full buffers and one of 2664 bytes, and the next read delivers none.
                while (in->read(buffer, sizeof buffer).gcount() > 0)
                    bytes.append(buffer, static_cast<size_t>(in->gcount()));
                in->close();
                got[entry->getName()] = bytes;
            }
        } catch (const pkg::PkgException&) {
            failed = true;
        } catch (const std::ios_base::failure&) {
            failed = true; // the stream's bad state, as the caller asked
        }
        fs.disarm();
        package->close();
        ASSERT_TRUE(filesIn(stagingFolder()).empty()) << "read #" << nth;
        if (fs.injected() == 0) {
            EXPECT_FALSE(failed);
            EXPECT_EQ(got, originalContents());
            return;
        }
        EXPECT_TRUE(failed) << "read #" << nth << " failed but every entry was delivered";
    }
}

TEST(ExtractionFaults, StagingIntoAFullDiskFailsCleanly) {
    // Seeking inside a deflated stream stages the inflated data; the staging file's writes hit
    // a full disk.
    Sandbox box;
    std::string original = makeOriginal(box);
    FaultFileSystem fs;
    pkg::PkgPackagePtr package = pkg::PkgFactory::getInstance()->openPackage(
        pkg::PkgString(original), kRead, &fs, nullptr, nullptr);
    FaultPlan plan;
    plan.kind = FaultKind::NoSpace;
    plan.op = FaultOp::Write;
    // The staging file does not exist yet when the plan is armed, so its name has to be looked up
    // at the time of each write.
    plan.target = [&fs](const std::string& name) {
        for (const std::string& temp : fs.tempNames())
            if (temp == name)
                return true;
        return false;
    };
    fs.setPlan(plan);
    bool failed = false;
    try {
        pkg::PkgStreamPtr in = package->getFile("a.txt", true)->open(std::ios_base::in, false);
        in->exceptions(std::ios_base::badbit);
        // The last byte is known only after the whole entry has been inflated, so this seek forces
        // the staging writes that must fail.
        in->seekg(-1, std::ios_base::end);
        // A failed seek may set only failbit, which the exception mask does not cover, so the
        // state is read here. The two handlers below take the cases where the error is thrown.
        failed = in->fail();
        in->close();
    } catch (const pkg::PkgException&) {
        failed = true;
    } catch (const std::ios_base::failure&) {
        failed = true;
    }
    // The disk has room again, and the same open package must deliver the entry in full: the
    // failed staging may not leave a half-filled copy that later reads would use.
    fs.disarm();
    EXPECT_GT(fs.injected(), 0);
    EXPECT_TRUE(failed) << "the full disk went unnoticed";
    // The entry still reads correctly afterwards.
    pkg::PkgStreamPtr again = package->getFile("a.txt", true)->open(std::ios_base::in, false);
    std::string bytes;
    char buffer[65536];
    while (again->read(buffer, sizeof buffer).gcount() > 0)
        bytes.append(buffer, static_cast<size_t>(again->gcount()));
    again->close();
    EXPECT_EQ(bytes, originalContents()["a.txt"]);
    package->close();
    EXPECT_TRUE(filesIn(stagingFolder()).empty()) << joined(filesIn(stagingFolder()));
}

} // namespace
} // namespace robust
