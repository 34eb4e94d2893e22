/*
 * Spawns a tool from a built argument vector and blocks until that child ends, folding the outcome
 * into one int: its exit status, or -1 with the reason in `error`.
 */
#include "Task.h"

#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace orvex::sys {

int runTask(const std::string& tool, const std::vector<std::string>& arguments, int stdoutFd,
            std::string& error) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(tool.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    // The null pointer marks the end of the vector for the child; two arguments make four entries,
    // which the reserve above covers.
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        error = "cannot prepare the child process";
        return -1;
    }
    if (stdoutFd >= 0 && posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        error = "cannot redirect the child's output";
        return -1;
    }
    pid_t pid = 0;
    int started = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, so the message is built from that and not from
    // errno.
    if (started != 0) {
        error = tool + ": " + std::strerror(started);
        return -1;
    }
    int status = 0;
    // A signal handled by this process can interrupt the wait; giving up on EINTR would leave the
    // child unreaped.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            error = tool + ": " + std::strerror(errno);
            return -1;
        }
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    error = tool + ": ended by signal " + std::to_string(WTERMSIG(status));
    return -1;
}

} // namespace orvex::sys
