/*
 * Finds the console user from the setting when there is one, otherwise from the owner of
 * /dev/console. A malformed setting fails without falling back to the device, and the result is
 * written only once success is certain.
 */
#include "ConsoleUser.h"

#include "Settings.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>

namespace orvex::sys {
namespace {

// parseId reads a whole decimal id; false for empty text, signs, junk or overflow.
bool parseId(const std::string& text, unsigned long& value) {
    // strtoul would accept leading blanks and signs, so anything but digits is refused first.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    errno = 0;
    char* end = nullptr;
    value = std::strtoul(text.c_str(), &end, 10);
    // The largest id accepted is 4294967294; the next value is (uid_t)-1, which system calls treat
    // as no id.
    return errno == 0 && *end == '\0' && value <= 0xFFFFFFFEul;
}

std::string loginName(uid_t uid) {
    struct passwd* pw = getpwuid(uid);
    return pw && pw->pw_name ? std::string(pw->pw_name) : std::string();
}

} // namespace

bool copyConsoleUser(ConsoleUserInfo& user) {
    const std::string setting = consoleUserSetting();
    if (!setting.empty()) {
        std::string::size_type colon = setting.find(':');
        unsigned long uid = 0, gid = 0;
        if (colon == std::string::npos || !parseId(setting.substr(0, colon), uid) ||
            !parseId(setting.substr(colon + 1), gid))
            return false;
        user.uid = static_cast<uid_t>(uid);
        user.gid = static_cast<gid_t>(gid);
        user.name = loginName(user.uid);
        return true;
    }
    struct stat st;
    if (stat("/dev/console", &st) != 0 || st.st_uid == 0)
        return false;
    user.uid = st.st_uid;
    struct passwd* pw = getpwuid(st.st_uid);
    // A user missing from the database gets the device's group.
    user.gid = pw ? pw->pw_gid : st.st_gid;
    user.name = pw && pw->pw_name ? std::string(pw->pw_name) : std::string();
    return true;
}

} // namespace orvex::sys
