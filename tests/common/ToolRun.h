// ToolRun: runs one of the built command-line tools as a child process, with its standard
// output and error captured apart through pipes, or with both on a pseudo-terminal.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tooltest {

// ToolResult is what a finished tool left behind: its exit status (-1 when it did not exit
// normally) and what it wrote.
struct ToolResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Env holds extra environment variables (name, value) set for the child only.
typedef std::vector<std::pair<std::string, std::string>> Env;

// toolPath returns the path of the built tool `name` (build/bin/NAME).
std::string toolPath(const std::string& name);

// runTool runs toolPath(tool) with `args`, standard input from /dev/null, and standard output
// and error on two pipes; both are read until the tool exits.
ToolResult runTool(const std::string& tool, const std::vector<std::string>& args,
                   const Env& env = Env());

// runOnTerminal runs the tool like runTool but with its standard input, output and error on
// one pseudo-terminal, as under an interactive shell; everything it wrote is in `out`.
ToolResult runOnTerminal(const std::string& tool, const std::vector<std::string>& args,
                         const Env& env = Env());

// RunningTool is a tool started in the background, standard input from /dev/null and standard
// output and error on two pipes, so that a test can act while the tool runs.
class RunningTool {
public:
    RunningTool(const std::string& tool, const std::vector<std::string>& args,
                const Env& env = Env());
    // ~RunningTool waits for the tool if finish() was not called.
    ~RunningTool();
    RunningTool(const RunningTool&) = delete;
    RunningTool& operator=(const RunningTool&) = delete;

    // readErrorUntil reads standard error until it holds `text`; false when the tool closed
    // its standard error first.
    bool readErrorUntil(const std::string& text);
    // finish reads both streams to their end, waits for the tool and returns what it left.
    ToolResult finish();
    // pid returns the tool's process id.
    int pid() const { return fPid; }
    // hasExited is true once the tool has ended (it is reaped only by finish()).
    bool hasExited() const;

private:
    int fPid = -1;
    int fOut = -1;
    int fErr = -1;
    ToolResult fResult;
};

// TempFolder is a fresh folder under /tmp, removed with everything in it on destruction.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // path returns the folder's path.
    const std::string& path() const { return fPath; }
    // file returns path()/name.
    std::string file(const std::string& name) const { return fPath + "/" + name; }

private:
    std::string fPath;
};

// readFile returns the bytes of the file `path` ("" when it cannot be read).
std::string readFile(const std::string& path);

// writeFile writes `content` to `path`, replacing it; false on failure.
bool writeFile(const std::string& path, const std::string& content);

} // namespace tooltest
