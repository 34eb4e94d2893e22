// getTemporaryItemsDir: where the package library puts its temporary files. Here the user's
// caches folder is $XDG_CACHE_HOME, else $HOME/.cache, else a private folder of the user's in
// the temporary folder (orvex::sys::userCachesFolder).
#include "PkgFileSys.h"

#include <system/Settings.h>
#include <system/TrustedPath.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace pkg {

namespace {

// privateFolder opens `path`, creating it and any missing parent with mode 0700, and tells
// whether it belongs to the effective user and nobody else can write it. Staging files are
// created and reopened by name there, so a folder that another user can change is not used.
bool privateFolder(const std::string& path) {
    orvex::sys::UniqueFd folder(orvex::sys::openFolder(path, 0700));
    struct stat st;
    return folder.get() >= 0 && ::fstat(folder.get(), &st) == 0 && st.st_uid == ::geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

template <class String>
void getTemporaryItemsDir(String& out) {
    std::string caches = orvex::sys::userCachesFolder();
    while (caches.size() > 1 && caches.back() == '/')
        caches.pop_back();
    if (caches.empty())
        return;
    const std::string dir = caches + "/TemporaryItems";
    if (!privateFolder(caches) || !privateFolder(dir))
        return;
    out = String(dir.c_str());
}

template void getTemporaryItemsDir<PkgString>(PkgString&);

} // namespace pkg
