// Tests of entries written earlier in the same update: whether or not a client still holds
// them, lookups, sizes, header properties, a second write, removal, the commit and a cancel
// give the same answers and the same bytes.
#include "package_test_support.h"

#include <pkglib/EntryProperties.h>
#include <pkglib/PackageException.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace pkgtest;

const std::time_t kStart = 1700000000;

std::string fileName(int i) {
    return "d" + std::to_string(i / 50) + "/f" + std::to_string(i) + ".txt";
}

std::string dirName(int i) {
    return "d" + std::to_string(i / 50) + "/";
}

std::string bytesOf(int i) {
    return std::string(static_cast<std::size_t>(20 + i % 37), static_cast<char>('a' + i % 26));
}

// writeMany writes `count` files in folders of 50 (each folder first), with times and modes,
// into the update in progress; with `hold` every handle is kept, else each is let go at once.
void writeMany(const pkg::PkgPackagePtr& package, int count, bool hold,
               std::vector<pkg::PkgEntryPtr>& held) {
    for (int i = 0; i < count; ++i) {
        if (i % 50 == 0) {
            pkg::PkgDirectoryPtr dir = package->getDirectory(dirName(i), false);
            pkg::setModificationTime(*dir, kStart - i);
            pkg::setUnixMode(*dir, 040750);
            dir->create();
            if (hold)
                held.push_back(dir);
        }
        pkg::SPRefType<pkg::PkgFile> file = package->getFile(fileName(i), false);
        pkg::setModificationTime(*file, kStart + 7 * i);
        if (i % 3 != 0)
            pkg::setUnixMode(*file, i % 2 == 0 ? 0100644 : 0100755);
        const std::string bytes = bytesOf(i);
        pkg::PkgStreamPtr out = file->open(std::ios_base::out, false);
        out->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out->close();
        if (hold)
            held.push_back(file);
    }
}

// describe tells what the library answers about the file `name`, in one line.
std::string describe(const pkg::PkgPackagePtr& package, const std::string& name) {
    std::ostringstream line;
    line << name << ": " << package->entryExists(name);
    if (package->entryExists(name) != pkg::PkgEntry_File)
        return line.str();
    pkg::SPRefType<pkg::PkgFile> file = package->getFile(name, true);
    line << " size " << file->getSize64() << " packed " << file->getCompressedSize64() << " crc "
         << file->getCRC32() << " method " << file->getCompressionMethod();
    for (pkg::PkgPropertyName p : {pkg::kPropDOSDate, pkg::kPropDOSTime, pkg::kPropUnixMode,
                                   pkg::kPropUnixTime, pkg::kPropMacTypeCreator})
        line << " [" << file->getProperty(p) << "]";
    line << " set " << errorCode([&] { file->setProperty(pkg::kPropUnixMode, "100600"); });
    return line.str();
}

// runUpdate makes the package `path` (opened with `mode`) in one update of `count` files and
// returns every answer the library gave along the way, then the package's bytes.
std::string runUpdate(const std::string& path, std::ios_base::openmode mode, int count, bool hold) {
    std::ostringstream log;
    pkg::PkgPackagePtr package = factory()->openPackage(path, mode, nullptr, nullptr, nullptr);
    package->beginUpdate();
    std::vector<pkg::PkgEntryPtr> held;
    writeMany(package, count, hold, held);

    for (int i : {0, 1, 2, 3, 49, 50, count / 2, count - 2, count - 1})
        log << describe(package, fileName(i)) << "\n";
    log << describe(package, "absent.txt") << "\n";
    for (int i : {0, 50, count - 1}) {
        log << dirName(i) << ": " << package->entryExists(dirName(i)) << " create "
            << errorCode([&] { package->getDirectory(dirName(i), true)->create(); }) << " as file "
            << errorCode([&] { package->getFile(dirName(i), true); }) << "\n";
    }
    log << "file as dir " << errorCode([&] {
        pkg::PkgDirectoryPtr dir = package->getDirectory(fileName(5), false);
        pkg::setModificationTime(*dir, kStart); // no time of "now" in the bytes
        dir->create();
    }) << "\n";

    // A file written again replaces its earlier record; one removed is gone.
    {
        pkg::PkgStreamPtr out =
            package->getFile(fileName(1), true)->open(std::ios_base::out, false);
        out->write("again", 5);
        out->close();
    }
    package->getFile(fileName(2), true)->remove();
    log << describe(package, fileName(1)) << "\n" << describe(package, fileName(2)) << "\n";

    package->endUpdate();
    for (int i : {0, 1, 2, 11, count / 2, count - 1})
        log << describe(package, fileName(i)) << "\n";
    for (pkg::PkgEntryIterator it(*package, pkg::PkgDirectoryPtr()); it.isValid(); ++it)
        if ((*it)->getName() == fileName(10)) // not looked up since it was written
            log << "iterated " << (*it)->toFile()->getProperty(pkg::kPropDOSTime) << " set "
                << errorCode([&] { (*it)->toFile()->setProperty(pkg::kPropUnixMode, "100600"); })
                << "\n";
    if ((mode & std::ios_base::in) != 0)
        log << "content " << content(package, fileName(1)) << " " << content(package, fileName(7))
            << "\n";
    held.clear();
    package->close();
    log << readFile(path);
    return log.str();
}

TEST(WrittenEntries, AnswerAsTheyDidWhileTheirHandlesWereHeld) {
    const std::ios_base::openmode kNewReadable = kInOut | std::ios_base::trunc;
    for (std::ios_base::openmode mode : {kNewFile, kNewReadable}) {
        SCOPED_TRACE((mode & std::ios_base::in) != 0 ? "readable" : "write-only");
        Sandbox box;
        const std::string held = runUpdate(box.path("held.zip"), mode, 700, true);
        const std::string released = runUpdate(box.path("released.zip"), mode, 700, false);
        EXPECT_EQ(held, released);
        EXPECT_EQ(0, run("unzip -tqq " + quote(box.path("released.zip")) + " > /dev/null"));
    }
}

TEST(WrittenEntries, EveryNameIsFoundAmongThousands) {
    Sandbox box;
    const std::string path = box.path("many.zip");
    pkg::PkgPackagePtr package = factory()->openPackage(path, kNewFile, nullptr, nullptr, nullptr);
    package->beginUpdate();
    std::vector<pkg::PkgEntryPtr> none;
    const int count = 5000;
    writeMany(package, count, false, none);
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < count; ++i) {
            if (round == 1 && i == 1234)
                continue;
            ASSERT_EQ(package->entryExists(fileName(i)), pkg::PkgEntry_File) << fileName(i);
            if (i % 50 == 0) {
                ASSERT_EQ(package->entryExists(dirName(i)), pkg::PkgEntry_Directory);
            }
        }
        for (const char* absent : {"d0", "f1.txt", "d0/f1.tx", "d0/f1.txtx", "D0/f1.txt"})
            EXPECT_EQ(package->entryExists(absent), pkg::PkgEntry_None) << absent;
        // A removal renumbers the records behind it; lookups must still find each one.
        if (round == 0)
            package->getFile(fileName(1234), true)->remove();
    }
    EXPECT_EQ(package->entryExists(fileName(1234)), pkg::PkgEntry_None);
    EXPECT_EQ(package->getFile(fileName(4321), true)->getSize64(),
              static_cast<std::int64_t>(bytesOf(4321).size()));
    package->endUpdate();
    package->close();
    EXPECT_EQ(0, run("unzip -tqq " + quote(path) + " > /dev/null"));
}

TEST(WrittenEntries, AnAbandonedUpdateLeavesNothingOfThem) {
    Sandbox box;
    const std::string path = pyZip(box, "base.zip", "z.writestr('kept.txt', 'kept')\n");
    const std::string before = readFile(path);
    std::vector<pkg::PkgEntryPtr> none;

    // Into a new file: cancelled, and the package closed mid-update.
    for (bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancelled" : "closed");
        pkg::PkgPackagePtr package =
            factory()->openPackage(path, kInOut, nullptr, nullptr, nullptr);
        package->beginUpdate(box.path("copy.zip"), kNewFile);
        writeMany(package, 3000, false, none);
        if (cancel) {
            package->cancelUpdate();
            for (int i : {0, 1500, 2999}) {
                EXPECT_EQ(package->entryExists(fileName(i)), pkg::PkgEntry_None);
                EXPECT_EQ(package->getFile(fileName(i), false)->getProperty(pkg::kPropUnixMode),
                          "");
            }
            EXPECT_EQ(content(package, "kept.txt"), "kept");
        }
        package->close();
        EXPECT_FALSE(std::filesystem::exists(box.path("copy.zip")));
        EXPECT_EQ(readFile(path), before);
    }

    // Into the package file itself: it keeps its bytes, and a later update commits normally.
    pkg::PkgPackagePtr package = factory()->openPackage(path, kInOut, nullptr, nullptr, nullptr);
    package->beginUpdate();
    writeMany(package, 3000, false, none);
    package->cancelUpdate();
    EXPECT_EQ(readFile(path), before);
    package->beginUpdate();
    writeMany(package, 60, false, none);
    package->endUpdate();
    EXPECT_EQ(content(package, fileName(59)), bytesOf(59));
    EXPECT_EQ(package->getFile(fileName(4), true)->getProperty(pkg::kPropUnixMode), "100644");
    package->close();
    EXPECT_EQ(0, run("unzip -tqq " + quote(path) + " > /dev/null"));
}

} // namespace
