#include "FixedFolders.h"

#include "Settings.h"

#include <sys/stat.h>

namespace orvex::sys {

void supplyFixedFolders() {
    const std::string root = orvexRoot();
    if (root.empty())
        return;
    static const struct {
        const char* path;
        mode_t mode;
    } gFolders[] = {{"/tmp", 01777}, {"/var", 0755}, {"/var/lib", 0755}};
    for (const auto& folder : gFolders) {
        const std::string path = root + folder.path;
        // The umask does not apply to what the system itself provides.
        if (mkdir(path.c_str(), folder.mode) == 0)
            chmod(path.c_str(), folder.mode);
    }
}

} // namespace orvex::sys
