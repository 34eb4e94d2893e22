#include "Settings.h"

#include <cstdlib>

namespace orvex::sys {
namespace {

std::string envOr(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : fallback;
}

} // namespace

std::string orvexRoot() {
    std::string root = envOr("ORVEX_ROOT", "");
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return root == "/" ? std::string() : root;
}

std::string rootedPath(const std::string& path) {
    return orvexRoot() + path;
}

std::string hdiutilPath() {
    return envOr("ORVEX_HDIUTIL", "/usr/bin/hdiutil");
}

std::string consoleUserSetting() {
    return envOr("ORVEX_CONSOLE_USER", "");
}

std::string localAppSupportFolder() {
    return rootedPath("/var/lib");
}

std::string userCachesFolder() {
    std::string xdg = envOr("XDG_CACHE_HOME", "");
    if (!xdg.empty())
        return xdg;
    std::string home = envOr("HOME", "");
    return home.empty() ? std::string() : home + "/.cache";
}

} // namespace orvex::sys
