/*
 * Supplies the fixed folders first, then accepts the application-support path only if it is a
 * directory; on failure out keeps its value.
 */
#include "AppSupportFolder.h"

#include "FixedFolders.h"
#include "Settings.h"

#include <sys/stat.h>

namespace orvex::sys {

bool findLocalAppSupportFolder(std::string& out) {
    supplyFixedFolders();
    std::string folder = localAppSupportFolder();
    struct stat status;
    if (stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return false;
    out = folder;
    return true;
}

} // namespace orvex::sys
