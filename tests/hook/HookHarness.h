// HookHarness: sandboxes and runners for driving the installer hook through the stand-in
// installer, each run in a child process that loads TactylPlugin.so afresh.
#pragma once

#include "TestFiles.h"
#include "installer/Installer.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

// SKIP_UNLESS_SUPER_USER skips a test that records products: the product database is created
// only by the super-user, as the installer runs.
#define SKIP_UNLESS_SUPER_USER()                                                                   \
    do {                                                                                           \
        if (geteuid() != 0)                                                                        \
            GTEST_SKIP() << "recording products in the product database needs the super-user";     \
    } while (0)

namespace hooktest {

// Sandbox is the shared sandbox made a private ORVEX_ROOT, with a "tmp" folder and a home
// folder for the console user; it is removed with everything in it at the end of the test.
class Sandbox : public testfiles::Sandbox {
public:
    Sandbox();
    ~Sandbox() override;

    // root is the sandbox folder (the value of ORVEX_ROOT).
    const std::string& root() const { return fRoot; }
    // path returns root() + `relative` (which starts with "/", as the hook's fixed paths do).
    std::string path(const std::string& relative) const { return fRoot + relative; }
    // consoleUid and consoleGid are the console user the hook acts for: "nobody" when the tests
    // run as the super-user, else the user running them.
    uid_t consoleUid() const { return fUid; }
    gid_t consoleGid() const { return fGid; }
    // handlersFile is the console user's default-handler file inside the sandbox.
    std::string handlersFile() const;
    // writeHandlers gives the console user a default-handler file with `content`, owned by that
    // user as the system's own would be.
    void writeHandlers(const std::string& content) const;
    // tempLeftovers lists the "ZQVHK-*" items in the sandbox's tmp folder.
    std::vector<std::string> tempLeftovers() const;

    // env is the environment of a hook run: ORVEX_ROOT, ORVEX_CONSOLE_USER and ORVEX_HDIUTIL.
    std::map<std::string, std::string> env;

private:
    std::string fRoot;
    uid_t fUid;
    gid_t fGid;
};

// HookRun is what one run in a child process produced.
struct HookRun {
    std::vector<std::string> lines; // one per callback call, exactly as passed
    std::vector<int32_t> results;   // the results of the entry-point calls
    bool euidUnchanged = false;     // the effective user id after the run equals the one before
    int exitStatus = -1;            // of the child; 0 when it ran to its end without leaks
};

// ChildBody runs inside the child with the loaded hook library and a log sink that records.
typedef std::function<void(const orvex::installer::HookLibrary& hook,
                           const orvex::installer::LogSink& sink, std::vector<int32_t>& results)>
    ChildBody;

// runInChild forks, applies `sandbox.env` in the child, loads build/lib/TactylPlugin.so, runs
// `body` and reports back what it logged.
HookRun runInChild(const Sandbox& sandbox, const ChildBody& body);

// runMode runs every phase of `mode` with the given properties in a child process.
HookRun runMode(const Sandbox& sandbox, orvex::installer::InstallMode mode,
                const orvex::installer::Properties& properties);

// recordProduct records the payload as installed in folder `installDir` (install state 2) in
// the sandbox's product database; with `installed` false it is recorded with install state 0.
void recordProduct(const Sandbox& sandbox, const std::string& payloadID,
                   const std::string& installDir, bool installed = true);

// makeTree creates files below `folder`: each entry maps a relative path to its content.
void makeTree(const std::string& folder, const std::map<std::string, std::string>& files);

// giveToNobody makes the user "nobody" own `path`: a folder another user controls.
void giveToNobody(const std::string& path);

// plantHostLink makes `hostFolder` (holding a "ReadMe") a folder of "nobody"'s whose
// "Plug-ins.localized" is a link to `victim`, a folder of the super-user's holding `victimFiles`:
// what a user who owns the host's folder can do to point the hook elsewhere.
void plantHostLink(const std::string& hostFolder, const std::string& victim,
                   const std::map<std::string, std::string>& victimFiles);

// makeImage writes the ZIP image `image` (creating its folder) holding the files of `folder`
// (names relative to it).
void makeImage(const std::string& image, const std::string& folder);

// readTree maps every file below `folder` (relative path) to its content; folders end in "/".
std::map<std::string, std::string> readTree(const std::string& folder);

// readFile returns the content of a file, or "<missing>".
std::string readFile(const std::string& path);

// exists tells whether anything is at `path` (links are not followed).
bool exists(const std::string& path);

// writeFakeTool writes an executable disk-image tool at `path` that fails "attach", succeeds
// "detach" and prints `infoOutput` with status `infoStatus` for "info".
void writeFakeTool(const std::string& path, const std::string& infoOutput, int infoStatus = 0);

// hdiutil runs the stand-in disk-image tool with `arguments` in the sandbox; its exit status.
int hdiutil(const Sandbox& sandbox, const std::vector<std::string>& arguments);

} // namespace hooktest
