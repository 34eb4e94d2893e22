// Unix modes and exact times kept as Info-ZIP keeps them: what pkgtool writes is judged by
// zipinfo and Python's zipfile, what it restores from zip's archives is compared with what unzip
// restores, in UTC and in New York.
#include "ToolRun.h"
#include "package_test_support.h"

#include <pkglib/EntryProperties.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

namespace {

using namespace pkgtest;

const char* const kNewYork = "America/New_York";

// inZone returns a shell command line that runs `command` in the time zone `zone` with the
// umask 022, in the sandbox's folder.
std::string inZone(const Sandbox& box, const char* zone, const std::string& command) {
    return "cd " + quote(box.dir().string()) + " && umask 022 && TZ=" + zone + " " + command;
}

std::string pkgtool(const std::string& args) {
    return quote(kPkgTool) + " " + args;
}

// output runs a shell command line and returns what it printed.
std::string output(const std::string& command) {
    return tooltest::runShell(command).out;
}

// kPythonAttributes prints, for each entry of the archive argv[1], its name, its "made by" host,
// its external attributes (the high half in octal, "/", the low half in hex) and the modification
// time of its UT blocks in the local and the central header ("-" where there is none).
const char* const kPythonAttributes = R"PY(
import struct, sys, zipfile
def ut(extra, central):
    at = 0
    while at + 4 <= len(extra):
        tag, size = struct.unpack('<HH', extra[at:at + 4])
        data = extra[at + 4:at + 4 + size]
        if tag == 0x5455 and data and data[0] & 1 and len(data) >= 5:
            return str(struct.unpack('<i', data[1:5])[0])
        at += 4 + size
    return '-'
with open(sys.argv[1], 'rb') as f:
    raw = f.read()
for i in zipfile.ZipFile(sys.argv[1]).infolist():
    at = i.header_offset
    n, m = struct.unpack('<HH', raw[at + 26:at + 30])
    local = raw[at + 30 + n:at + 30 + n + m]
    attr = '%o/%x' % (i.external_attr >> 16, i.external_attr & 0xffff)
    print(i.filename, i.create_system, attr, ut(local, False), ut(i.extra, True))
)PY";

std::string attributes(const Sandbox& box, const std::string& zip) {
    writeFile(box.path("attributes.py"), kPythonAttributes);
    return output("python3 " + quote(box.path("attributes.py")) + " " + quote(zip));
}

// setTime gives `path` the modification time `when` (seconds since 1970, UTC).
void setTime(const std::string& path, std::time_t when) {
    struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), times, 0)) << path;
}

struct stat statOf(const std::string& path) {
    struct stat st = {};
    EXPECT_EQ(0, ::stat(path.c_str(), &st)) << path;
    return st;
}

// kOddSecond is 2024-06-01 12:34:57 UTC: a DOS time holds it as 12:34:58 local time.
const std::time_t kOddSecond = 1717245297;

// makeTree fills in/ with a script (0755), a secret (0600), a plain file (0644), a read-only
// file (0444), a setuid program (04755) and a folder (0750), all with the time kOddSecond.
void makeTree(const Sandbox& box) {
    fs::create_directories(box.path("in/dir"));
    const struct {
        const char* name;
        mode_t mode;
    } files[] = {{"in/run.sh", 0755},
                 {"in/dir/secret", 0600},
                 {"in/plain.txt", 0644},
                 {"in/readonly.txt", 0444},
                 {"in/setuid", 04755}};
    for (const auto& f : files) {
        writeFile(box.path(f.name), std::string("content of ") + f.name + "\n");
        ASSERT_EQ(0, ::chmod(box.path(f.name).c_str(), f.mode));
        setTime(box.path(f.name), kOddSecond);
    }
    ASSERT_EQ(0, ::chmod(box.path("in/dir").c_str(), 0750));
    setTime(box.path("in/dir"), kOddSecond);
}

} // namespace

// The attributes pkgtool writes are the ones zip writes for the same files (host Unix, st_mode
// in the high half, the MS-DOS read-only bit), and extracting gives every mode back but the
// set-id bits, as unzip does without -K.
TEST(PkgToolModes, CreateStoresModesAsZipDoesAndExtractRestoresThem) {
    Sandbox box;
    makeTree(box);
    ASSERT_EQ(0, run(inZone(box, "UTC", pkgtool("create p.zip text/x-test in"))));
    ASSERT_EQ(0, run(inZone(box, "UTC", "cd in && zip -q -r ../z.zip ."))); // names without in/
    std::map<std::string, std::string> ours, zips;
    std::istringstream oursText(attributes(box, box.path("p.zip")));
    std::istringstream zipsText(attributes(box, box.path("z.zip")));
    for (std::string name, host, attr, local, central;
         oursText >> name >> host >> attr >> local >> central;)
        ours[name] = host + " " + attr;
    for (std::string name, host, attr, local, central;
         zipsText >> name >> host >> attr >> local >> central;)
        zips["in/" + name] = host + " " + attr;
    for (const char* name :
         {"in/run.sh", "in/dir/secret", "in/plain.txt", "in/readonly.txt", "in/setuid", "in/dir/"})
        EXPECT_EQ(ours[name], zips[name]) << name;
    EXPECT_EQ(ours["in/run.sh"], "3 100755/0");
    EXPECT_EQ(ours["in/readonly.txt"], "3 100444/1");

    const std::string zipinfo = output("zipinfo " + quote(box.path("p.zip")));
    EXPECT_NE(zipinfo.find("-rwxr-xr-x  2.0 unx"), std::string::npos) << zipinfo;
    EXPECT_NE(zipinfo.find("-rw-------  2.0 unx"), std::string::npos) << zipinfo;
    EXPECT_NE(zipinfo.find("-rwsr-xr-x  2.0 unx"), std::string::npos) << zipinfo;
    EXPECT_EQ(0, run("unzip -tq " + quote(box.path("p.zip")) + " > /dev/null"));

    ASSERT_EQ(0, run(inZone(box, "UTC", pkgtool("extract p.zip out"))));
    const struct {
        const char* name;
        mode_t mode;
    } restored[] = {{"out/in/run.sh", 0755},    {"out/in/dir/secret", 0600},
                    {"out/in/plain.txt", 0644}, {"out/in/readonly.txt", 0444},
                    {"out/in/setuid", 0755},    {"out/in/dir", 0750}};
    for (const auto& r : restored)
        EXPECT_EQ(statOf(box.path(r.name)).st_mode & 07777, r.mode) << r.name;
}

// New content for an entry of a zip-made archive takes the mode of the file packed now through
// pkgtool, and keeps the entry's own mode when the library writes it without one; the entries
// copied keep theirs.
TEST(PkgToolModes, AReplacedEntryKeepsAModeAsZipWould) {
    Sandbox box;
    makeTree(box);
    ASSERT_EQ(0, run(inZone(box, "UTC", "cd in && zip -q -r ../z.zip .")));
    writeFile(box.path("new.sh"), "#!/bin/sh\nexit 0\n");
    ASSERT_EQ(0, ::chmod(box.path("new.sh").c_str(), 0700));
    ASSERT_EQ(0, run(inZone(box, "UTC", pkgtool("add z.zip plain.txt=new.sh"))));
    {
        pkg::PkgPackagePtr package =
            factory()->openPackage(box.path("z.zip"), kInOut, nullptr, nullptr, nullptr);
        package->beginUpdate();
        pkg::PkgStreamPtr out = package->getFile("run.sh", false)->open(std::ios_base::out, false);
        out->write("echo new\n", 9);
        out->close();
        package->endUpdate();
        package->close();
    }
    const std::string listed = attributes(box, box.path("z.zip"));
    EXPECT_NE(listed.find("plain.txt 3 100700/0"), std::string::npos) << listed;
    EXPECT_NE(listed.find("run.sh 3 100755/0"), std::string::npos) << listed;
    EXPECT_NE(listed.find("dir/secret 3 100600/0"), std::string::npos) << listed;
    ASSERT_EQ(0, run(inZone(box, "UTC", pkgtool("extract z.zip out"))));
    EXPECT_EQ(statOf(box.path("out/plain.txt")).st_mode & 07777, 0700u);
    EXPECT_EQ(statOf(box.path("out/run.sh")).st_mode & 07777, 0755u);
}

// pkgtool writes the exact time in UT blocks of both headers, as zipinfo and a Python reader of
// the blocks see it, and restores it in any time zone; the DOS time stays the local one.
TEST(PkgToolTimes, CreateWritesTheUTCTimeAndExtractRestoresItInAnotherZone) {
    Sandbox box;
    makeTree(box);
    ASSERT_EQ(0, run(inZone(box, "UTC", pkgtool("create p.zip text/x-test in"))));
    const std::string listed = attributes(box, box.path("p.zip"));
    EXPECT_NE(listed.find("in/run.sh 3 100755/0 1717245297 1717245297"), std::string::npos)
        << listed;
    EXPECT_NE(listed.find("in/dir/ 3 40750/10 1717245297 1717245297"), std::string::npos) << listed;
    const std::string zipinfo = output(inZone(box, "UTC", "unzip -Z -v p.zip in/run.sh"));
    EXPECT_NE(zipinfo.find("(UT extra field modtime): 2024 Jun 1 12:34:57 UTC"), std::string::npos)
        << zipinfo;
    EXPECT_NE(zipinfo.find("(DOS date/time):          2024 Jun 1 12:34:58"), std::string::npos)
        << zipinfo;

    ASSERT_EQ(0, run(inZone(box, kNewYork, pkgtool("extract p.zip out"))));
    ASSERT_EQ(0, run(inZone(box, kNewYork, "mkdir ref && cd ref && unzip -qq ../p.zip")));
    for (const char* name : {"in/run.sh", "in/dir/secret", "in/dir"}) {
        EXPECT_EQ(statOf(box.path(std::string("out/") + name)).st_mtime, kOddSecond) << name;
        EXPECT_EQ(statOf(box.path(std::string("ref/") + name)).st_mtime, kOddSecond) << name;
    }
}

// An archive zip made in UTC comes out of pkgtool in New York with the times unzip gives it
// there, and list -v shows them as unzip -v does: in New York's time.
TEST(PkgToolTimes, ZipsArchiveMadeInUTCIsExactInNewYork) {
    Sandbox box;
    makeTree(box);
    ASSERT_EQ(0, run(inZone(box, "UTC", "cd in && zip -q -r ../z.zip .")));
    ASSERT_EQ(0, run(inZone(box, kNewYork, pkgtool("extract z.zip out"))));
    ASSERT_EQ(0, run(inZone(box, kNewYork, "mkdir ref && cd ref && unzip -qq ../z.zip")));
    for (const char* name : {"run.sh", "dir/secret", "plain.txt"}) {
        const struct stat ours = statOf(box.path(std::string("out/") + name));
        const struct stat unzips = statOf(box.path(std::string("ref/") + name));
        EXPECT_EQ(ours.st_mtime, kOddSecond) << name;
        EXPECT_EQ(ours.st_mtime, unzips.st_mtime) << name;
        EXPECT_EQ(ours.st_mode, unzips.st_mode) << name;
    }
    // The line of run.sh, from its date to its name, is the one unzip -v shows in New York.
    const std::string unzipList = output(inZone(box, kNewYork, "unzip -v z.zip run.sh"));
    const std::string ourList = output(inZone(box, kNewYork, pkgtool("list -v z.zip")));
    const std::size_t unzipDate = unzipList.find("2024-06-01 08:34 ");
    ASSERT_NE(unzipDate, std::string::npos) << unzipList;
    const std::string line =
        unzipList.substr(unzipDate, unzipList.find('\n', unzipDate) - unzipDate);
    EXPECT_NE(ourList.find(line + "\n"), std::string::npos) << ourList << line;
    EXPECT_EQ(ourList.find("12:34"), std::string::npos) << ourList;
}

// An NTFS block gives the exact time to the 100 ns; a UT block wins over it.
TEST(PkgToolTimes, TheNTFSBlockGivesTheTimeWhenNoUTBlockDoes) {
    Sandbox box;
    // 2020-02-29 23:59:58.1234567 UTC as 100 ns since 1601; a UT block saying 2001-01-01.
    const std::string zip = pyZip(box, "n.zip", R"(
import struct
ticks = (1583020798 + 11644473600) * 10000000 + 1234567
ntfs = struct.pack('<HHIHHQQQ', 0x000a, 32, 0, 1, 24, ticks, ticks, ticks)
for name, extra in (('ntfs.txt', ntfs), ('both.txt', ntfs + struct.pack('<HHBi', 0x5455, 5, 1, 978307200))):
    i = zipfile.ZipInfo(name, (2020, 2, 29, 18, 59, 58))
    i.extra = extra
    z.writestr(i, 'x')
)");
    ASSERT_EQ(0, run(inZone(box, kNewYork, pkgtool("extract n.zip out"))));
    const struct stat ntfs = statOf(box.path("out/ntfs.txt"));
    EXPECT_EQ(ntfs.st_mtim.tv_sec, 1583020798);
    EXPECT_EQ(ntfs.st_mtim.tv_nsec, 123456700);
    EXPECT_EQ(statOf(box.path("out/both.txt")).st_mtime, 978307200);
    const std::string listed = output(inZone(box, "UTC", pkgtool("list -v n.zip")));
    EXPECT_NE(listed.find("2020-02-29 23:59 8cdc1683  ntfs.txt"), std::string::npos) << listed;
}

// The library's own setters: a mode and a time given to an entry are what peers read back.
TEST(EntryModes, SetUnixModeAndSetModificationTimeReachTheHeaders) {
    Sandbox box;
    {
        pkg::PkgPackagePtr package = factory()->createConformingPackage(
            box.path("l.zip"), "text/x-test", true, nullptr, nullptr, nullptr);
        pkg::PkgFilePtr file = package->getFile("tool", false);
        pkg::setUnixMode(*file, 0100750);
        pkg::setModificationTime(*file, kOddSecond);
        pkg::PkgStreamPtr out = file->open(std::ios_base::out, false);
        out->write("x", 1);
        out->close();
        pkg::PkgDirectoryPtr dir = package->getDirectory("d/", false);
        pkg::setUnixMode(*dir, 040700);
        dir->create();
        package->endUpdate();
        package->close();
    }
    const std::string listed = attributes(box, box.path("l.zip"));
    EXPECT_NE(listed.find("tool 3 100750/0 1717245297 1717245297"), std::string::npos) << listed;
    EXPECT_NE(listed.find("d/ 3 40700/10 - -"), std::string::npos) << listed;
}

// A time given to an entry of a zip-made archive without new content replaces the time its UT
// block held, so that extracting does not bring the old one back.
TEST(EntryModes, ANewTimeForACopiedEntryReplacesItsUTBlock) {
    Sandbox box;
    makeTree(box);
    ASSERT_EQ(0, run(inZone(box, "UTC", "cd in && zip -q -r ../z.zip .")));
    const std::time_t later = kOddSecond + 86400 + 3;
    {
        pkg::PkgPackagePtr package =
            factory()->openPackage(box.path("z.zip"), kInOut, nullptr, nullptr, nullptr);
        package->beginUpdate();
        pkg::setModificationTime(*package->getFile("run.sh", true), later);
        package->endUpdate();
        package->close();
    }
    const std::string listed = attributes(box, box.path("z.zip"));
    EXPECT_NE(
        listed.find("run.sh 3 100755/0 " + std::to_string(later) + " " + std::to_string(later)),
        std::string::npos)
        << listed;
    ASSERT_EQ(0, run(inZone(box, kNewYork, pkgtool("extract z.zip out"))));
    EXPECT_EQ(statOf(box.path("out/run.sh")).st_mtime, later);
    EXPECT_EQ(statOf(box.path("out/plain.txt")).st_mtime, kOddSecond);
    EXPECT_EQ(0, run("unzip -tq " + quote(box.path("z.zip")) + " > /dev/null"));
}
