// Changes to one entry of a package (remove, comment, add) give the bytes the library's own
// save of the same change gives when it writes every entry through its entry object, on
// packages from several writers; and an added file goes straight into the new package.
#include "TestFiles.h"
#include "ToolRun.h"

#include <pkglib/EntryProperties.h>
#include <pkglib/Package.h>
#include <pkglib/PkgRecordView.h>
#include <pkglib/ZipPackageFactory.h>

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using testfiles::Sandbox;

const std::ios_base::openmode kRead = std::ios_base::in | std::ios_base::binary;
const std::ios_base::openmode kWriteNew =
    std::ios_base::out | std::ios_base::trunc | std::ios_base::binary;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

bool hasTool(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Maker is one writer of test packages: a shell command that makes the package $1 (from the
// folder "tree" beside it, for zip) and the name of an entry in its middle.
struct Maker {
    const char* label;
    const char* tool;
    const char* command;
    const char* middle;
};

// A Python writer of `count` entries named d/fNNNNN.txt, deflated and stored in turn; OPTIONS
// go to ZipFile, and a package written into a pipe gets data descriptors.
#define PY_ENTRIES(count, options)                                                                 \
    "import sys, zipfile\n"                                                                        \
    "z = zipfile.ZipFile(OUT, 'w'" options ")\n"                                                   \
    "for i in range(" #count "):\n"                                                                \
    "    m = zipfile.ZIP_DEFLATED if i % 2 else zipfile.ZIP_STORED\n"                              \
    "    z.writestr(zipfile.ZipInfo('d/f%05d.txt' % i, (2020, 1, 2, 3, 4, 6)), b'x%d' % i * 7, "   \
    "m)\n"                                                                                         \
    "z.close()\n"

const Maker kMakers[] = {
    {"info-zip", "zip", "cd \"$(dirname \"$1\")/tree\" && zip -q -r \"$1\" .", "b/two.txt"},
    {"python", "python3", "python3 -c \"OUT = '$1'\n" PY_ENTRIES(300, "") "\"", "d/f00150.txt"},
    {"python-descriptors", "python3",
     "python3 -c \"import sys\nOUT = sys.stdout.buffer\n" PY_ENTRIES(300, "") "\" | cat > \"$1\"",
     "d/f00150.txt"},
    {"python-zip64", "python3",
     "python3 -c \"import zipfile\nOUT = '$1'\nz = zipfile.ZipFile(OUT, 'w')\n"
     "for i in range(40):\n"
     "    with z.open('d/f%05d.txt' % i, 'w', force_zip64=True) as f: f.write(b'y' * i)\n"
     "z.close()\"",
     "d/f00020.txt"},
    {"python-70000", "python3", "python3 -c \"OUT = '$1'\n" PY_ENTRIES(70000, "") "\"",
     "d/f35000.txt"},
};

// makeTree fills `dir` with a few files and folders for zip.
void makeTree(const std::string& dir) {
    boost::filesystem::create_directories(dir + "/a/empty");
    boost::filesystem::create_directories(dir + "/b");
    writeFile(dir + "/a/one.txt", std::string(5000, 'a'));
    writeFile(dir + "/b/two.txt", "two\n");
    writeFile(dir + "/b/three.bin", std::string(300, '\3'));
}

// Change is what pkgtool is asked to do, and the same through the library.
struct Change {
    const char* label;
    std::vector<std::string> (*args)(const std::string& pkg, const Maker&, const std::string& file);
    void (*apply)(const pkg::PkgPackagePtr&, const Maker&, const std::string& file);
};

const Change kChanges[] = {
    {"remove",
     [](const std::string& pkg, const Maker& m, const std::string&) {
         return std::vector<std::string>{"remove", pkg, m.middle};
     },
     [](const pkg::PkgPackagePtr& p, const Maker& m, const std::string&) {
         p->getFile(m.middle, true)->remove();
     }},
    {"comment",
     [](const std::string& pkg, const Maker&, const std::string&) {
         return std::vector<std::string>{"comment", pkg, "a new comment"};
     },
     [](const pkg::PkgPackagePtr& p, const Maker&, const std::string&) {
         p->setProperty(pkg::kPropComment, "a new comment");
     }},
    {"add",
     [](const std::string& pkg, const Maker&, const std::string& file) {
         return std::vector<std::string>{"add", pkg, "added/new.txt=" + file};
     },
     [](const pkg::PkgPackagePtr& p, const Maker&, const std::string& file) {
         const std::string content = readFile(file);
         struct stat st;
         ASSERT_EQ(::stat(file.c_str(), &st), 0);
         pkg::SPRefType<pkg::PkgFile> entry = p->getFile("added/new.txt", false);
         pkg::setModificationTime(*entry, st.st_mtime);
         pkg::setUnixMode(*entry, static_cast<std::uint32_t>(st.st_mode));
         entry->setExpectedSize(static_cast<std::int64_t>(content.size()));
         pkg::PkgStreamPtr out = entry->open(std::ios_base::out, false);
         out->write(content.data(), static_cast<std::streamsize>(content.size()));
         out->close();
     }},
};

// expectedBytes saves `change` of the package at `path` through the library after making an
// entry object of every entry, which writes each entry through it, and returns the bytes.
std::string expectedBytes(const std::string& path, const std::string& saved, const Maker& maker,
                          const Change& change, const std::string& file) {
    pkg::PkgPackagePtr package = pkg::PkgFactory::getInstance()->openPackage(
        pkg::PkgString(path), kRead, nullptr, nullptr, nullptr);
    std::size_t touched = 0;
    for (const pkg::PkgRecord& record : pkg::PkgRecordView(*package)) {
        const std::string name(record.name);
        if (record.isDirectory())
            touched += package->getDirectory(name, true) ? 1 : 0;
        else
            touched += package->getFile(name, true) ? 1 : 0;
    }
    EXPECT_GT(touched, 0u);
    change.apply(package, maker, file);
    package->saveAs(pkg::PkgString(saved), kWriteNew);
    package->close();
    return readFile(saved);
}

TEST(PkgToolCarry, OneEntryChangesGiveTheBytesOfASaveThroughEveryEntry) {
    for (const Maker& maker : kMakers) {
        if (!hasTool(maker.tool))
            continue;
        for (const Change& change : kChanges) {
            SCOPED_TRACE(std::string(maker.label) + " " + change.label);
            Sandbox box;
            makeTree(box.path("tree"));
            const std::string original = box.path("original.zip");
            writeFile(box.path("make.sh"), maker.command);
            ASSERT_EQ(std::system(("bash " + box.path("make.sh") + " " + original).c_str()), 0);
            const std::string file = box.path("new.txt");
            writeFile(file, std::string(70000, 'n') + "end\n");
            const std::string expected =
                expectedBytes(original, box.path("expected.zip"), maker, change, file);
            const std::string target = box.path("changed.zip");
            boost::filesystem::copy_file(original, target);
            // A second name keeps pkgtool from writing in place (which keeps every entry's
            // bytes as they are): this pins the copy, which carries the untouched entries.
            ASSERT_EQ(::link(target.c_str(), (target + ".second-name").c_str()), 0);
            const tooltest::ToolResult r =
                tooltest::runTool("pkgtool", change.args(target, maker, file));
            ASSERT_EQ(r.status, 0) << r.err;
            const std::string got = readFile(target);
            EXPECT_EQ(got.size(), expected.size());
            EXPECT_TRUE(got == expected);
            EXPECT_EQ(std::system(("unzip -tqq " + target + " >/dev/null").c_str()), 0);
        }
    }
}

TEST(PkgToolCarry, AnAddedFileIsWrittenIntoThePackageWithoutStaging) {
    // Whatever is made in the staging folder while pkgtool adds a file is seen through
    // inotify, even when it is gone again before pkgtool ends. The package is changed in
    // place, or, with a second name, copied into a new file.
    std::string content(2 << 20, '\0');
    std::mt19937 random(29);
    for (char& c : content)
        c = static_cast<char>('a' + random() % 16);
    for (const bool copied : {false, true}) {
        SCOPED_TRACE(copied ? "copied" : "in place");
        Sandbox box;
        const std::string caches = box.path("cache"), staging = caches + "/TemporaryItems";
        ASSERT_EQ(::mkdir(caches.c_str(), 0700), 0);
        ASSERT_EQ(::mkdir(staging.c_str(), 0700), 0);
        const std::string target = box.path("p.zip");
        ASSERT_EQ(tooltest::runTool("pkgtool", {"create", target, "application/x-test"}).status, 0);
        if (copied) {
            ASSERT_EQ(::link(target.c_str(), (target + ".second-name").c_str()), 0);
        }
        struct stat before;
        ASSERT_EQ(::stat(target.c_str(), &before), 0);
        const std::string file = box.path("big.txt");
        writeFile(file, content);

        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, staging.c_str(), IN_CREATE), 0);
        const tooltest::ToolResult r = tooltest::runTool(
            "pkgtool", {"add", target, "big.txt=" + file}, {{"XDG_CACHE_HOME", caches}});
        char events[4096];
        const ssize_t seen = ::read(watch, events, sizeof events);
        ::close(watch);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_LE(seen, 0) << "pkgtool made a file in the staging folder";
        struct stat after;
        ASSERT_EQ(::stat(target.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino == before.st_ino, !copied);
        EXPECT_EQ(std::system(("unzip -tqq " + target + " >/dev/null").c_str()), 0);
        EXPECT_TRUE(tooltest::runTool("pkgtool", {"cat", target, "big.txt"}).out == content);
    }
}

} // namespace
