// Task: running a command-line tool as a child process with an argument vector. No shell is
// involved, so paths in the arguments can hold any character without changing the command.
#pragma once

#include <string>
#include <vector>

namespace orvex::sys {

// runTask starts `tool` (an absolute path; no search of PATH) with `arguments` (without the
// program name, which is `tool`), the caller's environment and, when `stdoutFd` is not negative,
// its standard output sent to that descriptor; it waits until the child exits. Returns the exit
// status (0 to 255), or -1 when the tool could not be started or ended by a signal; `error` then
// says why.
int runTask(const std::string& tool, const std::vector<std::string>& arguments, int stdoutFd,
            std::string& error);

} // namespace orvex::sys
