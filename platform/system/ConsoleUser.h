// ConsoleUser: who is logged in at the console, the user on whose behalf the installer hook
// sets per-user preferences while the installer itself runs as the super-user.
#pragma once

#include <string>
#include <sys/types.h>

namespace orvex::sys {

// ConsoleUserInfo is one console user: user id, primary group id and login name ("" when the
// user database does not know the id).
struct ConsoleUserInfo {
    uid_t uid = 0;
    gid_t gid = 0;
    std::string name;
};

// copyConsoleUser finds the console user: ORVEX_CONSOLE_USER ("uid:gid", decimal) when set,
// else the owner of /dev/console with that user's primary group. Returns false when nobody is
// logged in at the console: the setting is malformed, /dev/console cannot be examined, or it
// belongs to the super-user (the state of a console at which no user session is open).
bool copyConsoleUser(ConsoleUserInfo& user);

} // namespace orvex::sys
