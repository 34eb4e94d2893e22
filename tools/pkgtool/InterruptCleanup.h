// InterruptCleanup.h: a temporary file that goes away when pkgtool is interrupted.
#pragma once

#include <string>

namespace pkgtool {

// removeOnInterrupt makes the file `path` be removed when the process is ended by SIGINT,
// SIGTERM, SIGHUP or SIGQUIT; the signal then ends the process as it would have. One file is
// watched at a time; a later call replaces the earlier one.
void removeOnInterrupt(const std::string& path);

// keepOnInterrupt stops watching the file: it was renamed into place or removed.
void keepOnInterrupt();

} // namespace pkgtool
