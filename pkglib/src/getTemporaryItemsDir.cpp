// getTemporaryItemsDir: where the package library puts its temporary files: "TemporaryItems"
// in the user's caches folder, as the function given to setCachesFolderSource names it.
#include "PkgFileSys.h"

#include "support/TrustedPath.h"

#include <pkglib/CachesFolder.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace pkg {

namespace {

enum class FolderState { kPrivate, kShared, kUnusable };

// folderState opens `path`, creating it and any missing parent with mode 0700, and tells
// whether it belongs to the effective user and nobody else can write it (kPrivate), is a
// folder that someone else owns or may write (kShared), or is no folder at all (kUnusable).
FolderState folderState(const std::string& path) {
    orvex::sys::UniqueFd folder(orvex::sys::openFolder(path, 0700));
    struct stat st;
    if (folder.get() < 0 || ::fstat(folder.get(), &st) != 0)
        return FolderState::kUnusable;
    return st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0
               ? FolderState::kPrivate
               : FolderState::kShared;
}

// stagingFolderIn returns the state of `caches` and its "TemporaryItems", the worse of the two.
FolderState stagingFolderIn(const std::string& caches) {
    FolderState state = folderState(caches);
    return state == FolderState::kPrivate ? folderState(caches + "/TemporaryItems") : state;
}

// FreshFolder is a private caches folder made for this process alone, because the one name a
// user has in the temporary folder was taken by somebody else; it goes (with its staging
// folder) when the process ends, as far as it is empty by then.
class FreshFolder {
public:
    // make creates the folder once (mode 0700, a name nobody can foresee) and returns its path,
    // or "" when it cannot be made.
    static std::string make() {
        static FreshFolder sFolder;
        return sFolder.fPath;
    }
    ~FreshFolder() {
        if (fPath.empty())
            return;
        ::rmdir((fPath + "/TemporaryItems").c_str());
        ::rmdir(fPath.c_str());
    }

private:
    FreshFolder() {
        std::string templ = privateCachesFolder() + "-XXXXXX";
        if (::mkdtemp(templ.data()) != nullptr)
            fPath = templ;
    }
    std::string fPath;
};

} // namespace

template <class String>
void getTemporaryItemsDir(String& out) {
    std::string caches = userCachesFolder();
    while (caches.size() > 1 && caches.back() == '/')
        caches.pop_back();
    if (caches.empty())
        return;
    // Staging files are created and reopened by name in that folder, so one that another user
    // owns or can change is not used; the user's private folder in the temporary folder is.
    FolderState state = stagingFolderIn(caches);
    const std::string privateName = privateCachesFolder();
    if (state == FolderState::kShared ||
        (state == FolderState::kUnusable && caches == privateName)) {
        if (caches != privateName) {
            caches = privateName;
            state = stagingFolderIn(caches);
        }
        // Somebody else took that name first (or put something else there): a folder of this
        // process's own is made instead, so that such a squatter cannot stop the user's writers.
        if (state != FolderState::kPrivate) {
            caches = FreshFolder::make();
            state = caches.empty() ? FolderState::kUnusable : stagingFolderIn(caches);
        }
    }
    if (state != FolderState::kPrivate)
        return;
    out = String((caches + "/TemporaryItems").c_str());
}

template void getTemporaryItemsDir<PkgString>(PkgString&);

} // namespace pkg
