// Settings of the stand-in operating-system services, all taken from the environment here
// and nowhere else, so that tests and the demo can run in a sandbox.
#pragma once

#include <string>

namespace orvex::sys {

// orvexRoot returns ORVEX_ROOT without a trailing slash, or "" when unset; it prefixes every
// fixed absolute path of the hook and the installer databases.
std::string orvexRoot();

// rootedPath returns the fixed absolute path `path` ("/Library/...") under orvexRoot().
std::string rootedPath(const std::string& path);

// hdiutilPath returns ORVEX_HDIUTIL, else the hdiutil installed beside the tools when there is
// one (in the running program's folder, or in the "bin" folder next to the folder of the
// library running this code), else "/usr/bin/hdiutil".
std::string hdiutilPath();

// consoleUserSetting returns ORVEX_CONSOLE_USER ("uid:gid"), or "" when unset.
std::string consoleUserSetting();

// localAppSupportFolder returns the application-support folder of the local domain:
// "$ORVEX_ROOT/var/lib".
std::string localAppSupportFolder();

} // namespace orvex::sys
