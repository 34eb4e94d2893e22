#include "Settings.h"

#include <cstdlib>
#include <dlfcn.h>
#include <unistd.h>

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
    const std::string setting = envOr("ORVEX_HDIUTIL", "");
    if (!setting.empty())
        return setting;
    // The tools are installed together: the disk-image tool lies in the "bin" folder beside the
    // "lib" or "bin" folder of whatever program or library this code was linked into.
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&hdiutilPath), &info) != 0 && info.dli_fname) {
        std::string object = info.dli_fname;
        std::string::size_type slash = object.rfind('/');
        if (slash != std::string::npos) {
            const std::string beside = object.substr(0, slash) + "/../bin/hdiutil";
            if (access(beside.c_str(), X_OK) == 0)
                return beside;
        }
    }
    return "/usr/bin/hdiutil";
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
    if (!home.empty())
        return home + "/.cache";
    // Services and cron jobs run without a home.
    return privateCachesFolder();
}

std::string privateCachesFolder() {
    std::string tmp = envOr("TMPDIR", "/tmp");
    while (tmp.size() > 1 && tmp.back() == '/')
        tmp.pop_back();
    return tmp + "/orvex-caches-" + std::to_string(geteuid());
}

} // namespace orvex::sys
