#include "Settings.h"

#include <cstdlib>
#include <dlfcn.h>
#include <unistd.h>
#include <vector>

namespace orvex::sys {
namespace {

std::string envOr(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : fallback;
}

// folderOf returns the folder part of `path` ("." when it has none).
std::string folderOf(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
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
    // The tools are installed together: the disk-image tool lies beside the running tool, or in
    // the "bin" folder next to the folder of the library this code was linked into.
    std::vector<std::string> candidates;
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0)
        candidates.push_back(folderOf(std::string(self, static_cast<size_t>(length))) + "/hdiutil");
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&hdiutilPath), &info) != 0 && info.dli_fname)
        candidates.push_back(folderOf(info.dli_fname) + "/../bin/hdiutil");
    for (const std::string& candidate : candidates) {
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "/usr/bin/hdiutil";
}

std::string consoleUserSetting() {
    return envOr("ORVEX_CONSOLE_USER", "");
}

std::string localAppSupportFolder() {
    return rootedPath("/var/lib");
}

} // namespace orvex::sys
