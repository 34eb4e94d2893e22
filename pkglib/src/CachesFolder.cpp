/*
 * Picks the caches folder: an installed source decides alone, otherwise the environment does, from
 * XDG_CACHE_HOME through HOME to a per-user folder under the temporary directory.
 */
#include <pkglib/CachesFolder.h>

#include <atomic>
#include <cstdlib>
#include <unistd.h>

namespace pkg {
namespace {

std::atomic<CachesFolderSource> sSource{nullptr};

std::string envOr(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    // A variable set to an empty string counts as unset.
    return value && *value ? std::string(value) : fallback;
}

} // namespace

void setCachesFolderSource(CachesFolderSource source) noexcept {
    sSource.store(source);
}

std::string defaultCachesFolder() {
    std::string xdg = envOr("XDG_CACHE_HOME", "");
    if (!xdg.empty())
        return xdg;
    std::string home = envOr("HOME", "");
    if (!home.empty())
        return home + "/.cache";
    return privateCachesFolder();
}

std::string privateCachesFolder() {
    std::string tmp = envOr("TMPDIR", "/tmp");
    while (tmp.size() > 1 && tmp.back() == '/')
        tmp.pop_back();
    // With TMPDIR "/var/tmp//" and effective user id 1000 this gives "/var/tmp/orvex-caches-1000".
    return tmp + "/orvex-caches-" + std::to_string(::geteuid());
}

// userCachesFolder asks the source given, else the default one.
std::string userCachesFolder() {
    // One load serves both the test and the call, so a concurrent change cannot slip a null in
    // between.
    const CachesFolderSource source = sSource.load();
    return source != nullptr ? source() : defaultCachesFolder();
}

} // namespace pkg
