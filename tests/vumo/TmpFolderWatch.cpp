#include "TmpFolderWatch.h"

#include <boost/filesystem.hpp>
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <unistd.h>

namespace fs = boost::filesystem;

namespace vumotest {

namespace {

// UnderTmp tells whether the folder lies in /tmp, where a private /tmp would hide it.
bool UnderTmp(const char* folder) {
    boost::system::error_code error;
    const fs::path real = fs::canonical(folder, error);
    const std::string text = (error ? fs::path(folder) : real).string();
    return text == "/tmp" || text.compare(0, 5, "/tmp/") == 0;
}

// PrivateTmp mounts an empty tmpfs on /tmp in a mount namespace of this process's own, once;
// false when the process may not, or when the sources or the build live in /tmp (then /tmp
// stays the machine's).
bool PrivateTmp() {
    static const bool made = [] {
        if (UnderTmp(ORVEX_SOURCE_DIR) || UnderTmp(ORVEX_BUILD_DIR))
            return false;
        if (unshare(CLONE_NEWNS) != 0)
            return false;
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return false;
        return mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") == 0;
    }();
    return made;
}

} // namespace

// The lock is taken on /tmp itself, which every test run on the machine shares and which a lock
// file would only litter.
TmpFolderWatch::TmpFolderWatch() : fLock(-1) {
    if (!PrivateTmp()) {
        fLock = open("/tmp", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fLock >= 0)
            (void)flock(fLock, LOCK_EX);
    }
    fBefore = PluginFolders();
}

TmpFolderWatch::~TmpFolderWatch() {
    if (fLock >= 0)
        close(fLock);
}

std::set<std::string> TmpFolderWatch::NewFolders() const {
    // With the machine's /tmp, a folder may belong to another program that is still at work;
    // such folders go away on their own, a leaked one stays. Wait a while for the others.
    const int attempts = fLock >= 0 ? 100 : 1;
    std::set<std::string> added;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (attempt > 0)
            usleep(100 * 1000);
        added.clear();
        for (const std::string& folder : PluginFolders())
            if (!fBefore.count(folder))
                added.insert(folder);
        if (added.empty())
            break;
    }
    return added;
}

std::set<std::string> TmpFolderWatch::PluginFolders() {
    std::set<std::string> folders;
    boost::system::error_code error;
    for (fs::directory_iterator it("/tmp", error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.compare(0, 11, "OrvexVumos.") == 0)
            folders.insert(it->path().string());
    }
    return folders;
}

} // namespace vumotest
