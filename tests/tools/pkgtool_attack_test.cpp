// pkgtool's writers run by the super-user where another user can write: links planted for the
// target, a new file swapped before it takes the package's place, set-id bits of that user's
// files, files swapped after the operands were looked at, and a reader holding a lock. The
// races are driven by a FIFO that pkgtool reads first: while it waits there, the test acts as
// the other user, so nothing depends on timing.
#include "package_test_support.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace pkgtest;

const uid_t kOther = 65534; // "nobody", the other user

#define SKIP_UNLESS_SUPER_USER()                                                                   \
    if (::geteuid() != 0)                                                                          \
    GTEST_SKIP() << "needs the super-user"

// runBounded runs pkgtool like runPkgTool, with `env` before it, and ends it after 60 seconds,
// so that a pkgtool that hangs fails the test rather than stopping it.
ToolResult runBounded(const Sandbox& box, const std::string& args, const std::string& env = "") {
    const std::string out = box.path("stdout"), err = box.path("stderr");
    ToolResult r;
    r.status = run("cd " + quote(box.dir().string()) + " && " + env + " timeout -s KILL 60 " +
                   quote(kPkgTool) + " " + args + " > " + quote(out) + " 2> " + quote(err));
    r.out = readFile(out);
    r.err = readFile(err);
    return r;
}

mode_t modeOf(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// Gate is a FIFO that pkgtool reads as its first entry: open() returns once pkgtool waits on
// it, with everything before that step done, and pass() lets it go on.
class Gate {
public:
    explicit Gate(const Sandbox& box) : fPath(box.path("gate")) {
        EXPECT_EQ(0, ::mkfifo(fPath.c_str(), 0600));
    }
    ~Gate() {
        if (fFd >= 0)
            ::close(fFd);
    }
    const std::string& path() const { return fPath; }
    void open() { fFd = ::open(fPath.c_str(), O_WRONLY | O_CLOEXEC); }
    void pass() {
        EXPECT_EQ(2, ::write(fFd, "g\n", 2));
        ::close(fFd);
        fFd = -1;
    }

private:
    std::string fPath;
    int fFd = -1;
};

// leftovers returns the names in `dir` that hold ".pkgtool-".
std::vector<std::string> leftovers(const std::string& dir) {
    std::vector<std::string> found;
    for (const fs::directory_entry& e : fs::directory_iterator(dir))
        if (e.path().filename().string().find(".pkgtool-") != std::string::npos)
            found.push_back(e.path().filename().string());
    return found;
}

// A package owned by another user keeps its permissions when root replaces it, but never its
// set-id bits, which would make a root-owned set-id program of it; the caller's own keep them.
TEST(PkgToolWriteAttack, SetIdBitsOfAFileTheCallerDoesNotOwnAreDropped) {
    SKIP_UNLESS_SUPER_USER();
    Sandbox box;
    writeFile(box.path("ok.txt"), "ok\n");
    struct Case {
        uid_t owner;
        mode_t mode, expected;
    };
    const Case cases[] = {
        {kOther, 04755, 0755},
        {kOther, 02750, 0750},
        {kOther, 06711, 0711},
        {0, 04755, 04755},
    };
    for (const char* verb :
         {"add TARGET b=ok.txt", "comment TARGET hello", "create TARGET text/x-test ok.txt"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(verb) + " " + std::to_string(c.mode));
            const std::string target = box.path("p.pkg");
            fs::remove(target);
            ASSERT_EQ(0, runPkgTool(box, "create p.pkg text/x-test ok.txt").status);
            ASSERT_EQ(0, ::chown(target.c_str(), c.owner, c.owner));
            ASSERT_EQ(0, ::chmod(target.c_str(), c.mode));
            std::string line = verb;
            line.replace(line.find("TARGET"), 6, quote(target));
            const ToolResult r = runPkgTool(box, line);
            ASSERT_EQ(0, r.status) << r.err;
            EXPECT_EQ(S_IFREG | c.expected, modeOf(target));
        }
    }
}

// The other user moves root's new file aside while pkgtool writes it and puts a link to a file
// of root's in its place: neither the permissions nor the rename may reach through that link.
TEST(PkgToolWriteAttack, ANewFileSwappedBeforeItTakesThePackagesPlaceChangesNothing) {
    SKIP_UNLESS_SUPER_USER();
    Sandbox box;
    writeFile(box.path("victim"), "root only");
    ASSERT_EQ(0, ::chmod(box.path("victim").c_str(), 0600));
    const std::string shared = box.path("shared"), target = shared + "/p.pkg";
    ASSERT_EQ(0, ::mkdir(shared.c_str(), 0755));
    writeFile(box.path("ok.txt"), "ok\n");
    ASSERT_EQ(0, runPkgTool(box, "create shared/p.pkg text/x-test ok.txt").status);
    ASSERT_EQ(0, ::chmod(target.c_str(), 0644));
    ASSERT_EQ(0, ::chown(shared.c_str(), kOther, kOther));
    const std::string before = readFile(target);

    Gate gate(box);
    ToolResult r;
    std::thread writer([&] {
        r = runBounded(box, "create -j 1 shared/p.pkg text/x-test a=" + quote(gate.path()));
    });
    gate.open();
    std::string name;
    for (const std::string& made : leftovers(shared))
        if (made != "p.pkg.pkgtool-lock")
            name = shared + "/" + made;
    EXPECT_FALSE(name.empty()) << "pkgtool made no new file";
    if (!name.empty()) {
        EXPECT_EQ(0, ::rename(name.c_str(), (shared + "/moved").c_str()));
        EXPECT_EQ(0, ::symlink(box.path("victim").c_str(), name.c_str()));
    }
    gate.pass();
    writer.join();

    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.err.find("was moved or replaced by someone else")) << r.err;
    EXPECT_EQ(S_IFREG | 0600u, modeOf(box.path("victim")));
    EXPECT_EQ("root only", readFile(box.path("victim")));
    EXPECT_EQ(S_IFREG | 0644u, modeOf(target));
    EXPECT_TRUE(readFile(target) == before);
}

// A link that another user could have planted as the target (in a sticky folder everybody can
// write, as /tmp, or in that user's own folder), or on the way to it, is never followed: root
// would replace whatever it names. The link stays, and so does the file it names.
TEST(PkgToolWriteAttack, ALinkWhereOthersCanWriteIsNeverFollowed) {
    SKIP_UNLESS_SUPER_USER();
    Sandbox box;
    writeFile(box.path("ok.txt"), "ok\n");
    ASSERT_EQ(0, ::mkdir(box.path("private").c_str(), 0700));
    ASSERT_EQ(0, runPkgTool(box, "create private/victim.pkg text/x-test ok.txt").status);
    ASSERT_EQ(0, runPkgTool(box, "create source.pkg text/x-test ok.txt").status);
    const std::string victim = box.path("private/victim.pkg");
    ASSERT_EQ(0, ::chmod(victim.c_str(), 0600));
    const std::string before = readFile(victim);

    struct Folder {
        const char* name;
        mode_t mode;
        uid_t owner;
    };
    const Folder folders[] = {{"sticky", 01777, 0}, {"others", 0755, kOther}};
    const char* const verbs[] = {
        "create TARGET text/x-test ok.txt",
        "add TARGET b=ok.txt",
        "remove TARGET ok.txt",
        "comment TARGET hello",
        "save-as source.pkg TARGET",
        "rewrite TARGET",
    };
    for (const Folder& f : folders) {
        const std::string folder = box.path(f.name);
        ASSERT_EQ(0, ::mkdir(folder.c_str(), 0700));
        ASSERT_EQ(0, ::chmod(folder.c_str(), f.mode));
        ASSERT_EQ(0, ::chown(folder.c_str(), f.owner, f.owner));
        const std::string link = folder + "/L.pkg", linkedFolder = folder + "/in";
        ASSERT_EQ(0, ::symlink(victim.c_str(), link.c_str()));
        ASSERT_EQ(0, ::symlink(box.path("private").c_str(), linkedFolder.c_str()));
        ASSERT_EQ(0, ::lchown(link.c_str(), kOther, kOther));
        ASSERT_EQ(0, ::lchown(linkedFolder.c_str(), kOther, kOther));
        struct Way {
            std::string target, says;
        };
        const Way ways[] = {
            {link, "is a link in a folder that others can write; it is not followed"},
            {linkedFolder + "/victim.pkg", "cannot follow the link " + linkedFolder},
        };
        for (const Way& way : ways)
            for (std::string verb : verbs) {
                verb.replace(verb.find("TARGET"), 6, quote(way.target));
                SCOPED_TRACE(std::string(f.name) + ": " + verb);
                const ToolResult r = runPkgTool(box, verb);
                EXPECT_EQ(1, r.status);
                EXPECT_NE(std::string::npos, r.err.find(way.says)) << r.err;
                EXPECT_TRUE(readFile(victim) == before);
                EXPECT_EQ(S_IFREG | 0600u, modeOf(victim));
                EXPECT_TRUE(S_ISLNK(modeOf(link)));
                EXPECT_EQ(std::vector<std::string>(), leftovers(box.path("private")));
            }
    }
}

// Files are looked at when the operands are expanded and read later; one swapped in between
// for a link to a secret, a FIFO that nobody writes or a device that never ends is not read:
// the writer fails at once, holding nothing, and writes no package.
TEST(PkgToolWriteAttack, FilesSwappedAfterTheyWereLookedAtAreNotRead) {
    Sandbox box;
    writeFile(box.path("secret"), "root only");
    ASSERT_EQ(0, ::chmod(box.path("secret").c_str(), 0600));
    struct Case {
        const char* label;
        std::string operand, swapped;
        std::function<void(const std::string&)> swap;
        std::string says;
    };
    auto linkTo = [](const std::string& to) {
        return [to](const std::string& path) { ASSERT_EQ(0, ::symlink(to.c_str(), path.c_str())); };
    };
    const Case cases[] = {
        {"named file, now a link to a secret", "b=b.txt", box.path("b.txt"),
         linkTo(box.path("secret")), "was replaced by another file"},
        {"named file, now a FIFO", "b=b.txt", box.path("b.txt"),
         [](const std::string& path) { ASSERT_EQ(0, ::mkfifo(path.c_str(), 0600)); },
         "was replaced by a FIFO"},
        {"named file, now a link to a device", "b=b.txt", box.path("b.txt"), linkTo("/dev/zero"),
         "was replaced by a device"},
        {"file in a folder, now a link", "dir", box.path("dir/f.txt"), linkTo(box.path("secret")),
         "became a link after it was looked at"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(box.path("dir"));
        fs::remove(box.path("b.txt"));
        fs::create_directories(box.path("dir"));
        writeFile(box.path("b.txt"), "b\n");
        writeFile(box.path("dir/f.txt"), "f\n");
        Gate gate(box);
        ToolResult r;
        std::thread writer(
            [&] { r = runBounded(box, "create -j 1 p.pkg text/x-test a=gate " + c.operand); });
        gate.open();
        EXPECT_EQ(0, ::rename(c.swapped.c_str(), box.path("aside").c_str()));
        c.swap(c.swapped);
        gate.pass();
        writer.join();
        EXPECT_EQ(1, r.status);
        EXPECT_EQ(0u, r.err.find("pkgtool: " + c.swapped.substr(box.dir().string().size() + 1) +
                                 ": " + c.says))
            << r.err;
        EXPECT_FALSE(fs::exists(box.path("p.pkg")));
        EXPECT_EQ(std::vector<std::string>(), leftovers(box.dir().string()));
        fs::remove(box.path("aside"));
        fs::remove(box.path("gate"));
        fs::remove(c.swapped);
    }
}

// A user who can only read a package holds a lock on it: the writers, root's included, do not
// wait for that user (nor could that user take the writers' lock).
TEST(PkgToolWriteAttack, AReaderCannotStallTheWriters) {
    SKIP_UNLESS_SUPER_USER();
    Sandbox box;
    ASSERT_EQ(0, ::chmod(box.dir().c_str(), 0755));
    writeFile(box.path("ok.txt"), "ok\n");
    const std::string pkg = box.path("p.pkg");
    for (const char* verb : {"add p.pkg b=ok.txt", "remove p.pkg ok.txt", "comment p.pkg hello",
                             "rewrite p.pkg", "create p.pkg text/x-test ok.txt"}) {
        SCOPED_TRACE(verb);
        fs::remove(pkg);
        ASSERT_EQ(0, runPkgTool(box, "create p.pkg text/x-test ok.txt").status);
        ASSERT_EQ(0, ::chmod(pkg.c_str(), 0644));
        int ready[2], done[2];
        ASSERT_EQ(0, ::pipe(ready));
        ASSERT_EQ(0, ::pipe(done));
        const pid_t reader = ::fork();
        if (reader == 0) {
            char byte = 'x';
            if (::setgid(kOther) != 0 || ::setuid(kOther) != 0)
                _exit(2);
            const int fd = ::open(pkg.c_str(), O_RDONLY);
            const int lock = ::open((pkg + ".pkgtool-lock").c_str(), O_RDWR | O_CREAT, 0666);
            byte = fd >= 0 && ::flock(fd, LOCK_EX) == 0 && lock < 0 ? 'r' : 'f';
            if (::write(ready[1], &byte, 1) != 1 || ::read(done[0], &byte, 1) < 0)
                _exit(3);
            _exit(0);
        }
        char byte = 0;
        ASSERT_EQ(1, ::read(ready[0], &byte, 1));
        EXPECT_EQ('r', byte) << "the other user could not lock the package for reading, or "
                                "could make the writers' lock file";
        const ToolResult r = runBounded(box, verb, "PKGTOOL_LOCK_TIMEOUT_MS=300");
        EXPECT_EQ(1, ::write(done[1], "x", 1));
        int status = 0;
        ::waitpid(reader, &status, 0);
        for (int fd : {ready[0], ready[1], done[0], done[1]})
            ::close(fd);
        EXPECT_EQ(0, r.status) << r.err;
        EXPECT_EQ("", r.err);
    }
}

} // namespace
