// Tests of the update protocol: committing into the package file, saving under a new name,
// cancelling, rewriting in place, and the end records an update writes. Python's zipfile and
// Info-ZIP's unzip check what was written.
#include "package_test_support.h"

#include <pkglib/PackageException.h>
#include <pkglib/UpdateInPlace.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace pkgtest;

// Output without input: as with the standard file streams, opening an existing file this way
// empties it. kInOut alone keeps the content, and several tests depend on that difference.
const std::ios_base::openmode kOut = std::ios_base::out | std::ios_base::binary;

// EntryInfo is what Python's zipfile reports for one entry.
struct EntryInfo {
    std::string name;
    // offset is where the entry's local header starts, not where its data starts.
    std::uint64_t offset, compressed, size, crc;
    int version;
    // Hex digits of the extra field in the directory, or "-" when the field is empty.
    std::string extra;
};

// pyInfo checks the archive with Python's zipfile (every CRC, no duplicate names) and returns
// its entries in directory order and its comment length.
std::vector<EntryInfo> pyInfo(const Sandbox& box, const std::string& path,
                              std::size_t* commentLength = nullptr) {
    // Calls that share a sandbox overwrite the same info.txt, which is harmless because each call
    // reads it back before returning.
    const std::string out = box.path("info.txt");
    // The path goes into a single-quoted Python literal, so it must hold no quote or backslash.
    // Names are written in hex so that spaces cannot split them, and an empty extra field becomes
    // "-", which keeps seven tokens on each line for the reader below.
    runPython(box, "import zipfile\n"
                   "z = zipfile.ZipFile('" +
                       path +
                       "')\n"
                       "assert z.testzip() is None\n"
                       "names = z.namelist()\n"
                       "assert len(names) == len(set(names)), 'duplicate names'\n"
                       "with open('" +
                       out +
                       "', 'w') as f:\n"
                       "    f.write('%d\\n' % len(z.comment))\n"
                       "    for i in z.infolist():\n"
                       "        f.write('%s %d %d %d %d %d %s\\n' % (i.filename.encode().hex(), "
                       "i.header_offset, i.compress_size, i.file_size, i.CRC, i.extract_version, "
                       "i.extra.hex() or '-'))\n");
    std::istringstream in(readFile(out));
    std::size_t comment = 0;
    in >> comment;
    if (commentLength)
        *commentLength = comment;
    std::vector<EntryInfo> entries;
    EntryInfo e;
    std::string hexName;
    // The loop ends when a full set of seven tokens can no longer be read. An entry with an empty
    // name would shift the columns, so archives checked here need non-empty names.
    while (in >> hexName >> e.offset >> e.compressed >> e.size >> e.crc >> e.version >> e.extra) {
        // e is reused from one entry to the next and the name is built by appending, so it has to
        // start empty.
        e.name.clear();
        // Two hex digits make one byte: "64617461" becomes "data".
        for (std::size_t k = 0; k + 1 < hexName.size(); k += 2)
            e.name += static_cast<char>(std::stoi(hexName.substr(k, 2), nullptr, 16));
        entries.push_back(e);
    }
    return entries;
}

// sample makes a small package with Python: a stored mimetype first, deflated and stored
// entries, a directory and a comment.
std::string sample(const Sandbox& box, const std::string& name = "sample.zip") {
    // Tests rely on this order and these sizes: data.bin is entry 3, gone.txt is the fifth and
    // last, and docs/readme.txt holds 8 * 200 = 1600 bytes. Adding or moving an entry means
    // adjusting the counts and indexes they expect.
    return pyZip(box, name,
                 "z.writestr('mimetype', 'application/x-test', zipfile.ZIP_STORED)\n"
                 "z.writestr('docs/', '')\n"
                 "z.writestr('docs/readme.txt', 'read me ' * 200, zipfile.ZIP_DEFLATED)\n"
                 "z.writestr('data.bin', bytes(range(256)), zipfile.ZIP_STORED)\n"
                 "z.writestr('gone.txt', 'to be removed', zipfile.ZIP_DEFLATED)\n"
                 "z.comment = b'sample comment'\n");
}

// Creates the entry or replaces its content. It is called both inside a running update and before
// one has begun. The stream is closed before returning, so no writer is left open when the caller
// commits.
void writeEntry(const pkg::PkgPackagePtr& package, const std::string& name,
                const std::string& bytes) {
    pkg::PkgStreamPtr out = package->getFile(name, false)->open(std::ios_base::out, false);
    out->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out->close();
}

// unzip exits with 0 only if it found neither errors nor warnings, so a mere warning also counts
// as a refusal here, as does a missing unzip. The path is quoted for the shell and must not
// contain a single quote.
bool unzipAccepts(const std::string& path) {
    return run("unzip -tq '" + path + "' > /dev/null 2>&1") == 0;
}

TEST(Update, UnchangedPackageStaysByteForByte) {
    Sandbox box;
    const std::string path = sample(box);
    const std::string before = readFile(path);
    {
        pkg::PkgPackagePtr package =
            factory()->openPackage(path, kInOut, nullptr, nullptr, nullptr);
        package->beginUpdate();
        package->endUpdate();
        EXPECT_FALSE(package->isModified());
        package->close();
    }
    // Compared only after close, so a write made while closing would show up as well.
    EXPECT_EQ(readFile(path), before);
}

TEST(Update, SaveAsCopiesEveryEntryRawInOrder) {
    Sandbox box;
    const std::string path = sample(box);
    const std::string copy = box.path("copy.zip");
    {
        pkg::PkgPackagePtr package = openRead(path);
        // Saved for reading and writing, the copy can be read back through the package.
        package->saveAs(copy, kInOut | std::ios_base::trunc);
        // After the save the package stands for the copy, and the read on the next line goes
        // through it. That is why the copy had to be opened for input too.
        EXPECT_EQ(package->getName(), copy);
        EXPECT_EQ(content(package, "docs/readme.txt").size(), 1600u);
        package->close();
    }
    const std::vector<EntryInfo> a = pyInfo(box, path);
    const std::vector<EntryInfo> b = pyInfo(box, copy);
    // This has to stop the test on failure, because the loop below uses the same index for both
    // lists.
    ASSERT_EQ(a.size(), b.size());
    const std::string src = readFile(path);
    const std::string dst = readFile(copy);
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].name, b[i].name);
        EXPECT_EQ(a[i].crc, b[i].crc) << a[i].name;
        EXPECT_EQ(a[i].size, b[i].size) << a[i].name;
        EXPECT_EQ(a[i].compressed, b[i].compressed) << a[i].name;
        // The compressed data directly follows each local header and is unchanged.
        auto dataOf = [](const std::string& file, const EntryInfo& e) {
            // A local header has 30 fixed bytes, with the name length at 26 and the extra length
            // at 28, both little-endian. For mimetype, with 8 name bytes and no extra field, the
            // data starts at offset + 38. The casts keep bytes above 0x7F from being
            // sign-extended.
            const unsigned nameLen = static_cast<unsigned char>(file[e.offset + 26]) |
                                     static_cast<unsigned char>(file[e.offset + 27]) << 8;
            // Taken from the local header itself, since its extra field may differ in length from
            // the one in the directory.
            const unsigned extraLen = static_cast<unsigned char>(file[e.offset + 28]) |
                                      static_cast<unsigned char>(file[e.offset + 29]) << 8;
            return file.substr(e.offset + 30 + nameLen + extraLen, e.compressed);
        };
        EXPECT_EQ(dataOf(src, a[i]), dataOf(dst, b[i])) << a[i].name;
        // Rising offsets show that the data was written in directory order; the first entry has no
        // predecessor to compare with.
        if (i > 0) {
            EXPECT_GT(b[i].offset, b[i - 1].offset);
        }
    }
    std::size_t commentLength = 0;
    pyInfo(box, copy, &commentLength);
    EXPECT_EQ(commentLength, std::string("sample comment").size());
    EXPECT_TRUE(unzipAccepts(copy));
}

TEST(Update, SaveAsOntoItsOwnFileIsRefused) {
    Sandbox box;
    const std::string path = sample(box);
    const std::string before = readFile(path);
    pkg::PkgPackagePtr package = openRead(path);
    // kOut would empty the file on opening, so the refusal has to come before the target is
    // opened. The two checks that follow confirm that the bytes are intact and that the package
    // can still read from them.
    EXPECT_EQ(errorCode([&] { package->saveAs(path, kOut); }), pkg::PkgErr_BadArgument);
    EXPECT_EQ(readFile(path), before);
    EXPECT_EQ(content(package, "data.bin").size(), 256u);
}

TEST(Update, FailedSaveAsLeavesNoCopyAndKeepsTheUpdateForCancelUpdate) {
    // Under kConformanceMaintain a package without "mimetype" must get one first; saving it
    // without queuing one fails, and the half-made copy goes away at once. The update stays
    // in progress until it is cancelled; nothing can be committed into the removed copy.
    Sandbox box;
    const std::string path = pyZip(box, "plain.zip", "z.writestr('a.txt', 'no mimetype here')\n");
    const std::string copy = box.path("copy.zip");
    // Declared before the package, which is given its address, so it is destroyed after the
    // package.
    TestPolicies maintain(pkg::IPkgPolicies::kConformanceMaintain);
    pkg::PkgPackagePtr package = openRead(path, &maintain);
    EXPECT_EQ(errorCode([&] { package->saveAs(copy, kOut); }), pkg::PkgErr_MissingMimetype);
    EXPECT_FALSE(fs::exists(copy));
    // The second attempt fails for a different reason than the first: the update begun by the
    // refused save is still open.
    EXPECT_EQ(errorCode([&] { package->saveAs(copy, kOut); }), pkg::PkgErr_UpdateInProgress);
    // Entries written now wait for a commit that cannot come; the commit says why, with the
    // failure that refused the save, since nothing was written.
    EXPECT_EQ(errorCode([&] { package->setMIMEType("application/x-late"); }), -1);
    EXPECT_EQ(errorCode([&] { package->getDirectory("late/", false)->create(); }), -1);
    // Two rounds show that a failed commit neither ends the update nor replaces the stored reason
    // with another error.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            package->endUpdate();
            ADD_FAILURE() << "the commit of a refused save succeeded";
        } catch (const pkg::PkgException& e) {
            EXPECT_EQ(e.getErrorCode(), pkg::PkgErr_MissingMimetype);
            EXPECT_STREQ(e.what(), "PKGLIB SAMPLE ERROR MESSAGE: Missing mimetype file");
        }
    }
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_EQ(errorCode([&] { package->cancelUpdate(); }), -1);
    // The first cancel closed the update, so a second one finds nothing to cancel.
    EXPECT_EQ(errorCode([&] { package->cancelUpdate(); }), pkg::PkgErr_UpdateNotInProgress);
    // With the update cancelled, a new save gets as far as the mimetype check again. The type set
    // during the refused update was dropped with it, so the same error returns. This failure
    // leaves another update open, which is why a cancel precedes each further attempt below.
    EXPECT_EQ(errorCode([&] { package->saveAs(copy, kOut); }), pkg::PkgErr_MissingMimetype);
    EXPECT_FALSE(fs::exists(copy));

    // A file that was there before is not the save's to delete: it keeps what it had when the
    // save did not truncate it, and is emptied but kept when it did.
    ASSERT_EQ(errorCode([&] { package->cancelUpdate(); }), -1);
    writeFile(copy, "someone else's file");
    // kInOut has no truncation, so the bytes already in the file must survive the failed save.
    EXPECT_EQ(errorCode([&] { package->saveAs(copy, kInOut); }), pkg::PkgErr_MissingMimetype);
    EXPECT_EQ(readFile(copy), "someone else's file");
    ASSERT_EQ(errorCode([&] { package->cancelUpdate(); }), -1);
    EXPECT_EQ(errorCode([&] { package->saveAs(copy, kOut); }), pkg::PkgErr_MissingMimetype);
    EXPECT_TRUE(fs::exists(copy));
    EXPECT_EQ(readFile(copy), "");

    // Nor is a device the save was pointed at (made here as a copy of /dev/null, root only).
    ASSERT_EQ(errorCode([&] { package->cancelUpdate(); }), -1);
    const std::string device = box.path("null");
    // Creating a device node needs privileges; where mknod fails, this part is passed over without
    // failing the test.
    if (::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0) {
        EXPECT_EQ(errorCode([&] { package->saveAs(device, kOut); }), pkg::PkgErr_MissingMimetype);
        struct stat status;
        // lstat examines the path itself rather than following a link. The assertion must stop the
        // test on failure, because status would otherwise be read without having been filled in.
        ASSERT_EQ(::lstat(device.c_str(), &status), 0) << "the failed save deleted the device";
        EXPECT_TRUE(S_ISCHR(status.st_mode));
    }
}

// Takes one package through three states: no update, update running, closed. The order of the
// calls matters, since the same call is expected to give a different error in each state.
TEST(Update, ProtocolErrors) {
    Sandbox box;
    const std::string path = sample(box);
    pkg::PkgPackagePtr package = factory()->openPackage(path, kInOut, nullptr, nullptr, nullptr);
    EXPECT_EQ(errorCode([&] { package->endUpdate(); }), pkg::PkgErr_UpdateNotInProgress);
    EXPECT_EQ(errorCode([&] { package->cancelUpdate(); }), pkg::PkgErr_UpdateNotInProgress);
    // The mode is rejected before an update starts; otherwise the beginUpdate that follows would
    // fail.
    EXPECT_EQ(errorCode([&] { package->saveAs(box.path("x.zip"), std::ios_base::in); }),
              pkg::PkgErr_UpdateRequiresWrite);
    package->beginUpdate();
    // While an update runs, each way of starting another is refused: into the file itself, into a
    // new file, and the rewrite in place.
    EXPECT_EQ(errorCode([&] { package->beginUpdate(); }), pkg::PkgErr_UpdateInProgress);
    EXPECT_EQ(errorCode([&] { package->beginUpdate(box.path("y.zip"), kOut); }),
              pkg::PkgErr_UpdateInProgress);
    EXPECT_EQ(errorCode([&] { package->doUNSAFEUpdateInPlace(); }), pkg::PkgErr_UpdateInProgress);
    package->cancelUpdate();
    package->close();
    EXPECT_EQ(errorCode([&] { package->beginUpdate(); }), pkg::PkgErr_IllegalState);
    // Once the package is closed, that state is reported first: endUpdate gave
    // PkgErr_UpdateNotInProgress above and gives PkgErr_IllegalState here.
    EXPECT_EQ(errorCode([&] { package->endUpdate(); }), pkg::PkgErr_IllegalState);
    EXPECT_EQ(errorCode([&] { package->saveAs(box.path("z.zip"), kOut); }),
              pkg::PkgErr_IllegalState);
    EXPECT_EQ(errorCode([&] { package->doUNSAFEUpdateInPlace(); }), pkg::PkgErr_IllegalState);
}

TEST(Update, APackageOpenedForReadingCannotBeUpdatedInPlace) {
    // Both ways of committing into the package file itself say that an update needs write
    // access before they start; the file and the package stay as they were, and a copy can
    // still be saved.
    Sandbox box;
    const std::string path = sample(box);
    const std::string before = readFile(path);
    pkg::PkgPackagePtr package = openRead(path);
    // Writing an entry is allowed although the package was opened for reading, because the change
    // is held back until a commit.
    writeEntry(package, "new.txt", "fresh");
    // The lambdas capture the package by reference, so they may only run while it is in scope.
    const std::vector<std::pair<const char*, std::function<void()>>> commits = {
        {"beginUpdate", [&] { package->beginUpdate(); }},
        {"doUNSAFEUpdateInPlace", [&] { package->doUNSAFEUpdateInPlace(); }},
    };
    for (const auto& [name, commit] : commits) {
        SCOPED_TRACE(name);
        try {
            commit();
            ADD_FAILURE() << "a package opened for reading was updated in place";
        } catch (const pkg::PkgException& e) {
            EXPECT_EQ(e.getErrorCode(), pkg::PkgErr_UpdateRequiresWrite);
            EXPECT_STREQ(e.what(), "PKGLIB SAMPLE ERROR MESSAGE: Update requires write");
        }
        // A refused start must not leave an update open; if it did, this cancel would succeed.
        EXPECT_EQ(errorCode([&] { package->cancelUpdate(); }), pkg::PkgErr_UpdateNotInProgress);
        EXPECT_EQ(readFile(path), before);
    }
    const std::string copy = box.path("copy.zip");
    package->saveAs(copy, kInOut | std::ios_base::trunc);
    package->close();
    EXPECT_EQ(readFile(path), before);
    // The entry was written before both refusals, so finding it in the copy shows that they did
    // not discard the pending change.
    EXPECT_EQ(content(openRead(copy), "new.txt"), "fresh");
}

TEST(Update, CommitAppendsChangesAndKeepsUnchangedRecords) {
    Sandbox box;
    const std::string path = sample(box);
    const std::vector<EntryInfo> before = pyInfo(box, path);
    {
        pkg::PkgPackagePtr package =
            factory()->openPackage(path, kInOut, nullptr, nullptr, nullptr);
        package->beginUpdate();
        writeEntry(package, "new.txt", "fresh");
        writeEntry(package, "docs/readme.txt", "changed");
        writeEntry(package, "docs/readme.txt", "changed twice"); // one record, the last
        package->endUpdate();
        EXPECT_EQ(content(package, "new.txt"), "fresh");
        EXPECT_EQ(content(package, "docs/readme.txt"), "changed twice");
        package->close();
    }
    const std::vector<EntryInfo> after = pyInfo(box, path);
    std::map<std::string, EntryInfo> byName;
    for (const EntryInfo& e : after)
        byName[e.name] = e;
    // Five entries become six: new.txt adds one, while the two writes to docs/readme.txt replace
    // its record.
    EXPECT_EQ(after.size(), before.size() + 1);
    // Unchanged entries still point at their old data.
    EXPECT_EQ(byName["data.bin"].offset, before[3].offset);
    EXPECT_EQ(byName["mimetype"].offset, 0u);
    // before.back() is gone.txt, the last of the old data. A higher offset means that the changed
    // content was appended rather than written over the old bytes.
    EXPECT_GT(byName["docs/readme.txt"].offset, before.back().offset);
    EXPECT_TRUE(unzipAccepts(path));

    // A newly opened package knows only what is in the file, so these reads do not depend on state
    // kept by the one that made the update.
    pkg::PkgPackagePtr again = openRead(path);
    EXPECT_EQ(content(again, "docs/readme.txt"), "changed twice");
    EXPECT_EQ(content(again, "gone.txt"), "to be removed");
}

TEST(Update, RemovalOrCommentAloneRewritesTheDirectory) {
    Sandbox box;
    const std::string path = sample(box);
    {
        pkg::PkgPackagePtr package =
            factory()->openPackage(path, kInOut, nullptr, nullptr, nullptr);
        package->beginUpdate();
        package->getFile("gone.txt", true)->remove();
        package->endUpdate();
        package->close();
    }
    std::vector<EntryInfo> info = pyInfo(box, path);
    // Four of the five sample entries remain. No entry data was written in this update, so the
    // removal alone must be enough to cause a new directory.
    ASSERT_EQ(info.size(), 4u);
    for (const EntryInfo& e : info)
        EXPECT_NE(e.name, "gone.txt");
    {
        pkg::PkgPackagePtr package =
            factory()->openPackage(path, kInOut, nullptr, nullptr, nullptr);
        package->beginUpdate();
        package->setProperty(pkg::kPropComment, "a new comment");
        package->endUpdate();
        package->close();
    }
    std::size_t commentLength = 0;
    // The second update changes only the comment, from 14 to 13 bytes, and must leave the four
    // entries listed.
    EXPECT_EQ(pyInfo(box, path, &commentLength).size(), 4u);
    EXPECT_EQ(commentLength, std::string("a new comment").size());
    EXPECT_TRUE(unzipAccepts(path));
}

TEST(Update, CancelRemovesNewEntriesAndKeepsOldRecords) {
    Sandbox box;
    const std::string path = sample(box);
    pkg::PkgPackagePtr package = factory()->openPackage(path, kInOut, nullptr, nullptr, nullptr);
    package->beginUpdate();
    writeEntry(package, "new.txt", "fresh");
    writeEntry(package, "other.txt", "staged or direct");
    package->setProperty(pkg::kPropComment, "cancelled comment");
    package->cancelUpdate();
    // The cancel takes back entries and properties alike: the new names are unknown again and the
    // old comment returns, without reopening the package.
    EXPECT_EQ(package->entryExists("new.txt"), pkg::PkgEntry_None);
    EXPECT_EQ(package->entryExists("other.txt"), pkg::PkgEntry_None);
    EXPECT_EQ(package->getProperty(pkg::kPropComment), "sample comment");
    EXPECT_EQ(content(package, "docs/readme.txt").size(), 1600u);
    EXPECT_EQ(content(package, "gone.txt"), "to be removed");

    // A later update commits normally and lists only the old entries.
    package->beginUpdate();
    writeEntry(package, "later.txt", "later");
    package->endUpdate();
    package->close();
    const std::vector<EntryInfo> info = pyInfo(box, path);
    // Five old entries plus later.txt. Had the cancelled new.txt or other.txt been kept, the count
    // would be higher.
    ASSERT_EQ(info.size(), 6u);
    EXPECT_EQ(info.back().name, "later.txt");
    EXPECT_TRUE(unzipAccepts(path));
}

TEST(Update, RewriteInPlaceWithOneRemovedAndOneNewFile) {
    Sandbox box;
    const std::string path = sample(box);
    const std::vector<EntryInfo> before = pyInfo(box, path);
    {
        pkg::PkgPackagePtr package =
            factory()->openPackage(path, kInOut, nullptr, nullptr, nullptr);
        package->getFile("gone.txt", true)->remove();
        // Both changes are made before the commit call, since doUNSAFEUpdateInPlace starts and
        // finishes its update by itself.
        writeEntry(package, "added.txt", "added in place");
        package->doUNSAFEUpdateInPlace();
        EXPECT_EQ(content(package, "added.txt"), "added in place");
        package->close();
    }
    const std::vector<EntryInfo> after = pyInfo(box, path);
    // One entry out and one in leaves the count at five.
    ASSERT_EQ(after.size(), before.size());
    // Stops before the last old entry, gone.txt, which was removed. The four others must keep both
    // their place in the list and their offset.
    for (std::size_t i = 0; i + 1 < before.size(); ++i) {
        EXPECT_EQ(after[i].name, before[i].name);
        EXPECT_EQ(after[i].offset, before[i].offset) << before[i].name;
    }
    EXPECT_EQ(after.back().name, "added.txt");
    EXPECT_GT(after.back().offset, before.back().offset);
    EXPECT_TRUE(unzipAccepts(path));
    // The old directory was cut off: the new entry starts where it stood.
    const std::string bytes = readFile(path);
    // PK\x01\x02 opens a directory record. If the first one in the whole file is also the first
    // one after the new entry's header, no old directory is left in front of it. The sample data
    // does not contain these bytes itself.
    EXPECT_EQ(bytes.find("PK\x01\x02"), bytes.find("PK\x01\x02", after.back().offset));
}

TEST(Update, AnEntryTakenDuringAnUpdateStillReadsAfterTheCommit) {
    // The update lists the unchanged records as they stand; an entry a client takes after it
    // began still has its record once the update is committed, however it was written.
    Sandbox box;
    std::string readme;
    for (int i = 0; i < 200; ++i)
        readme += "read me ";
    // Each way only starts the update; the loop body then does the same work and commits with
    // endUpdate for both.
    const std::vector<std::pair<const char*, std::function<void(const pkg::PkgPackagePtr&)>>> ways =
        {
            {"into a new file",
             [&](const pkg::PkgPackagePtr& p) {
                 p->beginUpdate(box.path("copy.zip"), kInOut | std::ios_base::trunc);
             }},
            {"in place", [](const pkg::PkgPackagePtr& p) { pkg::beginUpdateInPlace(*p); }},
        };
    for (const auto& [way, begin] : ways) {
        SCOPED_TRACE(way);
        // The sample is made anew each round, so both ways start from the same content.
        const std::string path = sample(box);
        pkg::PkgPackagePtr package =
            factory()->openPackage(path, kInOut, nullptr, nullptr, nullptr);
        begin(package);
        // The order is the point here: the entry is fetched after the update has begun and the
        // same object is used again after the commit, when its data may lie in another file.
        const pkg::SPRefType<pkg::PkgFile> taken = package->getFile("docs/readme.txt", true);
        EXPECT_EQ(readAll(taken->open(std::ios_base::in, false)), readme);
        writeEntry(package, "added.txt", "added");
        package->endUpdate();
        EXPECT_EQ(readAll(taken->open(std::ios_base::in, false)), readme);
        EXPECT_EQ(content(package, "docs/readme.txt"), readme);
        EXPECT_EQ(taken->getSize64(), static_cast<std::int64_t>(readme.size()));
        EXPECT_EQ(content(package, "added.txt"), "added");
        package->close();
        // The in-place update ends up in sample.zip, the other in copy.zip. The conversion to
        // std::string makes this a comparison of text; two const char pointers would be compared
        // by address.
        EXPECT_TRUE(
            unzipAccepts(box.path(std::string(way) == "in place" ? "sample.zip" : "copy.zip")));
    }
}

TEST(Update, RewriteInPlaceKeepsDataStoredBehindTheDirectory) {
    // The directory stands between the two entries' data; cutting the file at the directory
    // would lose the second entry, so the rewrite appends instead.
    Sandbox box;
    // Layout in bytes: mimetype takes 30 + 8 + 18 = 56, the directory follows at 56 with 54 + 51 =
    // 105, the local header of b.txt stands at 161 and its data ends at 216, where the end record
    // begins. The 46 * 2 + 8 + 5 in the script is the size of that directory, so a changed name
    // length has to be carried over there.
    runPython(box,
              "import struct, zlib\n"
              "def lfh(n, d):\n"
              "    return struct.pack('<IHHHHHIIIHH', 0x04034b50, 10, 0, 0, 0, 0x21, "
              "zlib.crc32(d), len(d), len(d), len(n), 0) + n + d\n"
              "def cdh(n, d, off):\n"
              "    return struct.pack('<IBBBBHHHHIIIHHHHHII', 0x02014b50, 20, 0, 10, 0, 0, 0, "
              "0, 0x21, zlib.crc32(d), len(d), len(d), len(n), 0, 0, 0, 0, 0, off) + n\n"
              "m, b = b'application/x-test', b'behind the directory'\n"
              "first = lfh(b'mimetype', m)\n"
              "cd = cdh(b'mimetype', m, 0) + cdh(b'b.txt', b, len(first) + 46 * 2 + 8 + 5)\n"
              "end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 2, 2, len(cd), len(first), 0)\n"
              "open('behind.zip', 'wb').write(first + cd + lfh(b'b.txt', b) + end)\n");
    const std::string path = box.path("behind.zip");
    {
        pkg::PkgPackagePtr package =
            factory()->openPackage(path, kInOut, nullptr, nullptr, nullptr);
        // Makes sure that the unusual layout is readable to begin with, so that a failure further
        // down points at the rewrite.
        EXPECT_EQ(content(package, "b.txt"), "behind the directory");
        writeEntry(package, "new.txt", "new");
        package->doUNSAFEUpdateInPlace();
        package->close();
    }
    pkg::PkgPackagePtr reopened = openRead(path);
    EXPECT_EQ(content(reopened, "b.txt"), "behind the directory");
    EXPECT_EQ(content(reopened, "new.txt"), "new");
    EXPECT_EQ(content(reopened, "mimetype"), "application/x-test");
}

TEST(Update, ArchiveCommentLimit) {
    Sandbox box;
    const std::string path = sample(box);
    // The longest comment accepted is 65534 bytes. One more is refused, although the 16-bit length
    // field of the end record could hold 65535.
    const std::string longest(65534, 'c');
    {
        pkg::PkgPackagePtr package =
            factory()->openPackage(path, kInOut, nullptr, nullptr, nullptr);
        // Tried outside an update: the length is checked when the property is set, not at the
        // commit.
        EXPECT_EQ(errorCode([&] { package->setProperty(pkg::kPropComment, longest + "c"); }),
                  pkg::PkgErr_BadArgument);
        package->beginUpdate();
        package->setProperty(pkg::kPropComment, longest);
        package->endUpdate();
        package->close();
    }
    std::size_t commentLength = 0;
    pyInfo(box, path, &commentLength);
    EXPECT_EQ(commentLength, longest.size());
    EXPECT_EQ(openRead(path)->getProperty(pkg::kPropComment), longest);
}

TEST(Update, EntryBeyondFourGiBGetsZip64Offset) {
    // The output is a sparse file that already holds 4 GiB of nothing, so the first local
    // header lands at offset 0x100000000 without writing gigabytes.
    Sandbox box;
    const std::string path = sample(box);
    const std::string big = box.path("big.zip");
    { std::ofstream create(big, std::ios::binary); }
    // 0x100000000 is one more than the largest 32-bit value, so an offset there no longer fits the
    // ordinary directory field. The save below uses kInOut without truncation, which keeps this
    // length and makes the output start behind it.
    ASSERT_EQ(::truncate(big.c_str(), 0x100000000ll), 0);
    {
        pkg::PkgPackagePtr package = openRead(path);
        package->saveAs(big, kInOut);
        package->close();
    }
    struct stat st;
    ASSERT_EQ(::stat(big.c_str(), &st), 0);
    // st_blocks counts units of 512 bytes actually allocated. The limit of 64 MiB is far below the
    // nominal 4 GiB, so it fails if the gap was filled in; the file system must support holes.
    EXPECT_LT(st.st_blocks * 512, 64ll * 1024 * 1024) << "the file should stay sparse";
    const std::vector<EntryInfo> info = pyInfo(box, big);
    ASSERT_EQ(info.size(), 5u);
    EXPECT_EQ(info[0].offset, 0x100000000ull);
    // 45 means version 4.5 of the format, the one needed to read Zip64 fields.
    EXPECT_EQ(info[0].version, 45);
    // Little-endian throughout: id 0x0001, length 8, then the 64-bit offset 0x100000000. The field
    // holds only the offset, because the sizes of this entry still fit in 32 bits.
    EXPECT_EQ(info[0].extra, "01000800"
                             "0000000001000000");
    ::unlink(big.c_str());
}

} // namespace
