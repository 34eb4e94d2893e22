#include "FixedFolders.h"

#include "Settings.h"
#include "support/TrustedPath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvex::sys {
namespace {

// openOrMake opens the folder `name` in the open folder `parent` (`path` is its full path),
// creating it with exactly `mode` when it is missing; -1 when neither works. The mode is set on
// the folder just made, through its descriptor: by then another user who can write the
// sandbox may have put a link in its place, and a mode set by name would land where it points.
int openOrMake(int parent, const std::string& path, const char* name, mode_t mode) {
    if (mkdirat(parent, name, mode) != 0)
        return openFolder(path);
    fileStep(FileStep::kCreatedFolder, path);
    UniqueFd made(openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // The umask does not apply to what the system itself provides.
    if (made.get() >= 0)
        (void)fchmod(made.get(), mode);
    return made.release();
}

} // namespace

void supplyFixedFolders() {
    const std::string root = orvexRoot();
    if (root.empty())
        return;
    UniqueFd top(openFolder(root));
    if (top.get() < 0)
        return;
    UniqueFd tmp(openOrMake(top.get(), root + "/tmp", "tmp", 01777));
    UniqueFd var(openOrMake(top.get(), root + "/var", "var", 0755));
    if (var.get() >= 0) {
        UniqueFd lib(openOrMake(var.get(), root + "/var/lib", "lib", 0755));
    }
}

} // namespace orvex::sys
