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

// userCachesFolder returns the user's caches folder: $XDG_CACHE_HOME, else $HOME/.cache, else
// privateCachesFolder(). The folder may not exist yet; whoever uses it checks that it is the
// user's own and writable by nobody else.
std::string userCachesFolder();

// temporaryFolder returns $TMPDIR without a trailing slash, else "/tmp".
std::string temporaryFolder();

// privateCachesFolder returns the caches folder of a user without a usable one of its own:
// "orvex-caches-UID" (the effective user id) in temporaryFolder(); one name per user, made 0700
// by whoever uses it first and used only while it is that user's own. Whoever finds the name
// taken by someone else makes a fresh private folder of its own in temporaryFolder() instead.
std::string privateCachesFolder();

} // namespace orvex::sys
