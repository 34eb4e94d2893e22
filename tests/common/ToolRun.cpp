// ToolRun.cpp: child processes for the tool tests (pipes and a pseudo-terminal).
#include "ToolRun.h"

#include <boost/filesystem.hpp>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace tooltest {

namespace {

// Argv keeps the C strings of an exec call alive.
struct Argv {
    std::vector<std::string> words;
    std::vector<char*> pointers;

    Argv(const std::string& program, const std::vector<std::string>& args) : words(1, program) {
        words.insert(words.end(), args.begin(), args.end());
        for (std::string& word : words)
            pointers.push_back(&word[0]);
        pointers.push_back(nullptr);
    }
};

// execChild sets `env` and replaces the child with the tool; it never returns.
[[noreturn]] void execChild(Argv& argv, const Env& env) {
    for (const auto& variable : env)
        setenv(variable.first.c_str(), variable.second.c_str(), 1);
    execv(argv.pointers[0], argv.pointers.data());
    _exit(127);
}

// drain reads every open descriptor of `fds` into the matching string until all reach their
// end (a pseudo-terminal reports EIO once the child has gone).
void drain(std::vector<int> fds, std::vector<std::string*> sinks) {
    std::vector<pollfd> polls;
    for (int fd : fds)
        polls.push_back(pollfd{fd, POLLIN, 0});
    std::size_t open = polls.size();
    char buffer[4096];
    while (open > 0) {
        if (poll(polls.data(), polls.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error("poll failed");
        }
        for (std::size_t i = 0; i < polls.size(); ++i) {
            if (polls[i].fd < 0 || polls[i].revents == 0)
                continue;
            const ssize_t got = read(polls[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                close(polls[i].fd);
                polls[i].fd = -1;
                --open;
            }
        }
    }
}

int waitFor(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

std::string toolPath(const std::string& name) {
    return std::string(ORVEX_BUILD_DIR) + "/bin/" + name;
}

ToolResult runTool(const std::string& tool, const std::vector<std::string>& args, const Env& env) {
    return RunningTool(tool, args, env).finish();
}

RunningTool::RunningTool(const std::string& tool, const std::vector<std::string>& args,
                         const Env& env) {
    Argv argv(toolPath(tool), args);
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    fPid = fork();
    if (fPid < 0)
        throw std::runtime_error("fork failed");
    if (fPid == 0) {
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        execChild(argv, env);
    }
    close(out[1]);
    close(err[1]);
    fOut = out[0];
    fErr = err[0];
}

RunningTool::~RunningTool() {
    if (fPid > 0)
        finish();
}

bool RunningTool::readErrorUntil(const std::string& text) {
    char buffer[4096];
    while (fResult.err.find(text) == std::string::npos) {
        const ssize_t got = read(fErr, buffer, sizeof buffer);
        if (got == 0 || (got < 0 && errno != EINTR))
            return false;
        if (got > 0)
            fResult.err.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}

bool RunningTool::hasExited() const {
    siginfo_t info = {};
    return waitid(P_PID, static_cast<id_t>(fPid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == fPid;
}

ToolResult RunningTool::finish() {
    drain({fOut, fErr}, {&fResult.out, &fResult.err});
    fResult.status = waitFor(fPid);
    fPid = -1;
    return fResult;
}

ToolResult runOnTerminal(const std::string& tool, const std::vector<std::string>& args,
                         const Env& env) {
    Argv argv(toolPath(tool), args);
    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child < 0)
        throw std::runtime_error("forkpty failed");
    if (child == 0)
        execChild(argv, env);
    ToolResult result;
    drain({terminal}, {&result.out});
    result.status = waitFor(child);
    return result;
}

TempFolder::TempFolder() {
    char name[] = "/tmp/tools-test.XXXXXX";
    if (!mkdtemp(name))
        throw std::runtime_error("mkdtemp failed");
    fPath = name;
}

TempFolder::~TempFolder() {
    boost::system::error_code ignored;
    boost::filesystem::remove_all(fPath, ignored);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool writeFile(const std::string& path, const std::string& content) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
    return static_cast<bool>(file.flush());
}

} // namespace tooltest
