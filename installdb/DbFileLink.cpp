#include "DbFileLink.h"

#include "plat_utils.h"
#include "support/TrustedPath.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace installdb {

DbFileState lookAtDbFile(const std::string& dirPath, const std::string& fileName) {
    DbFileState state;
    struct stat status;
    orvex::sys::UniqueFd folder(orvex::sys::openFolder(dirPath));
    if (folder.get() < 0) {
        std::string path;
        if (capsiPathAppend(dirPath, fileName, path) && lstat(path.c_str(), &status) == 0) {
            state.present = true;
            state.regularFile = S_ISREG(status.st_mode);
        }
        return state;
    }
    state.followLinks = orvex::sys::trustedFolder(folder.get());
    if (fstatat(folder.get(), fileName.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return state;
    state.present = true;
    // A followed link that names nothing is there, but is no database file.
    if (S_ISLNK(status.st_mode) &&
        (!state.followLinks || fstatat(folder.get(), fileName.c_str(), &status, 0) != 0))
        return state;
    state.regularFile = S_ISREG(status.st_mode);
    return state;
}

} // namespace installdb
