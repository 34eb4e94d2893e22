// hdiutil: the stand-in disk-image tool. An image is a ZIP package; attaching lays its content
// out read-only at the mount point and records it, detaching removes that content again, and
// "info" lists what is attached (as an XML property list with "-plist"). Exit status 0 on
// success and 1 on any failure, with the message on standard error.
#include "AttachTable.h"
#include "ImageUnpacker.h"
#include "system/FileManager.h"
#include "system/XmlEscape.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const char kTool[] = "hdiutil";

// Returns the exit status, so that a command can end with "return fail(...)".
int fail(const char* verb, const std::string& message) {
    std::fprintf(stderr, "%s: %s: %s\n", kTool, verb, message.c_str());
    return 1;
}

int usage() {
    std::fprintf(stderr,
                 "usage: %s attach IMAGE [-readonly] [-nobrowse] [-noverify] [-noautoopen]\n"
                 "               [-noautofsck] [-quiet] -mountpoint PATH\n"
                 "       %s detach DEVICE|MOUNTPOINT [-quiet] [-force]\n"
                 "       %s info [-plist]\n",
                 kTool, kTool, kTool);
    return 1;
}

// Puts the working directory in front of a relative path, so the record still means the same when
// a later run starts elsewhere. "a.zip" in /tmp becomes "/tmp/a.zip"; ".." and links are kept as
// they are and left to samePath.
std::string absolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/')
        return path;
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd))
        return path;
    return std::string(cwd) + "/" + path;
}

// Equal text matches without touching the disk. Otherwise both paths are resolved, so
// "/tmp/x/../m" equals "/tmp/m" when both exist; a path that cannot be resolved matches only by
// its text.
bool samePath(const std::string& a, const std::string& b) {
    if (a == b)
        return true;
    char ra[PATH_MAX], rb[PATH_MAX];
    return realpath(a.c_str(), ra) && realpath(b.c_str(), rb) && std::strcmp(ra, rb) == 0;
}

// The record file separates fields with tabs and records with line breaks, so a path holding
// either would make it unreadable for later runs.
bool recordable(const std::string& text) {
    return text.find_first_of("\t\n\r") == std::string::npos;
}

// setWritable adds (true) or takes away (false) write permission on a whole tree; folders are
// opened up before and closed after their contents.
void setWritable(const std::string& path, bool writable) {
    struct stat st;
    // Links are skipped because chmod follows them and would change a file that may lie outside
    // the tree.
    if (lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode))
        return;
    // Taking write permission away clears it for owner, group and others, while giving it back
    // sets the owner's bit alone: 0664 becomes 0444 and then 0644. That is enough to delete the
    // content, but it does not restore the earlier mode.
    const mode_t mode = st.st_mode & 07777;
    if (S_ISDIR(st.st_mode)) {
        if (writable)
            chmod(path.c_str(), mode | S_IWUSR);
        std::vector<std::string> names;
        std::string ignored;
        orvex::sys::listDirectory(path, names, ignored);
        for (const std::string& name : names)
            setWritable(path + "/" + name, writable);
        if (!writable)
            chmod(path.c_str(), mode & ~mode_t(0222));
        return;
    }
    chmod(path.c_str(), writable ? mode | S_IWUSR : mode & ~mode_t(0222));
}

// clearFolder removes everything inside `folder`, keeping the folder itself.
bool clearFolder(const std::string& folder, std::string& error) {
    std::vector<std::string> names;
    if (!orvex::sys::listDirectory(folder, names, error))
        return false;
    // Stops at the first item that cannot be removed, so on failure part of the content may
    // already be gone.
    for (const std::string& name : names) {
        if (!orvex::sys::removeItem(folder + "/" + name, error))
            return false;
    }
    return true;
}

int attach(const std::vector<std::string>& args) {
    std::string image, mountPoint;
    bool quiet = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // As the last argument, "-mountpoint" has no value to take and falls through to the
        // unknown-option branch.
        if (arg == "-mountpoint" && i + 1 < args.size()) {
            mountPoint = args[++i];
        } else if (arg == "-quiet") {
            quiet = true;
        } else if (arg == "-readonly" || arg == "-nobrowse" || arg == "-noverify" ||
                   arg == "-noautoopen" || arg == "-noautofsck") {
            // The stand-in's volumes are always read-only, unbrowsed and unverified.
        } else if (!arg.empty() && arg[0] == '-') {
            return fail("attach", "unknown option " + arg);
        } else if (image.empty()) {
            image = arg;
        } else {
            return usage();
        }
    }
    if (image.empty() || mountPoint.empty())
        return usage();
    image = absolutePath(image);
    mountPoint = absolutePath(mountPoint);
    // Checked after the paths are made absolute, since the working directory becomes part of the
    // recorded text.
    if (!recordable(image) || !recordable(mountPoint))
        return fail("attach", "paths with tabs or line breaks are not supported");
    struct stat st;
    if (stat(image.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return fail("attach", image + ": No such file or directory");

    AttachTable table;
    std::string error;
    if (!table.load(error))
        return fail("attach", error);
    // The table is consulted as well as the folder's content, because an image with nothing to
    // unpack leaves its mount point empty, and only the record shows that it is taken.
    for (const Attachment& a : table.entries()) {
        if (samePath(a.imagePath, image))
            return fail("attach", image + ": Resource busy (attached at " + a.mountPoint + ")");
        if (samePath(a.mountPoint, mountPoint))
            return fail("attach", mountPoint + ": Resource busy");
    }
    std::vector<std::string> names;
    // From here st describes the mount point, no longer the image. Its mode is recorded further
    // down, so st must not be reused in between.
    if (stat(mountPoint.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return fail("attach", mountPoint + ": No such file or directory");
    // The mount point has to be empty: detaching, and undoing a failed attach, delete everything
    // inside it.
    if (!orvex::sys::listDirectory(mountPoint, names, error) || !names.empty())
        return fail("attach", mountPoint + ": Resource busy");

    if (!unpackImage(image, mountPoint, error)) {
        std::string ignored;
        clearFolder(mountPoint, ignored);
        return fail("attach", "image not recognized: " + error);
    }
    Attachment record;
    record.devEntry = table.nextDevEntry();
    record.imagePath = image;
    record.mountPoint = mountPoint;
    // This is the mode from before unpacking and before write permission is taken away; detach
    // puts it back.
    record.mountPointMode = st.st_mode & 07777;
    // Write permission goes only after unpacking, which has to create files in these folders.
    setWritable(mountPoint, false);
    table.entries().push_back(record);
    // The attachment counts only once it is recorded. If saving fails, the steps are undone in
    // reverse: permissions are opened so that the files can be deleted, the content is removed,
    // and the folder gets its old mode back.
    if (!table.save(error)) {
        setWritable(mountPoint, true);
        std::string ignored;
        clearFolder(mountPoint, ignored);
        chmod(mountPoint.c_str(), record.mountPointMode);
        return fail("attach", error);
    }
    if (!quiet)
        std::printf("%s\t\t\t%s\n", record.devEntry.c_str(), record.mountPoint.c_str());
    return 0;
}

int detach(const std::vector<std::string>& args) {
    std::string target;
    bool quiet = false;
    for (const std::string& arg : args) {
        if (arg == "-quiet")
            quiet = true;
        else if (arg == "-force")
            ; // nothing on the stand-in's volumes is ever held open
        else if (!arg.empty() && arg[0] == '-')
            return fail("detach", "unknown option " + arg);
        else if (target.empty())
            target = arg;
        else
            return usage();
    }
    if (target.empty())
        return usage();
    AttachTable table;
    std::string error;
    if (!table.load(error))
        return fail("detach", error);
    std::vector<Attachment>& entries = table.entries();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        // The target may be a device entry as recorded or a path to the mount point. "/dev/disk2"
        // matches the device, while a bare "disk2" is taken as a path in the working directory.
        if (it->devEntry != target && !samePath(it->mountPoint, absolutePath(target)))
            continue;
        // A copy, because the entry is erased below while its mode and device name are still
        // needed.
        const Attachment record = *it;
        // Removing an item needs write permission on the folder that holds it, which attach took
        // away.
        setWritable(record.mountPoint, true);
        if (!clearFolder(record.mountPoint, error)) {
            // The record file has not been changed yet, so the image still counts as attached and
            // what remains becomes read-only again.
            setWritable(record.mountPoint, false);
            return fail("detach", record.mountPoint + ": Resource busy (" + error + ")");
        }
        // setWritable only added the owner's bit, so the recorded mode is still needed: a 0775
        // folder was 0555 while attached, is 0755 now and becomes 0775 here.
        chmod(record.mountPoint.c_str(), record.mountPointMode);
        entries.erase(it);
        if (!table.save(error))
            return fail("detach", error);
        // substr(5) drops "/dev/", so "/dev/disk2" is reported as "disk2".
        if (!quiet)
            std::printf("\"%s\" ejected.\n", record.devEntry.substr(5).c_str());
        return 0;
    }
    // Reached when no entry matched, which includes an empty table.
    return fail("detach", target + ": No such file or directory");
}

int info(const std::vector<std::string>& args) {
    bool plist = false;
    for (const std::string& arg : args) {
        if (arg == "-plist")
            plist = true;
        else
            return usage();
    }
    AttachTable table;
    std::string error;
    if (!table.load(error))
        return fail("info", error);
    // The plain listing gives the device and mount point in the same form that attach prints,
    // below a line with the image path.
    if (!plist) {
        std::printf("framework       : orvex stand-in\n");
        for (const Attachment& a : table.entries()) {
            std::printf("================================================\n");
            std::printf("image-path      : %s\n", a.imagePath.c_str());
            std::printf("%s\t\t\t%s\n", a.devEntry.c_str(), a.mountPoint.c_str());
        }
        return 0;
    }
    std::printf("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n");
    std::printf("\t<key>framework</key>\n\t<string>orvex stand-in</string>\n");
    std::printf("\t<key>images</key>\n\t<array>\n");
    // With nothing attached the array is still written, only empty, so a reader finds the "images"
    // key either way.
    for (const Attachment& a : table.entries()) {
        std::printf("\t\t<dict>\n");
        // Paths may contain characters such as & and <, which would break the XML if printed as
        // they are.
        std::printf("\t\t\t<key>image-path</key>\n\t\t\t<string>%s</string>\n",
                    orvex::sys::escapeXml(a.imagePath, orvex::sys::XmlQuotes::kKeep).c_str());
        std::printf("\t\t\t<key>writeable</key>\n\t\t\t<false/>\n");
        std::printf("\t\t\t<key>system-entities</key>\n\t\t\t<array>\n\t\t\t\t<dict>\n");
        std::printf("\t\t\t\t\t<key>dev-entry</key>\n\t\t\t\t\t<string>%s</string>\n",
                    orvex::sys::escapeXml(a.devEntry, orvex::sys::XmlQuotes::kKeep).c_str());
        std::printf("\t\t\t\t\t<key>mount-point</key>\n\t\t\t\t\t<string>%s</string>\n",
                    orvex::sys::escapeXml(a.mountPoint, orvex::sys::XmlQuotes::kKeep).c_str());
        std::printf("\t\t\t\t</dict>\n\t\t\t</array>\n\t\t</dict>\n");
    }
    std::printf("\t</array>\n</dict>\n</plist>\n");
    // Output to a pipe or file is buffered, so a write error may show only at the flush; checking
    // it here keeps a cut-off list from ending with status 0.
    return std::fflush(stdout) == 0 ? 0 : fail("info", "cannot write the list");
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return usage();
    const std::string verb = argv[1];
    // The count check above has to come first: with argc of 2 this range is empty, but with less
    // it would start past its end.
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (verb == "attach")
        return attach(args);
    if (verb == "detach")
        return detach(args);
    if (verb == "info")
        return info(args);
    return usage();
}
