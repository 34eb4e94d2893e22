// ToolRun: the one runner of child processes for the tests: a built tool, any program or a shell
// command line, with standard input given as text (or /dev/null), standard output and error
// captured apart through pipes, or everything on a pseudo-terminal.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tooltest {

// ToolResult is what a finished program left behind: its exit status (-1 when it did not exit
// normally) and what it wrote.
struct ToolResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Env holds extra environment variables (name, value) set for the child only.
typedef std::vector<std::pair<std::string, std::string>> Env;

// RunSetup is how a child starts: extra environment, the working folder (the test's own when
// empty) and, when `hasInput` is set, `input` as its standard input (else /dev/null).
struct RunSetup {
    Env env;
    std::string folder;
    bool hasInput = false;
    std::string input;
};

// toolPath returns the path of the built tool `name` (build/bin/NAME).
std::string toolPath(const std::string& name);

// runProgram runs the program at `path` with `args` as `setup` says, standard output and error
// on two pipes, both read until it exits.
ToolResult runProgram(const std::string& path, const std::vector<std::string>& args,
                      const RunSetup& setup = RunSetup());

// runTool runs toolPath(tool) like runProgram, with `env` added.
ToolResult runTool(const std::string& tool, const std::vector<std::string>& args,
                   const Env& env = Env());

// runShell runs the shell command line `line` ("sh -c") like runProgram.
ToolResult runShell(const std::string& line, const RunSetup& setup = RunSetup());

// run runs the shell command line `line` with the test's standard streams and returns its exit
// status (-1 when it did not exit normally).
int run(const std::string& line);

// quote returns `word` in single quotes for the shell, whatever it holds.
std::string quote(const std::string& word);

// runOnTerminal runs the tool like runTool but with its standard input, output and error on
// one pseudo-terminal, as under an interactive shell; everything it wrote is in `out`.
ToolResult runOnTerminal(const std::string& tool, const std::vector<std::string>& args,
                         const Env& env = Env());

// ProgramPath names a program by its path rather than as a built tool.
struct ProgramPath {
    std::string path;
};

// RunningTool is a program started in the background as runProgram starts it, so that a test
// can act while it runs.
class RunningTool {
public:
    // RunningTool starts toolPath(tool) with `args` and `env` added.
    RunningTool(const std::string& tool, const std::vector<std::string>& args,
                const Env& env = Env());
    // RunningTool starts the program at `program` with `args` as `setup` says.
    RunningTool(const ProgramPath& program, const std::vector<std::string>& args,
                const RunSetup& setup);
    // ~RunningTool waits for the program if finish() was not called.
    ~RunningTool();
    RunningTool(const RunningTool&) = delete;
    RunningTool& operator=(const RunningTool&) = delete;

    // readErrorUntil reads standard error until it holds `text`; false when the program closed
    // its standard error first.
    bool readErrorUntil(const std::string& text);
    // finish feeds the rest of the input, reads both streams to their end, waits for the
    // program and returns what it left.
    ToolResult finish();
    // pid returns the program's process id.
    int pid() const { return fPid; }
    // hasExited is true once the program has ended (it is reaped only by finish()).
    bool hasExited() const;

private:
    int fPid = -1;
    int fIn = -1;
    int fOut = -1;
    int fErr = -1;
    std::string fInput;
    ToolResult fResult;
};

} // namespace tooltest
