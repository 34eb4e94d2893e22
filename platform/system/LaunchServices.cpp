/*
 * Keeps a small text file of type-to-handler lines in the effective user's home and rewrites it
 * whole on each change. A set validates its text, finds the home, makes the folders, reads the
 * lines, changes or appends one and swaps in a new file. A lookup does the same read and stops at
 * the first match. Nothing is cached between calls, so a lookup sees what the last completed set
 * left on disk.
 */
#include "LaunchServices.h"

#include "Settings.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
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

// A line break would split one record in two, and an '=' in the type would move the boundary to
// the handler: type "a=b" with handler "c" would read back as type "a" with handler "b=c".
bool cleanText(const std::string& text, bool allowEquals) {
    for (char c : text) {
        if (c == '\n' || c == '\r' || c == '\0' || (!allowEquals && c == '='))
            return false;
    }
    return true;
}

// readLines reads the lines of the handler file into `lines`; a missing file has none. The file
// is opened without following a link: the store is the user's own file, never one it points at.
bool readLines(const std::string& file, std::vector<std::string>& lines) {
    lines.clear();
    // O_NONBLOCK keeps the open from hanging on a FIFO at this path; the fstat check then turns
    // down anything but a regular file.
    int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    struct stat st;
    std::string text;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    char buffer[4096];
    while (ok) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        text.append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    // Blank lines are dropped, and a last line without a line break still counts: "a=1\n\nb=2"
    // gives "a=1" and "b=2".
    for (std::string::size_type start = 0; ok && start < text.size();) {
        std::string::size_type end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return ok;
}

bool ensureFolder(const std::string& path) {
    if (mkdir(path.c_str(), 0700) == 0)
        return true;
    struct stat st;
    return errno == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The temporary file lies beside the target, so the rename stays on one file system and readers
// find either the old content or the new.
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
    // mkstemp creates the file with mode 0600, hence the wider mode here. Both calls stand to the
    // left of "&& ok" so that the descriptor is closed even after a failed write.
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
    // The parent comes first because mkdir makes a single level and would fail on the inner folder
    // while ".config" is missing.
    if (!ensureFolder(home + kConfigFolder) || !ensureFolder(home + kOrvexFolder))
        return kLSStoreWriteFailed;
    const std::string file = home + kHandlersFile;
    std::vector<std::string> lines;
    if (!readLines(file, lines))
        return kLSStoreReadFailed;
    const std::string prefix = contentType + "=";
    bool replaced = false;
    // Each line of this type is rewritten, so duplicates end up agreeing. The '=' in the prefix
    // keeps type "a.b" from matching a line for "a.bc".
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
    std::vector<std::string> lines;
    if (!readLines(file, lines))
        return false;
    for (const std::string& line : lines) {
        if (line.compare(0, prefix.size(), prefix) == 0) {
            handler = line.substr(prefix.size());
            return true;
        }
    }
    return false;
}

} // namespace orvex::sys
