// Tests of the package file system over the C library: open modes, byte I/O with 64-bit
// positions, temporary files and the temporary-items folder.
#include "PkgFileSys.h"
#include "TestFiles.h"
#include "ToolRun.h"

#include <pkglib/CachesFolder.h>
#include <pkglib/PackageException.h>
#include <pkglib/StagingFiles.h>
#include <pkglib/ZipPackageFactory.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using pkg::PkgString;
typedef pkg::BasePkgFileSystem<pkg::PkgAppContext> FileSystem;
typedef pkg::PackageException<PkgString> PkgError;
typedef pkg::PackageIOException<PkgString> PkgIOError;
using std::ios_base;

using testfiles::Sandbox;

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// ScopedEnv sets (or, with null, unsets) an environment variable and restores it afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : fName(name) {
        const char* old = std::getenv(name);
        fHad = old != nullptr;
        if (fHad)
            fOld = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (fHad)
            ::setenv(fName.c_str(), fOld.c_str(), 1);
        else
            ::unsetenv(fName.c_str());
    }

private:
    std::string fName, fOld;
    bool fHad;
};

struct ModeCase {
    const char* label;
    ios_base::openmode mode;
    const char* cmode; // expected C mode, null when refused
    bool opensMissing; // a missing file is created
    bool truncates;    // existing content is dropped
};

const ModeCase kModes[] = {
    {"in", ios_base::in, "rb", false, false},
    {"in|ate|binary", ios_base::in | ios_base::ate | ios_base::binary, "rb", false, false},
    {"out", ios_base::out, "wb", true, true},
    {"out|trunc|binary", ios_base::out | ios_base::trunc | ios_base::binary, "wb", true, true},
    {"in|out", ios_base::in | ios_base::out, "r+b", false, false},
    {"in|out|trunc", ios_base::in | ios_base::out | ios_base::trunc, "w+b", true, true},
    {"in|app", ios_base::in | ios_base::app, nullptr, false, false},
    {"out|app", ios_base::out | ios_base::app, nullptr, false, false},
    {"in|trunc", ios_base::in | ios_base::trunc, nullptr, false, false},
    {"none", ios_base::openmode(), nullptr, false, false},
};

TEST(PkgFileSystem, OpenModesMapToTheCLibraryAndAppIsRefused) {
    Sandbox box;
    FileSystem fs(box.dir().string(), 1, 0, 1);
    for (const ModeCase& c : kModes) {
        SCOPED_TRACE(c.label);
        EXPECT_STREQ(c.cmode, pkg::pkgStdOpenMode(c.mode));

        std::string existing = box.path(std::string("existing-") + c.label);
        std::string missing = box.path(std::string("missing-") + c.label);
        writeText(existing, "hello");
        if (c.cmode == nullptr) {
            try {
                fs.openFile(fs.getFSFileName(missing), c.mode);
                ADD_FAILURE() << "mode accepted";
            } catch (const PkgIOError& e) {
                EXPECT_EQ(pkg::PkgErr_UnsupportedOperation, e.getErrorCode());
            }
            EXPECT_FALSE(exists(missing)) << "nothing may be opened";
            EXPECT_EQ("hello", readText(existing));
            continue;
        }

        {
            FileSystem::FilePtr f = fs.openFile(fs.getFSFileName(existing), c.mode);
            EXPECT_EQ(c.mode, f->getMode());
            EXPECT_EQ(existing, f->getName()->getName());
            EXPECT_TRUE(f->isSeekable());
        }
        EXPECT_EQ(c.truncates ? "" : "hello", readText(existing));

        if (c.opensMissing) {
            fs.openFile(fs.getFSFileName(missing), c.mode)->close();
            EXPECT_TRUE(exists(missing));
        } else {
            // A real failure of the operating system: its own text, code PkgErr_Unknown.
            try {
                fs.openFile(fs.getFSFileName(missing), c.mode);
                ADD_FAILURE() << "missing file opened";
            } catch (const PkgError& e) {
                EXPECT_NE(nullptr, dynamic_cast<const PkgIOError*>(&e));
                EXPECT_EQ(pkg::PkgErr_Unknown, e.getErrorCode());
                EXPECT_STREQ(std::strerror(ENOENT), e.what());
            }
        }
    }
}

TEST(PkgFileSystem, ReadWriteSeekAndTruncateWith64BitPositions) {
    Sandbox box;
    FileSystem fs(box.dir().string(), 1, 0, 1);
    std::string path = box.path("data");
    FileSystem::FilePtr f =
        fs.openFile(fs.getFSFileName(path), ios_base::in | ios_base::out | ios_base::trunc);
    EXPECT_EQ(0, f->write("0123456789", 10));
    // Reading straight after writing needs no seek in between.
    f->seek(2, 0);
    char buf[16] = {};
    EXPECT_EQ(3, f->read(buf, 3));
    EXPECT_EQ("234", std::string(buf, 3));
    EXPECT_EQ(0, f->write("xy", 2));
    EXPECT_EQ(7, f->tell());
    f->seek(-1, 2);
    EXPECT_EQ(1, f->read(buf, 16));
    EXPECT_EQ('9', buf[0]);

    // Reading at the end returns 0, and again, without an exception.
    EXPECT_EQ(0, f->read(buf, 16));
    EXPECT_EQ(0, f->read(buf, 16));
    f->flush();
    EXPECT_EQ("01234xy789", readText(path));

    // Positions beyond 4 GiB (the file stays sparse).
    const std::int64_t far = 0x100000005LL;
    f->seek(far, 0);
    EXPECT_EQ(far, f->tell());
    f->write("Z", 1);
    f->seek(0, 2);
    EXPECT_EQ(far + 1, f->tell());
    f->seek(far, 0);
    EXPECT_EQ(1, f->read(buf, 16));
    EXPECT_EQ('Z', buf[0]);
    f->truncate(4);
    f->seek(0, 2);
    EXPECT_EQ(4, f->tell());
    EXPECT_EQ(0, f->close());
    EXPECT_EQ("0123", readText(path));
}

TEST(PkgFileSystem, SeekingToWhereTheFileIsSeesDataAddedMeanwhile) {
    Sandbox box;
    FileSystem fs(box.dir().string(), 1, 0, 1);
    std::string path = box.path("growing");
    writeText(path, "abc");
    FileSystem::FilePtr reader = fs.openFile(fs.getFSFileName(path), ios_base::in);
    char buf[8];
    EXPECT_EQ(3, reader->read(buf, 8));
    EXPECT_EQ(0, reader->read(buf, 8));
    FileSystem::FilePtr writer = fs.openFile(fs.getFSFileName(path), ios_base::in | ios_base::out);
    writer->seek(0, 2);
    writer->write("def", 3);
    writer->flush();
    reader->seek(3, 0);
    ASSERT_EQ(3, reader->read(buf, 8));
    EXPECT_EQ("def", std::string(buf, 3));
    EXPECT_EQ(6, reader->tell());
    reader->seek(-2, 2);
    EXPECT_EQ(4, reader->tell());
}

TEST(PkgFileSystem, FailuresOfTheSystemCarryItsText) {
    Sandbox box;
    FileSystem fs(box.dir().string(), 1, 0, 1);
    // A full disk shows up when buffered data reaches the system.
    FileSystem::FilePtr full = fs.openFile(fs.getFSFileName("/dev/full"), ios_base::out);
    full->write("abc", 3);
    try {
        full->flush();
        ADD_FAILURE() << "flush to /dev/full succeeded";
    } catch (const PkgIOError& e) {
        EXPECT_EQ(pkg::PkgErr_Unknown, e.getErrorCode());
        EXPECT_STREQ(std::strerror(ENOSPC), e.what());
    }

    // Writing a file opened for reading only fails with the system's error.
    writeText(box.path("ro"), "abc");
    FileSystem::FilePtr ro = fs.openFile(fs.getFSFileName(box.path("ro")), ios_base::in);
    EXPECT_THROW(ro->write("x", 1), PkgIOError);
    EXPECT_THROW(ro->seek(0, 7), PkgIOError);

    // A closed file refuses further use instead of touching a released stream, and its
    // destructor does not close it a second time.
    ro->close();
    char c;
    EXPECT_THROW(ro->read(&c, 1), PkgIOError);
    EXPECT_THROW(ro->close(), PkgIOError);
}

TEST(PkgFileSystem, TemporaryNamesFollowCounterAndSeed) {
    EXPECT_EQ("pkg012343123", pkg::pkgFormatTempName(0x1234, 0xEDCC, 0xFFFF));
    EXPECT_EQ("pkg012342123", pkg::pkgFormatTempName(0x1234, 0xEDCD, 0xFFFF));
    EXPECT_EQ("pkg000000000", pkg::pkgFormatTempName(0, 0, 0));
    EXPECT_EQ("pkgFFFFFFFFF", pkg::pkgFormatTempName(0xFFFFF, 0xFFFF, 0));
}

TEST(PkgFileSystem, TemporaryFilesAreNewExclusiveAndPrivate) {
    Sandbox box;
    FileSystem fs(box.dir().string(), 0x1234, 0xEDCC, 0xFFFF);
    EXPECT_EQ(box.dir().string() + "/", fs.getTempDirectory());

    // The first name is taken already: it is skipped and left as it was.
    writeText(box.path("pkg012343123"), "someone else's");
    FileSystem::FilePtr a = fs.createTempFile();
    FileSystem::FilePtr b = fs.createTempFile();
    EXPECT_EQ(box.path("pkg012342123"), a->getName()->getName());
    EXPECT_EQ(box.path("pkg012341123"), b->getName()->getName());
    EXPECT_EQ("someone else's", readText(box.path("pkg012343123")));
    EXPECT_EQ(ios_base::in | ios_base::out | ios_base::trunc, a->getMode());

    struct stat st;
    ASSERT_EQ(0, ::stat(a->getName()->getName().c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
    EXPECT_EQ(0, st.st_size);

    a->write("staged", 6);
    a->seek(0, 0);
    char buf[8];
    EXPECT_EQ(6, a->read(buf, 8));
    a->close();

    // Reopening by name sees the content; deleting twice is harmless.
    FileSystem::FilePtr again = fs.reopenTempFileByName(a->getName(), ios_base::in | ios_base::out);
    EXPECT_EQ(6, again->read(buf, 8));
    again->close();
    fs.deleteTempFileByName(a->getName());
    EXPECT_FALSE(exists(box.path("pkg012342123")));
    fs.deleteTempFileByName(a->getName());
    fs.deleteTempFileByName(FileSystem::NamePtr());
}

TEST(PkgFileSystem, NoTemporaryFolderFailsBeforeTouchingTheDisk) {
    FileSystem fs(PkgString(), 0x1234, 0, 1);
    try {
        fs.createTempFile();
        ADD_FAILURE() << "temporary file created without a folder";
    } catch (const PkgIOError& e) {
        EXPECT_EQ(pkg::PkgErr_CreateTempFile, e.getErrorCode());
    }
    EXPECT_FALSE(exists("pkg012340001")) << "a bare name must not land in the working folder";

    // A folder that has gone away is a failure of the system, with its text.
    Sandbox box;
    FileSystem gone(box.path("gone"), 0x1234, 0, 1);
    try {
        gone.createTempFile();
        ADD_FAILURE();
    } catch (const PkgIOError& e) {
        EXPECT_EQ(pkg::PkgErr_Unknown, e.getErrorCode());
        EXPECT_STREQ(std::strerror(ENOENT), e.what());
    }
}

TEST(PkgFileSystem, TemporaryItemsFolderIsFoundInTheUserCaches) {
    Sandbox box;
    const std::string untouched = "untouched";
    {
        // A caches folder that does not exist yet is made, with TemporaryItems inside.
        ScopedEnv xdg("XDG_CACHE_HOME", box.path("cache/").c_str());
        PkgString out;
        pkg::getTemporaryItemsDir(out);
        EXPECT_EQ(box.path("cache/TemporaryItems"), out);
        struct stat st;
        ASSERT_EQ(0, ::stat(out.c_str(), &st));
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        pkg::getTemporaryItemsDir(out);
        EXPECT_EQ(box.path("cache/TemporaryItems"), out);
    }
    {
        // Without XDG_CACHE_HOME the folder is $HOME/.cache.
        ScopedEnv xdg("XDG_CACHE_HOME", nullptr);
        ScopedEnv home("HOME", box.path("home").c_str());
        PkgString out;
        pkg::getTemporaryItemsDir(out);
        EXPECT_EQ(box.path("home/.cache/TemporaryItems"), out);
    }
    struct Case {
        const char* label;
        const char* xdg;
        const char* home;
    };
    writeText(box.path("plainfile"), "x");
    ::mkdir(box.path("c2").c_str(), 0700);
    writeText(box.path("c2/TemporaryItems"), "x");
    std::string underFile = box.path("plainfile/sub");
    std::string fileItems = box.path("c2");
    const Case cases[] = {
        {"caches folder under a plain file", underFile.c_str(), nullptr},
        {"TemporaryItems is a plain file", fileItems.c_str(), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScopedEnv xdg("XDG_CACHE_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        PkgString out = untouched;
        pkg::getTemporaryItemsDir(out);
        EXPECT_EQ(untouched, out);
    }
}

// sGivenCaches is what givenCaches, the caches folder source a host gives the library, names.
std::string sGivenCaches;
std::string givenCaches() {
    return sGivenCaches;
}

TEST(PkgFileSystem, TheCachesFolderComesFromTheSourceTheLibraryIsGiven) {
    Sandbox box;
    ScopedEnv xdg("XDG_CACHE_HOME", box.path("xdg").c_str());
    sGivenCaches = box.path("host-caches");
    pkg::setCachesFolderSource(&givenCaches);
    PkgString out;
    pkg::getTemporaryItemsDir(out);
    EXPECT_EQ(box.path("host-caches/TemporaryItems"), out);
    // A folder given that others can write is passed over for the user's private one, as the
    // default's would be.
    ::mkdir(box.path("open").c_str(), 0777);
    ::chmod(box.path("open").c_str(), 0777);
    sGivenCaches = box.path("open");
    ScopedEnv tmp("TMPDIR", box.path("tmp").c_str());
    ::mkdir(box.path("tmp").c_str(), 0700);
    pkg::getTemporaryItemsDir(out);
    EXPECT_EQ(pkg::privateCachesFolder() + "/TemporaryItems", out);
    pkg::setCachesFolderSource(nullptr);
    pkg::getTemporaryItemsDir(out);
    EXPECT_EQ(box.path("xdg/TemporaryItems"), out);
}

TEST(PkgFileSystem, WithoutAnyCachesFolderAPrivateOneInTheTemporaryFolderIsUsed) {
    Sandbox box;
    ScopedEnv xdg("XDG_CACHE_HOME", nullptr);
    ScopedEnv home("HOME", nullptr);
    ScopedEnv tmp("TMPDIR", box.path("tmp").c_str());
    ::mkdir(box.path("tmp").c_str(), 0700);
    ::chmod(box.path("tmp").c_str(), 01777);
    const std::string caches = box.path("tmp/orvex-caches-" + std::to_string(::geteuid()));
    PkgString out;
    pkg::getTemporaryItemsDir(out);
    EXPECT_EQ(caches + "/TemporaryItems", out);
    for (const std::string& folder : {caches, caches + "/TemporaryItems"}) {
        struct stat st;
        ASSERT_EQ(0, ::stat(folder.c_str(), &st)) << folder;
        EXPECT_EQ(S_IFDIR | 0700u, st.st_mode) << folder;
        EXPECT_EQ(::geteuid(), st.st_uid) << folder;
    }
}

// Staging files are created and reopened by name in their folder: a caches folder or a
// TemporaryItems that someone else can change is not used, the user's private folder in the
// temporary folder is; and that one only while it is the user's own.
TEST(PkgFileSystem, CachesFolderThatOthersCanChangeGivesWayToThePrivateOne) {
    Sandbox box;
    ScopedEnv home("HOME", nullptr);
    ScopedEnv tmp("TMPDIR", box.path("tmp").c_str());
    ASSERT_EQ(0, ::mkdir(box.path("tmp").c_str(), 0700));
    ASSERT_EQ(0, ::chmod(box.path("tmp").c_str(), 01777));
    const std::string privateItems =
        box.path("tmp/orvex-caches-" + std::to_string(::geteuid()) + "/TemporaryItems");
    struct Case {
        const char* label;
        const char* caches;
        mode_t cachesMode, itemsMode;
    } cases[] = {
        {"TemporaryItems writable by others", "open", 0700, 0777},
        {"TemporaryItems writable by its group", "group-items", 0700, 0770},
        {"caches folder writable by its group", "group", 0770, 0700},
        {"caches folder writable by everybody, sticky", "sticky", 01777, 0700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string caches = box.path(c.caches);
        ASSERT_EQ(0, ::mkdir(caches.c_str(), 0700));
        ASSERT_EQ(0, ::mkdir((caches + "/TemporaryItems").c_str(), 0700));
        ASSERT_EQ(0, ::chmod(caches.c_str(), c.cachesMode));
        ASSERT_EQ(0, ::chmod((caches + "/TemporaryItems").c_str(), c.itemsMode));
        ScopedEnv xdg("XDG_CACHE_HOME", caches.c_str());
        PkgString out;
        pkg::getTemporaryItemsDir(out);
        EXPECT_EQ(privateItems, out);
    }
    if (::geteuid() != 0)
        return;
    // The caches folder of another user, and a private name that somebody else was quicker
    // with (a folder of theirs, a link, a file): neither is used, and a fresh private folder
    // is made instead, so that the squatter cannot stop this user's writers.
    const std::string others = box.path("others");
    ASSERT_EQ(0, ::mkdir(others.c_str(), 0700));
    ASSERT_EQ(0, ::chown(others.c_str(), 65534, 65534));
    ScopedEnv xdg("XDG_CACHE_HOME", others.c_str());
    ScopedEnv otherTmp("TMPDIR", box.path("tmp2").c_str());
    const std::string squatted = box.path("tmp2/orvex-caches-0");
    ASSERT_EQ(0, ::mkdir(box.path("tmp2").c_str(), 0700));
    ASSERT_EQ(0, ::chmod(box.path("tmp2").c_str(), 01777));
    ASSERT_EQ(0, ::mkdir(box.path("mine").c_str(), 0700));
    const std::function<void()> squatters[] = {
        [&] {
            ASSERT_EQ(0, ::mkdir(squatted.c_str(), 0700));
            ASSERT_EQ(0, ::chown(squatted.c_str(), 65534, 65534));
        },
        [&] {
            ASSERT_EQ(0, ::symlink(box.path("mine").c_str(), squatted.c_str()));
            ASSERT_EQ(0, ::lchown(squatted.c_str(), 65534, 65534));
        },
        [&] { writeText(squatted, "not a folder"); },
    };
    for (const auto& squat : squatters) {
        tooltest::run(("rm -rf '" + squatted + "'"));
        ASSERT_NO_FATAL_FAILURE(squat());
        PkgString found;
        pkg::getTemporaryItemsDir(found);
        EXPECT_EQ(0u, found.find(squatted + "-")) << found;
        EXPECT_EQ("/TemporaryItems", found.substr(found.rfind('/')));
        struct stat st;
        for (const std::string& folder : {found, found.substr(0, found.rfind('/'))}) {
            ASSERT_EQ(0, ::lstat(folder.c_str(), &st)) << folder;
            EXPECT_EQ(S_IFDIR | 0700u, st.st_mode) << folder;
            EXPECT_EQ(0u, st.st_uid) << folder;
        }
        EXPECT_FALSE(exists(box.path("mine/TemporaryItems")));
        EXPECT_FALSE(exists(others + "/TemporaryItems"));
    }
}

// A staging file is created exclusively and reopened later by name; whoever can write its folder
// swaps it for a link to a file only its owner may read, or for a file of its own. Neither is
// opened in its place.
TEST(PkgFileSystem, SwappedStagingFileIsNotReopened) {
    Sandbox box;
    writeText(box.path("owner-only"), "secret");
    ASSERT_EQ(0, ::chmod(box.path("owner-only").c_str(), 0600));
    ::mkdir(box.path("items").c_str(), 0700);
    FileSystem fs(box.path("items"), 0x1234, 0, 1);
    struct Case {
        const char* label;
        bool asLink;
    } cases[] = {{"a link", true}, {"another file", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FileSystem::FilePtr staging = fs.createTempFile();
        staging->write("staged", 6);
        staging->close();
        const std::string name = staging->getName()->getName();
        // Moved aside rather than deleted, so that its inode cannot be the new file's.
        ASSERT_EQ(0, ::rename(name.c_str(), (name + ".moved").c_str()));
        if (c.asLink)
            ASSERT_EQ(0, ::symlink(box.path("owner-only").c_str(), name.c_str()));
        else
            writeText(name, "planted");
        for (ios_base::openmode mode : {ios_base::in | ios_base::out, ios_base::in,
                                        ios_base::in | ios_base::out | ios_base::trunc}) {
            try {
                fs.reopenTempFileByName(staging->getName(), mode);
                ADD_FAILURE() << "the swapped file was opened";
            } catch (const PkgIOError& e) {
                EXPECT_EQ(c.asLink ? pkg::PkgErr_Unknown : pkg::PkgErr_OpenTempFile,
                          e.getErrorCode());
            }
        }
        EXPECT_EQ(c.asLink ? "secret" : "planted", readText(name));
        fs.deleteTempFileByName(staging->getName());
        ::unlink((name + ".moved").c_str());
    }
    EXPECT_EQ("secret", readText(box.path("owner-only")));
}

// removeStagingFiles, which a signal handler calls, removes the staging files still alive and
// nothing else: not a file of someone else's in the folder, nor one that took the name of a
// staging file already removed.
TEST(PkgFileSystem, RemoveStagingFilesRemovesOnlyTheLiveOnes) {
    Sandbox box;
    ::mkdir(box.path("items").c_str(), 0700);
    FileSystem fs(box.path("items"), 0x4321, 0, 1);
    FileSystem::FilePtr live = fs.createTempFile();
    live->write("staged", 6);
    FileSystem::FilePtr removed = fs.createTempFile();
    const std::string liveName = live->getName()->getName();
    const std::string removedName = removed->getName()->getName();
    removed->close();
    fs.deleteTempFileByName(removed->getName());
    writeText(removedName, "a later file of that name");
    writeText(box.path("items/pkg-of-someone-else"), "kept");

    pkg::removeStagingFiles();
    EXPECT_FALSE(exists(liveName));
    EXPECT_EQ("a later file of that name", readText(removedName));
    EXPECT_EQ("kept", readText(box.path("items/pkg-of-someone-else")));
    live->close();
    fs.deleteTempFileByName(live->getName()); // already gone: nothing to do

    // However many are staged at once, a signal's clean-up sees every one.
    std::vector<FileSystem::NamePtr> many;
    for (int i = 0; i < 1100; ++i) {
        FileSystem::FilePtr file = fs.createTempFile();
        many.push_back(file->getName());
        file->close();
    }
    pkg::removeStagingFiles();
    std::size_t left = 0;
    for (const FileSystem::NamePtr& name : many)
        left += exists(name->getName()) ? 1 : 0;
    EXPECT_EQ(0u, left);
    for (const FileSystem::NamePtr& name : many)
        fs.deleteTempFileByName(name);
}

// A name made for an open file stands for that file: whatever its path names meanwhile (a link
// to somebody else's file, planted by whoever can write the folder), opening the name, updating
// and saving a package into it all work on the file that was open, never on the path.
TEST(PkgFileSystem, ANameOfAnOpenFileNeverOpensItsPath) {
    Sandbox box;
    writeText(box.path("victim"), "root only");
    ASSERT_EQ(0, ::chmod(box.path("victim").c_str(), 0600));
    std::string templ = box.path("new.XXXXXX");
    const int fd = ::mkstemp(templ.data());
    ASSERT_GE(fd, 0);
    FileSystem* fs = FileSystem::getInstance();
    FileSystem::NamePtr name = fs->getFSFileNameOfOpenFile(fd, templ);
    ASSERT_TRUE(name);
    EXPECT_EQ(templ, name->getName());
    ASSERT_EQ(0, ::rename(templ.c_str(), box.path("moved").c_str()));
    ASSERT_EQ(0, ::symlink(box.path("victim").c_str(), templ.c_str()));

    auto* factory = pkg::zip::ZipPackageFactory<pkg::PkgAppContext>::getInstance();
    auto package = factory->openPackage(name, ios_base::out | ios_base::trunc, nullptr, nullptr);
    package->beginUpdate();
    package->setMIMEType("text/x-test");
    package->endUpdate();
    package->close();
    EXPECT_EQ("root only", readText(box.path("victim")));
    EXPECT_EQ(0u, readText(box.path("moved")).find("PK\x03\x04\x14"));
    struct stat st;
    ASSERT_EQ(0, ::stat(box.path("victim").c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 07777);

    // Read back through the name, and refused where the descriptor does not allow the mode.
    auto again = factory->openPackage(name, ios_base::in, nullptr, nullptr);
    EXPECT_EQ("text/x-test", again->getMIMEType());
    again->close();
    const int readOnly = ::open(box.path("moved").c_str(), O_RDONLY | O_CLOEXEC);
    FileSystem::NamePtr reading = fs->getFSFileNameOfOpenFile(readOnly, box.path("moved"));
    ::close(readOnly); // the name holds its own descriptor
    try {
        fs->openFile(reading, ios_base::out);
        ADD_FAILURE() << "a read-only descriptor was opened for writing";
    } catch (const PkgIOError& e) {
        EXPECT_EQ(pkg::PkgErr_Unknown, e.getErrorCode());
    }
    EXPECT_EQ(0u, readText(box.path("moved")).find("PK\x03\x04"));
    ::close(fd);
}

TEST(PkgFileSystem, InstanceIsOneAndMakesTemporaryFilesInItsFolder) {
    Sandbox box;
    ScopedEnv xdg("XDG_CACHE_HOME", box.dir().string().c_str());
    FileSystem* fs = FileSystem::getInstance();
    ASSERT_NE(nullptr, fs);
    EXPECT_EQ(fs, FileSystem::getInstance());
    const PkgString& dir = fs->getTempDirectory();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ('/', dir[dir.size() - 1]);
    FileSystem::FilePtr t = fs->createTempFile();
    PkgString name = t->getName()->getName();
    EXPECT_EQ(0u, name.find(dir + "pkg"));
    EXPECT_EQ(dir.size() + 12, name.size());
    t->close();
    fs->deleteTempFileByName(t->getName());
    EXPECT_FALSE(exists(name));
}

} // namespace
