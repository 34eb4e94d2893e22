// ToolRun.cpp: child processes for the tests (pipes and a pseudo-terminal).
#include "ToolRun.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace tooltest {

namespace {

// Argv keeps the C strings of an exec call alive.
struct Argv {
    std::vector<std::string> words;
    // These point into the strings of `words`, so `words` must not change once they are taken, and
    // a copied Argv would still point into the original's strings.
    std::vector<char*> pointers;

    Argv(const std::string& program, const std::vector<std::string>& args) : words(1, program) {
        words.insert(words.end(), args.begin(), args.end());
        for (std::string& word : words)
            pointers.push_back(&word[0]);
        // execv finds the end of the argument list by this null pointer.
        pointers.push_back(nullptr);
    }
};

// execChild sets `env`, enters `folder` and replaces the child with the program; it never
// returns.
[[noreturn]] void execChild(Argv& argv, const Env& env, const std::string& folder = "") {
    // This runs after the fork, so the caller's own environment stays as it was; variables not
    // named in `env` are inherited.
    for (const auto& variable : env)
        setenv(variable.first.c_str(), variable.second.c_str(), 1);
    if (!folder.empty() && chdir(folder.c_str()) != 0)
        _exit(126);
    execv(argv.pointers[0], argv.pointers.data());
    // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied from
    // the parent, which exit would run and flush a second time.
    _exit(127);
}

// writeSome writes what it can of `input` from `offset` to the pipe `fd` without blocking; a
// reader that has gone ends the input (the SIGPIPE that brings is taken back, not delivered).
// Returns false once there is nothing more to write.
bool writeSome(int fd, const std::string& input, std::size_t& offset) {
    // SIGPIPE is blocked in this thread only, so a failed write leaves it pending, where
    // sigtimedwait can remove it before the old mask returns.
    sigset_t pipeSignal, before;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
    const ssize_t put = write(fd, input.data() + offset, input.size() - offset);
    // Saved at once, since the signal calls below may overwrite errno.
    const int error = errno;
    if (put < 0 && error == EPIPE) {
        const timespec none = {0, 0};
        sigtimedwait(&pipeSignal, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (put > 0)
        offset += static_cast<std::size_t>(put);
    // With 100000 bytes of input and 65536 taken by the pipe, `offset` becomes 65536 and the
    // result is true; once the other 34464 are written it is false. A full pipe or an interrupt
    // means try again, while EPIPE ends the input early.
    return offset < input.size() && (put >= 0 || error == EAGAIN || error == EINTR);
}

// drain feeds `input` to `in` (closed at its end; -1 for none) and reads every descriptor of
// `fds` into the matching string until all reach their end (a pseudo-terminal reports EIO once
// the child has gone).
void drain(int in, const std::string& input, std::vector<int> fds,
           std::vector<std::string*> sinks) {
    std::size_t offset = 0;
    // Closing at once lets a child that reads its input see the end of it.
    if (in >= 0 && input.empty()) {
        close(in);
        in = -1;
    }
    char buffer[4096];
    std::size_t open = fds.size();
    while (open > 0 || in >= 0) {
        std::vector<pollfd> polls;
        // Finished descriptors stay in the list as -1, which poll ignores, so that polls[i],
        // fds[i] and sinks[i] keep matching.
        for (int fd : fds)
            polls.push_back(pollfd{fd, POLLIN, 0});
        polls.push_back(pollfd{in, POLLOUT, 0});
        if (poll(polls.data(), polls.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error("poll failed");
        }
        // Error events count too: when the reader has gone, the write fails with EPIPE and the
        // input gets closed.
        if (in >= 0 && polls.back().revents != 0 && !writeSome(in, input, offset)) {
            close(in);
            in = -1;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i] < 0 || polls[i].revents == 0)
                continue;
            const ssize_t got = read(fds[i], buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                close(fds[i]);
                fds[i] = -1;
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
    // A child killed by a signal has no exit code and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

std::string toolPath(const std::string& name) {
    return std::string(ORVEX_BUILD_DIR) + "/bin/" + name;
}

ToolResult runProgram(const std::string& path, const std::vector<std::string>& args,
                      const RunSetup& setup) {
    return RunningTool(ProgramPath{path}, args, setup).finish();
}

ToolResult runTool(const std::string& tool, const std::vector<std::string>& args, const Env& env) {
    return RunningTool(tool, args, env).finish();
}

ToolResult runShell(const std::string& line, const RunSetup& setup) {
    return runProgram("/bin/sh", {"-c", line}, setup);
}

int run(const std::string& line) {
    const int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string quote(const std::string& word) {
    std::string quoted = "'";
    // A quote cannot be escaped inside single quotes, so each one closes the string, adds \' and
    // reopens it: it's becomes 'it'\''s'.
    for (char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

RunningTool::RunningTool(const std::string& tool, const std::vector<std::string>& args,
                         const Env& env)
    : RunningTool(ProgramPath{toolPath(tool)}, args, RunSetup{env, "", false, ""}) {}

RunningTool::RunningTool(const ProgramPath& program, const std::vector<std::string>& args,
                         const RunSetup& setup) {
    Argv argv(program.path, args);
    // Close-on-exec keeps the pipe ends out of the program; dup2 clears the flag on the copies at
    // 0, 1 and 2. A leaked write end would hold off the end of file its reader waits for.
    int in[2] = {-1, -1}, out[2], err[2];
    if ((setup.hasInput && pipe2(in, O_CLOEXEC) != 0) || pipe2(out, O_CLOEXEC) != 0 ||
        pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    fPid = fork();
    if (fPid < 0)
        throw std::runtime_error("fork failed");
    if (fPid == 0) {
        dup2(setup.hasInput ? in[0] : open("/dev/null", O_RDONLY), 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        execChild(argv, setup.env, setup.folder);
    }
    if (setup.hasInput) {
        close(in[0]);
        fIn = in[1];
        // A blocking write could stall on a full pipe while the child itself waits for its output
        // to be read.
        fcntl(fIn, F_SETFL, fcntl(fIn, F_GETFL) | O_NONBLOCK);
        fInput = setup.input;
    }
    // While the parent held these write ends, drain would never see the outputs end.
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
    // The whole collected text is searched, so a match split over two reads is found, and finish
    // still returns what was read here. Standard output and input are not served meanwhile.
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
    // WNOWAIT leaves the child to be reaped by finish. With WNOHANG, waitid also returns 0 when
    // nothing has exited, hence the check of the zeroed si_pid.
    return waitid(P_PID, static_cast<id_t>(fPid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == fPid;
}

ToolResult RunningTool::finish() {
    // Draining comes before waiting, as a child blocked on a full pipe would never exit.
    drain(fIn, fInput, {fOut, fErr}, {&fResult.out, &fResult.err});
    fIn = -1;
    fResult.status = waitFor(fPid);
    // Keeps the destructor from finishing a second time.
    fPid = -1;
    return fResult;
}

ToolResult runOnTerminal(const std::string& tool, const std::vector<std::string>& args,
                         const Env& env) {
    Argv argv(toolPath(tool), args);
    int terminal = -1;
    // The child gets the terminal as its input, output and error, so both outputs arrive mixed in
    // `out` and `err` stays empty.
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child < 0)
        throw std::runtime_error("forkpty failed");
    if (child == 0)
        execChild(argv, env);
    ToolResult result;
    drain(-1, "", {terminal}, {&result.out});
    result.status = waitFor(child);
    return result;
}

} // namespace tooltest
