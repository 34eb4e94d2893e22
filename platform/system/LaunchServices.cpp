#include "LaunchServices.h"

#include "Settings.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orvex::sys {
namespace {

const char kConfigFolder[] = "/.config";
const char kOrvexFolder[] = "/.config/orvex";
const char kHandlersFile[] = "/.config/orvex/default-handlers";

std::string homeFolder(uid_t uid) {
    struct passwd* pw = getpwuid(uid);
    if (!pw || !pw->pw_dir || !*pw->pw_dir)
        return std::string();
    return rootedPath(pw->pw_dir);
}

bool cleanText(const std::string& text, bool allowEquals) {
    for (char c : text) {
        if (c == '\n' || c == '\r' || c == '\0' || (!allowEquals && c == '='))
            return false;
    }
    return true;
}

// readLines returns the lines of the handler file; a missing file has none.
std::vector<std::string> readLines(const std::string& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty())
            lines.push_back(line);
    }
    return lines;
}

bool ensureFolder(const std::string& path) {
    if (mkdir(path.c_str(), 0700) == 0)
        return true;
    struct stat st;
    return errno == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool writeAtomically(const std::string& file, const std::vector<std::string>& lines) {
    std::string temp = file + ".XXXXXX";
    int fd = mkstemp(&temp[0]);
    if (fd < 0)
        return false;
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    bool ok = true;
    for (size_t done = 0; ok && done < text.size();) {
        ssize_t put = write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            ok = false;
        else
            done += static_cast<size_t>(put);
    }
    ok = fchmod(fd, 0644) == 0 && ok;
    ok = close(fd) == 0 && ok;
    ok = ok && std::rename(temp.c_str(), file.c_str()) == 0;
    if (!ok)
        unlink(temp.c_str());
    return ok;
}

} // namespace

std::string defaultHandlersFile(uid_t uid) {
    std::string home = homeFolder(uid);
    return home.empty() ? std::string() : home + kHandlersFile;
}

int32_t setDefaultRoleHandlerForContentType(const std::string& contentType, uint32_t roleMask,
                                            const std::string& handler) {
    // The stand-in keeps one handler per type; every role the mask names gets the same one.
    (void)roleMask;
    if (contentType.empty() || !cleanText(contentType, false) || !cleanText(handler, true))
        return kLSStoreBadArgument;
    const std::string home = homeFolder(geteuid());
    if (home.empty())
        return kLSStoreUnknownUser;
    if (!ensureFolder(home + kConfigFolder) || !ensureFolder(home + kOrvexFolder))
        return kLSStoreWriteFailed;
    const std::string file = home + kHandlersFile;
    std::vector<std::string> lines = readLines(file);
    const std::string prefix = contentType + "=";
    bool replaced = false;
    for (std::string& line : lines) {
        if (line.compare(0, prefix.size(), prefix) == 0) {
            line = prefix + handler;
            replaced = true;
        }
    }
    if (!replaced)
        lines.push_back(prefix + handler);
    return writeAtomically(file, lines) ? kLSStoreNoError : kLSStoreWriteFailed;
}

bool copyDefaultRoleHandlerForContentType(const std::string& contentType, std::string& handler) {
    const std::string file = defaultHandlersFile(geteuid());
    if (file.empty() || contentType.empty())
        return false;
    const std::string prefix = contentType + "=";
    for (const std::string& line : readLines(file)) {
        if (line.compare(0, prefix.size(), prefix) == 0) {
            handler = line.substr(prefix.size());
            return true;
        }
    }
    return false;
}

} // namespace orvex::sys
