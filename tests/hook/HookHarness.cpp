#include "HookHarness.h"

#include "ProductDb.h"
#include "system/FileManager.h"
#include "system/Task.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace hooktest {
namespace {

const char kHookLibrary[] = ORVEX_BUILD_DIR "/lib/TactylPlugin.so";
const char kHdiutil[] = ORVEX_BUILD_DIR "/bin/hdiutil";

// Adds the owner's read, write and search permission from the top down, so 0555 becomes 0755. A
// folder is changed before it is listed, because its owner could not otherwise read it. Links are
// skipped since chmod would follow them and change their target.
void makeWritable(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode))
        return;
    chmod(path.c_str(), (st.st_mode & 07777) | S_IRWXU);
    if (!S_ISDIR(st.st_mode))
        return;
    std::vector<std::string> names;
    std::string ignored;
    orvex::sys::listDirectory(path, names, ignored);
    for (const std::string& name : names)
        makeWritable(path + "/" + name);
}

// Carries on after short writes and interrupted calls. On another error the rest is dropped
// silently, so the reader gets a truncated report.
void writeAll(int fd, const std::string& data) {
    for (size_t done = 0; done < data.size();) {
        ssize_t put = write(fd, data.data() + done, data.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            return;
        done += static_cast<size_t>(put);
    }
}

// A failed ASSERT leaves only this function; the caller runs on unless it wraps the call in
// ASSERT_NO_FATAL_FAILURE.
void mustCreateFolders(const std::string& path) {
    std::string error;
    ASSERT_TRUE(orvex::sys::createDirectoryChain(path, error)) << error;
}

} // namespace

Sandbox::Sandbox() : testfiles::Sandbox("hooktest", "/tmp"), fRoot(dir().string()) {
    chmod(fRoot.c_str(), 0755);
    mkdir(path("/tmp").c_str(), 0755);
    // The local application-support folder exists on every system the installer runs on.
    std::string ignored;
    orvex::sys::createDirectoryChain(path("/var/lib"), ignored);
    if (geteuid() == 0) {
        struct passwd* nobody = getpwnam("nobody");
        fUid = nobody ? nobody->pw_uid : 65534;
        fGid = nobody ? nobody->pw_gid : 65534;
    } else {
        fUid = getuid();
        fGid = getgid();
    }
    struct passwd* pw = getpwuid(fUid);
    if (pw && pw->pw_dir) {
        std::string error;
        orvex::sys::createDirectoryChain(path(pw->pw_dir), error);
        if (chown(path(pw->pw_dir).c_str(), fUid, fGid) != 0 && geteuid() == 0)
            throw std::runtime_error("cannot hand the home folder to the console user");
    }
    env["ORVEX_ROOT"] = fRoot;
    env["ORVEX_CONSOLE_USER"] = std::to_string(fUid) + ":" + std::to_string(fGid);
    env["ORVEX_HDIUTIL"] = kHdiutil;
    for (const auto& var : env)
        setenv(var.first.c_str(), var.second.c_str(), 1);
}

Sandbox::~Sandbox() {
    for (const char* name : {"ORVEX_ROOT", "ORVEX_CONSOLE_USER", "ORVEX_HDIUTIL"})
        unsetenv(name);
    // What the hook left read-only goes as well.
    makeWritable(fRoot);
}

std::string Sandbox::handlersFile() const {
    struct passwd* pw = getpwuid(fUid);
    return path(std::string(pw && pw->pw_dir ? pw->pw_dir : "/nonexistent") +
                "/.config/orvex/default-handlers");
}

void Sandbox::writeHandlers(const std::string& content) const {
    const std::string file = handlersFile();
    // Each rfind drops one component: .config/orvex/default-handlers gives .config/orvex, then
    // .config. All three are handed over below because makeTree creates them as the user running
    // the tests.
    const std::string orvexFolder = file.substr(0, file.rfind('/'));
    const std::string configFolder = orvexFolder.substr(0, orvexFolder.rfind('/'));
    makeTree(orvexFolder, {{"default-handlers", content}});
    for (const std::string& path : {configFolder, orvexFolder, file})
        ASSERT_EQ(0, chown(path.c_str(), fUid, fGid)) << path;
}

std::vector<std::string> Sandbox::tempLeftovers() const {
    std::vector<std::string> names, leftovers;
    std::string ignored;
    // A listing that fails yields no names, which callers cannot tell from a folder without
    // leftovers.
    orvex::sys::listDirectory(path("/tmp"), names, ignored);
    for (const std::string& name : names) {
        if (name.compare(0, 6, "ZQVHK-") == 0)
            leftovers.push_back(name);
    }
    return leftovers;
}

HookRun runInChild(const Sandbox& sandbox, const ChildBody& body) {
    HookRun run;
    int fds[2];
    if (pipe(fds) != 0) {
        ADD_FAILURE() << "pipe failed";
        return run;
    }
    // Output still buffered at the fork would be copied into the child and could appear twice.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        for (const auto& var : sandbox.env) {
            // An empty value in env means the variable is to be absent, not set to an empty
            // string.
            if (var.second.empty())
                unsetenv(var.first.c_str());
            else
                setenv(var.first.c_str(), var.second.c_str(), 1);
        }
        // The report is a run of records, each a tag letter, a text and a NUL. It is sent only
        // after the body returns, so a child that crashes reports nothing but its exit status.
        std::string out;
        int status = 0;
        {
            orvex::installer::HookLibrary hook;
            std::string error;
            if (!hook.load(kHookLibrary, error)) {
                out += "E" + error + '\0';
                status = 2;
            } else {
                const orvex::installer::LogSink sink = [&out](const char* line) {
                    out += 'L';
                    out += line;
                    out += '\0';
                };
                std::vector<int32_t> results;
                const uid_t before = geteuid();
                // A gtest assertion failing inside the body marks only the child's copy of the
                // test. The body has to report through results to be noticed by the parent.
                body(hook, sink, results);
                out += std::string("U") + (geteuid() == before ? "1" : "0") + '\0';
                for (int32_t result : results)
                    out += "R" + std::to_string(result) + '\0';
            }
            // Sent before the leak check, which ends the process with an error status when it
            // finds a leak; the parent then still has the whole log.
            writeAll(fds[1], out);
            close(fds[1]);
#if defined(__SANITIZE_ADDRESS__)
            // The library stays loaded, so what it holds is still reachable.
            __lsan_do_leak_check();
#endif
        }
        // Returning or calling exit would let the child carry on with the parent's tests or run
        // its exit handlers.
        _exit(status);
    }
    // While the parent holds a write end open, read never reports the end of the data.
    close(fds[1]);
    std::string data;
    char buffer[4096];
    // The pipe is drained before waitpid: a child whose report exceeds the pipe's capacity blocks
    // in write until someone reads.
    for (;;) {
        ssize_t got = read(fds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        data.append(buffer, static_cast<size_t>(got));
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Death by a signal maps above 128, so a segmentation fault (signal 11) gives 139 and is never
    // mistaken for success.
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // For example "LQVHK: BEGIN", "U1" and "R0", each ended by a NUL, become one line,
    // euidUnchanged set to true and the result 0. A last record without its NUL runs to the end of
    // the data.
    for (size_t start = 0; start < data.size();) {
        size_t end = data.find('\0', start);
        if (end == std::string::npos)
            end = data.size();
        const std::string record = data.substr(start, end - start);
        start = end + 1;
        if (record.empty())
            continue;
        const std::string value = record.substr(1);
        switch (record[0]) {
        case 'L':
            run.lines.push_back(value);
            break;
        case 'R':
            run.results.push_back(std::atoi(value.c_str()));
            break;
        case 'U':
            run.euidUnchanged = value == "1";
            break;
        case 'E':
            ADD_FAILURE() << "loading the hook failed: " << value;
            break;
        }
    }
    return run;
}

HookRun runMode(const Sandbox& sandbox, orvex::installer::InstallMode mode,
                const orvex::installer::Properties& properties) {
    return runInChild(
        sandbox,
        [&](const orvex::installer::HookLibrary& hook, const orvex::installer::LogSink& sink,
            std::vector<int32_t>& results) { hook.runMode(mode, properties, &sink, &results); });
}

// Runs in a child like the hook itself and collects the status of each call in order, so that a
// failure at any step shows up in the parent's comparison.
void recordProduct(const Sandbox& sandbox, const std::string& payloadID,
                   const std::string& installDir, bool installed) {
    // Through the library's own database functions, as the installer records its products.
    HookRun run = runInChild(sandbox, [&](const orvex::installer::HookLibrary& hook,
                                          const orvex::installer::LogSink&,
                                          std::vector<int32_t>& results) {
        auto open = reinterpret_cast<decltype(pdbOpenSession)*>(hook.symbol("pdbOpenSession"));
        auto add = reinterpret_cast<decltype(pdbAddPayload)*>(hook.symbol("pdbAddPayload"));
        auto setData =
            reinterpret_cast<decltype(pdbSetPayloadData)*>(hook.symbol("pdbSetPayloadData"));
        auto setState =
            reinterpret_cast<decltype(pdbSetInstallState)*>(hook.symbol("pdbSetInstallState"));
        auto close = reinterpret_cast<decltype(pdbCloseSession)*>(hook.symbol("pdbCloseSession"));
        if (!open || !add || !setData || !setState || !close) {
            results.push_back(-1);
            return;
        }
        CapsSession* session = nullptr;
        results.push_back(open(&session));
        // Without a session only one result is reported, which fails the check on the number of
        // results below.
        if (!session)
            return;
        const char* id = payloadID.c_str();
        results.push_back(add(session, id, "Orvex", id, "1.0", "", nullptr, nullptr));
        results.push_back(setData(session, id, 0, "INSTALLDIR", installDir.c_str()));
        if (installed)
            results.push_back(setState(session, id, 2));
        results.push_back(close(session));
    });
    EXPECT_EQ(0, run.exitStatus);
    // Open, add, set data and close give four zeros; setting the install state adds a fifth.
    EXPECT_EQ(std::vector<int32_t>(installed ? 5 : 4, 0), run.results) << payloadID;
}

// Folders are made only as parents of files, so an empty map creates nothing. A file that exists
// is overwritten and its neighbours stay.
void makeTree(const std::string& folder, const std::map<std::string, std::string>& files) {
    for (const auto& file : files) {
        const std::string path = folder + "/" + file.first;
        mustCreateFolders(path.substr(0, path.rfind('/')));
        std::ofstream out(path, std::ios::binary);
        out << file.second;
        ASSERT_TRUE(out.good()) << path;
    }
}

// Changes the owner of `path` alone, not of what is in it, and needs the super-user.
void giveToNobody(const std::string& path) {
    struct passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nullptr, nobody);
    ASSERT_EQ(0, chown(path.c_str(), nobody->pw_uid, nobody->pw_gid)) << path;
}

void plantHostLink(const std::string& hostFolder, const std::string& victim,
                   const std::map<std::string, std::string>& victimFiles) {
    ASSERT_NO_FATAL_FAILURE(makeTree(victim, victimFiles));
    // The file is there so that makeTree creates the host folder, which must exist before it can
    // change owner or hold the link.
    ASSERT_NO_FATAL_FAILURE(makeTree(hostFolder, {{"ReadMe", "host"}}));
    ASSERT_NO_FATAL_FAILURE(giveToNobody(hostFolder));
    ASSERT_EQ(0, symlink(victim.c_str(), (hostFolder + "/Plug-ins.localized").c_str()));
}

void makeImage(const std::string& image, const std::string& folder) {
    // Folders get entries of their own so that empty ones survive. For files at the top, normpath
    // turns "./name" into "name".
    static const char gScript[] =
        "import os, sys, zipfile\n"
        "image, folder = sys.argv[1], sys.argv[2]\n"
        "with zipfile.ZipFile(image, 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    for base, dirs, files in sorted(os.walk(folder)):\n"
        "        dirs.sort()\n"
        "        rel = os.path.relpath(base, folder)\n"
        "        if rel != '.':\n"
        "            z.write(base, rel + '/')\n"
        "        for f in sorted(files):\n"
        "            z.write(os.path.join(base, f), os.path.normpath(os.path.join(rel, f)))\n";
    mustCreateFolders(image.substr(0, image.rfind('/')));
    std::string error;
    ASSERT_EQ(0, orvex::sys::runTask(ORVEX_PYTHON3, {"-c", gScript, image, folder}, -1, error))
        << error;
}

std::map<std::string, std::string> readTree(const std::string& folder) {
    std::map<std::string, std::string> tree;
    std::vector<std::string> names;
    std::string ignored;
    // A missing folder gives the same empty map as an empty one.
    if (!orvex::sys::listDirectory(folder, names, ignored))
        return tree;
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            tree[name + "/"] = "";
            for (const auto& inner : readTree(path))
                tree[name + "/" + inner.first] = inner.second;
        } else {
            tree[name] = readFile(path);
        }
    }
    return tree;
}

// A file that exists but cannot be opened also gives "<missing>"; an empty file gives an empty
// string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "<missing>";
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The output is kept in a file beside the tool, so it needs no shell quoting. The path itself
// stands in single quotes in the script and must not contain one.
void writeFakeTool(const std::string& path, const std::string& infoOutput, int infoStatus) {
    const std::string infoFile = path + ".info";
    {
        std::ofstream out(infoFile, std::ios::binary);
        out << infoOutput;
    }
    std::ofstream tool(path);
    tool << "#!/bin/sh\n"
         << "case \"$1\" in\n"
         << "attach) exit 1 ;;\n"
         << "detach) exit 0 ;;\n"
         << "info) cat '" << infoFile << "'; exit " << infoStatus << " ;;\n"
         << "esac\n"
         << "exit 1\n";
    // Flushes the script and ends the write access; Linux refuses to execute a file that is open
    // for writing.
    tool.close();
    ASSERT_EQ(0, chmod(path.c_str(), 0755));
}

// Runs the build's tool directly in the test process, whatever env["ORVEX_HDIUTIL"] names.
int hdiutil(const Sandbox& sandbox, const std::vector<std::string>& arguments) {
    (void)sandbox; // the sandbox's settings are in the environment while it lives
    std::string error;
    return orvex::sys::runTask(kHdiutil, arguments, -1, error);
}

} // namespace hooktest
