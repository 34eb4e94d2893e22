// pkgtool extract as a user meets it: selection by name, threads, messages that name the entry
// and its cause, restored times and modes, and an interrupted run that leaves nothing behind.
#include "package_test_support.h"

#include <csignal>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace pkgtest;

struct Result {
    int status;
    std::string err;
};

Result extract(const Sandbox& box, const std::string& args) {
    const std::string err = box.path("stderr");
    Result r;
    r.status = run("'" + kPkgTool + "' extract " + args + " 2> " + quote(err));
    r.err = readFile(err);
    return r;
}

// text is the message pkgtool shows for a library error code.
std::string text(pkg::PkgLib_Package_Error code) {
    return pkg::errorText(pkg::PkgException(code));
}

// files lists the regular files below `dir` with their sizes, sorted.
std::vector<std::string> files(const std::string& dir) {
    std::vector<std::string> found;
    if (!fs::exists(dir))
        return found;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file())
            found.push_back(fs::relative(e.path(), dir).string() + " " +
                            std::to_string(e.file_size()));
    std::sort(found.begin(), found.end());
    return found;
}

TEST(PkgToolExtract, SelectsNamesAndNamesTheEntryOfEveryFailure) {
    Sandbox box;
    const std::string zip = pyZip(box, "p.zip",
                                  "z.writestr('a/x.txt', 'x' * 10)\nz.writestr('a/y.txt', 'y')\n"
                                  "z.writestr('b.txt', 'b' * 3000, zipfile.ZIP_DEFLATED)\n");
    Result r = extract(box, quote(zip) + " " + quote(box.path("sel")) + " a/ b.txt");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(files(box.path("sel")),
              (std::vector<std::string>{"a/x.txt 10", "a/y.txt 1", "b.txt 3000"}));
    r = extract(box, "-j 1 " + quote(zip) + " " + quote(box.path("one")) + " a/y.txt");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(files(box.path("one")), (std::vector<std::string>{"a/y.txt 1"}));

    // A name that is not there: nothing is written, not even the folder, and the message says
    // which, with unzip's status.
    r = extract(box, quote(zip) + " " + quote(box.path("none")) + " b.txt nope.txt");
    EXPECT_EQ(r.status, 11);
    EXPECT_EQ(r.err, "pkgtool: " + zip +
                         ": nope.txt: filename not matched\npkgtool: 'pkgtool list " + zip +
                         "' shows the entries\n");
    EXPECT_FALSE(fs::exists(box.path("none")));

    // Damaged data: the entry and the cause, status 2, and nothing left of the run.
    std::string bytes = readFile(zip);
    const std::string::size_type data = bytes.find("b.txt") + 5;
    for (std::size_t i = data + 2; i < data + 12; ++i)
        bytes[i] = '\xFF';
    writeFile(box.path("damaged.zip"), bytes);
    for (const char* jobs : {"-j1", "-j4"}) {
        SCOPED_TRACE(jobs);
        const std::string out = box.path(std::string("damaged-") + jobs);
        r = extract(box,
                    std::string(jobs) + " " + quote(box.path("damaged.zip")) + " " + quote(out));
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "pkgtool: " + box.path("damaged.zip") +
                             ": b.txt: " + text(pkg::PkgErr_Decompress) + " (code 31)\n");
        EXPECT_TRUE(files(out).empty());
    }

    r = extract(box, "-j 0 " + quote(zip) + " " + quote(box.path("x")));
    EXPECT_EQ(r.status, 10);
    EXPECT_NE(r.err.find("-j"), std::string::npos) << r.err;
}

// damage spoils ten bytes of the data of entry `name` in the archive `zip` (the name's first
// appearance is its local header) and writes the result as `out`.
void damage(const std::string& zip, const std::string& name, const std::string& out) {
    std::string bytes = readFile(zip);
    const std::string::size_type data = bytes.find(name) + name.size();
    for (std::size_t i = data + 2; i < data + 12; ++i)
        bytes[i] = '\xFF';
    writeFile(out, bytes);
}

TEST(PkgToolExtract, NeverOverwriteKeepsWhatIsThereAndOverwriteIsTheDefault) {
    Sandbox box;
    const std::string zip = pyZip(box, "p.zip",
                                  "z.writestr('a.txt', 'new a')\nz.writestr('d/b.txt', 'new b')\n"
                                  "z.writestr('c.txt', 'new c')\n");
    const std::string out = box.path("out");
    fs::create_directories(out + "/d");
    writeFile(out + "/a.txt", "old a");
    ASSERT_EQ(0, ::symlink("a.txt", (out + "/d/b.txt").c_str()));
    Result r = extract(box, "-n " + quote(zip) + " " + quote(out));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "pkgtool: " + zip + ": a.txt: skipped: a file of that name exists\n" +
                         "pkgtool: " + zip + ": d/b.txt: skipped: a file of that name exists\n" +
                         "pkgtool: " + zip + ": 1 file extracted, 2 skipped, 0 changed\n");
    EXPECT_EQ(readFile(out + "/a.txt"), "old a");
    EXPECT_EQ(fs::read_symlink(out + "/d/b.txt"), "a.txt");
    EXPECT_EQ(readFile(out + "/c.txt"), "new c");
    // -o, and no option, replace what is there, without a word; -n and -o together are refused.
    for (const char* option : {"-o ", ""}) {
        SCOPED_TRACE(option);
        writeFile(out + "/a.txt", "old a");
        r = extract(box, option + quote(zip) + " " + quote(out));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(readFile(out + "/a.txt"), "new a");
        EXPECT_EQ(readFile(out + "/d/b.txt"), "new b");
    }
    r = extract(box, "-n -o " + quote(zip) + " " + quote(out));
    EXPECT_EQ(r.status, 10);
}

TEST(PkgToolExtract, WarnsOfEveryEntrySkippedOrChangedAndCountsThem) {
    Sandbox box;
    const std::string zip = pyZip(box, "p.zip", R"(
import warnings
warnings.simplefilter('ignore')
z.writestr('../up.txt', 'up')
z.writestr('ok.txt', 'ok')
i = zipfile.ZipInfo('link')
i.create_system = 3
i.external_attr = 0o120777 << 16
z.writestr(i, 'ok.txt')
z.writestr('ok.txt', 'again')
z.writestr('./ok.txt', 'once more')
z.writestr('a/../../b.txt', 'b')
)");
    for (const char* jobs : {"-j1", "-j4"}) {
        SCOPED_TRACE(jobs);
        const std::string out = box.path(std::string("out") + jobs);
        const Result r = extract(box, std::string(jobs) + " " + quote(zip) + " " + quote(out));
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string at = "pkgtool: " + zip + ": ";
        EXPECT_EQ(r.err, at + "../up.txt: skipped: the name leaves the folder\n" + at +
                             "link: changed: a symbolic link, written as a file that holds its "
                             "target\n" +
                             at + "ok.txt: skipped: an earlier entry has the same name\n" + at +
                             "./ok.txt: skipped: an earlier entry has the same path\n" + at +
                             "a/../../b.txt: skipped: the name leaves the folder\n" + at +
                             "2 files extracted, 4 skipped, 1 changed\n");
        EXPECT_EQ(files(out), (std::vector<std::string>{"link 6", "ok.txt 2"}));
    }
}

TEST(PkgToolExtract, KeepGoingWritesTheSoundEntriesAndNamesTheDamaged) {
    Sandbox box;
    const std::string zip = pyZip(box, "p.zip",
                                  "z.writestr('a.txt', 'a' * 3000, zipfile.ZIP_DEFLATED)\n"
                                  "z.writestr('bad-crc.txt', 'c' * 50)\n"
                                  "z.writestr('b.txt', 'b' * 3000, zipfile.ZIP_DEFLATED)\n"
                                  "z.writestr('d/c.txt', 'c' * 3000, zipfile.ZIP_DEFLATED)\n");
    damage(zip, "b.txt", box.path("b.zip"));
    damage(box.path("b.zip"), "bad-crc.txt", box.path("damaged.zip"));
    const std::string damaged = box.path("damaged.zip");
    for (const char* jobs : {"-j1", "-j4"}) {
        SCOPED_TRACE(jobs);
        const std::string out = box.path(std::string("out") + jobs);
        Result r = extract(box, std::string(jobs) + " -k " + quote(damaged) + " " + quote(out));
        EXPECT_EQ(r.status, 2);
        const std::string at = "pkgtool: " + damaged + ": ";
        EXPECT_EQ(r.err.substr(0, r.err.find("(")),
                  at + "bad-crc.txt: not extracted: the content does not match its CRC-32 ")
            << r.err;
        EXPECT_NE(r.err.find("\n" + at + "b.txt: not extracted: " + text(pkg::PkgErr_Decompress) +
                             " (code 31)\n" + at +
                             "2 files extracted, 0 skipped, 0 changed, 2 damaged\n"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(files(out), (std::vector<std::string>{"a.txt 3000", "d/c.txt 3000"}));
    }
}

TEST(PkgToolExtract, AFailedRunRemovesTheDestinationItMade) {
    Sandbox box;
    const std::string zip = pyZip(box, "p.zip",
                                  "z.writestr('a.txt', 'a' * 3000, zipfile.ZIP_DEFLATED)\n"
                                  "z.writestr('b.txt', 'b' * 3000, zipfile.ZIP_DEFLATED)\n");
    damage(zip, "b.txt", box.path("damaged.zip"));
    Result r = extract(box, quote(box.path("damaged.zip")) + " " + quote(box.path("new/deeper")));
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(fs::exists(box.path("new"))) << r.err;
    // A folder that was there stays, with what it held.
    fs::create_directories(box.path("there"));
    writeFile(box.path("there/mine.txt"), "mine");
    r = extract(box, quote(box.path("damaged.zip")) + " " + quote(box.path("there/sub")));
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(fs::exists(box.path("there/sub")));
    EXPECT_EQ(files(box.path("there")), (std::vector<std::string>{"mine.txt 4"}));
}

TEST(PkgToolExtract, ProgressCountsBytesOnATerminal) {
    Sandbox box;
    const std::string zip = pyZip(box, "p.zip",
                                  "z.writestr('a.bin', bytes(3000000), zipfile.ZIP_DEFLATED)\n"
                                  "z.writestr('b.txt', 'b')\n");
    const std::string line =
        "'" + kPkgTool + "' extract -j1 " + quote(zip) + " " + quote(box.path("out"));
    ASSERT_EQ(0, run("PKGTOOL_PROGRESS_AFTER_MS=0 script -qec " + quote(line) + " /dev/null > " +
                     quote(box.path("tty.txt"))));
    const std::string shown = readFile(box.path("tty.txt"));
    EXPECT_NE(shown.find(": 2/2 entries, 3.0/3.0 MB"), std::string::npos) << shown;
}

TEST(PkgToolExtract, RestoresTimesAndModesAsUnzipDoes) {
    Sandbox box;
    const std::string zip = pyZip(box, "p.zip", R"(
i = zipfile.ZipInfo('bin/run.sh', (2004, 5, 6, 7, 8, 10))
i.create_system = 3
i.external_attr = 0o100755 << 16
z.writestr(i, '#!/bin/sh\n')
)");
    ASSERT_EQ(extract(box, quote(zip) + " " + quote(box.path("out"))).status, 0);
    ASSERT_EQ(0, run("cd " + quote(box.dir().string()) + " && mkdir ref && cd ref && unzip -qq " +
                     quote(zip)));
    struct stat ours, unzip;
    ASSERT_EQ(::stat(box.path("out/bin/run.sh").c_str(), &ours), 0);
    ASSERT_EQ(::stat(box.path("ref/bin/run.sh").c_str(), &unzip), 0);
    EXPECT_EQ(ours.st_mode, unzip.st_mode);
    EXPECT_EQ(ours.st_mtime, unzip.st_mtime);
}

TEST(PkgToolExtract, AnInterruptedRunLeavesNoTruncatedFile) {
    Sandbox box;
    // Forty 2 MiB entries: long enough to be stopped part way on most runs.
    const std::string zip = pyZip(box, "big.zip", R"(
import random
r = random.Random(5)
for n in range(40):
    z.writestr('part%02d.bin' % n, bytes(r.getrandbits(8) for _ in range(2 << 20)),
               zipfile.ZIP_DEFLATED if n % 2 else zipfile.ZIP_STORED)
)");
    // A signal ignored when pkgtool starts (nohup, a script's background job) stays ignored.
    const std::pair<int, bool> cases[] = {{SIGINT, false}, {SIGTERM, false}, {SIGINT, true}};
    for (const auto& c : cases) {
        const int signal = c.first;
        const bool ignored = c.second;
        SCOPED_TRACE(std::to_string(signal) + (ignored ? " ignored" : ""));
        const std::string out =
            box.path("out" + std::to_string(signal) + (ignored ? "-ignored" : ""));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (ignored)
                std::signal(signal, SIG_IGN);
            ::execl(kPkgTool.c_str(), "pkgtool", "extract", "-j2", zip.c_str(), out.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Stop it once it has begun writing (or after a while, whatever it did).
        for (int i = 0; i < 2000 && (!fs::exists(out) || fs::is_empty(out)); ++i)
            ::usleep(1000);
        ::kill(child, signal);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (WIFSIGNALED(status)) {
            EXPECT_FALSE(ignored);
            EXPECT_EQ(WTERMSIG(status), signal);
            EXPECT_TRUE(files(out).empty());
        } else {
            // It finished before the signal came, or never saw it: everything is there, whole.
            EXPECT_EQ(WEXITSTATUS(status), 0);
            EXPECT_EQ(files(out).size(), 40u);
        }
    }
}

// signalAfterFirstRename runs pkgtool with `args`, traced, until the first rename it makes
// succeeds (the first file it puts in place), sends it `signal` there and lets it go. It returns
// the wait status, -1 when pkgtool ended without a rename, or -2 when it cannot be traced.
int signalAfterFirstRename(const std::vector<std::string>& args, int signal) {
    std::vector<char*> argv{const_cast<char*>(kPkgTool.c_str())};
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        std::signal(signal, SIG_DFL);
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    // Stopped at the exec, unless this machine lets no process be traced.
    if (::waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        return -2;
    }
    ::ptrace(PTRACE_SETOPTIONS, child, nullptr,
             reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
    long entered = -1;
    int pass = 0;
    for (;;) {
        ::ptrace(PTRACE_SYSCALL, child, nullptr, reinterpret_cast<void*>(static_cast<long>(pass)));
        pass = 0;
        if (::waitpid(child, &status, 0) != child || WIFEXITED(status) || WIFSIGNALED(status))
            return -1;
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            pass = WSTOPSIG(status); // a signal of its own goes on to it
            continue;
        }
        struct __ptrace_syscall_info info;
        if (::ptrace(PTRACE_GET_SYSCALL_INFO, child, reinterpret_cast<void*>(sizeof info), &info) <=
            0)
            continue;
        if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
            entered = static_cast<long>(info.entry.nr);
        } else if (info.op == PTRACE_SYSCALL_INFO_EXIT &&
                   (entered == SYS_rename || entered == SYS_renameat || entered == SYS_renameat2) &&
                   info.exit.rval == 0) {
            ::kill(child, signal);
            ::ptrace(PTRACE_DETACH, child, nullptr, nullptr);
            ::waitpid(child, &status, 0);
            return status;
        }
    }
}

TEST(PkgToolExtract, ASignalPutsBackWhatTheRunReplacedAndEndsIt) {
    // a.txt replaces a file of the user's; the signal comes right after, before b.bin is done.
    Sandbox box;
    const std::string zip = pyZip(box, "p.zip",
                                  "z.writestr('a.txt', 'new')\n"
                                  "z.writestr('b.bin', bytes(4 << 20), zipfile.ZIP_DEFLATED)\n");
    for (int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        const std::string out = box.path("out" + std::to_string(signal));
        fs::create_directories(out);
        writeFile(out + "/a.txt", "mine");
        const int status = signalAfterFirstRename({"extract", "-j1", zip, out}, signal);
        if (status == -2)
            GTEST_SKIP() << "this machine traces no process";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        // Nothing of the run is left, not even a hidden file, and the user's file is back.
        EXPECT_EQ(files(out), std::vector<std::string>{"a.txt 4"});
        EXPECT_EQ(readFile(out + "/a.txt"), "mine");
    }
}

} // namespace
