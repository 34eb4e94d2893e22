// getTemporaryItemsDir: where the package library puts its temporary files. Here the user's
// caches folder is $XDG_CACHE_HOME, else $HOME/.cache (orvex::sys::userCachesFolder).
#include "PkgFileSys.h"

#include <system/Settings.h>

#include <cerrno>
#include <string>
#include <sys/stat.h>

namespace pkg {

namespace {

bool isFolder(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// makeFolders creates `path` and any missing parents; a caches folder that XDG rules say we
// create ourselves gets mode 0700.
bool makeFolders(const std::string& path, mode_t mode) {
    if (isFolder(path))
        return true;
    std::string::size_type slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !makeFolders(path.substr(0, slash), 0700))
        return false;
    return ::mkdir(path.c_str(), mode) == 0 || (errno == EEXIST && isFolder(path));
}

} // namespace

template <class String>
void getTemporaryItemsDir(String& out) {
    std::string caches = orvex::sys::userCachesFolder();
    while (caches.size() > 1 && caches.back() == '/')
        caches.pop_back();
    if (caches.empty())
        return;
    std::string dir = caches + "/TemporaryItems";
    struct stat st;
    if (::stat(dir.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode))
            return;
    } else if (!makeFolders(dir, 0777)) {
        return;
    }
    out = String(dir.c_str());
}

template void getTemporaryItemsDir<PkgString>(PkgString&);

} // namespace pkg
