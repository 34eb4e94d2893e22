// hdiutil: the stand-in disk-image tool. An image is a ZIP package; attaching lays its content
// out read-only at the mount point and records it, detaching removes that content again, and
// "info" lists what is attached (as an XML property list with "-plist"). Exit status 0 on
// success and 1 on any failure, with the message on standard error.
#include "AttachTable.h"
#include "ImageUnpacker.h"
#include "support/TrustedPath.h"
#include "support/XmlEscape.h"
#include "system/FileManager.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifndef ORVEX_VERSION
// Used only when the build defines no ORVEX_VERSION itself; --version prints it.
#define ORVEX_VERSION "1.0.0"
#endif

namespace {

const char kTool[] = "hdiutil";

// Returns 1 so that a verb can end with "return fail(...)" and main hands that value on as the
// exit status.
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

// The result is recorded and read by later runs, which may start in another folder, so a relative
// path would lose its meaning. The join is purely textual: in /tmp, "a/../b.img" becomes
// "/tmp/a/../b.img", and samePath resolves such forms when it compares. If the working folder
// cannot be determined, the path comes back as given.
std::string absolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/')
        return path;
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd))
        return path;
    return std::string(cwd) + "/" + path;
}

// Equal text matches even when the path no longer exists. Otherwise both paths must resolve, with
// links and ".." followed, so a path that cannot be resolved equals nothing but its own spelling.
bool samePath(const std::string& a, const std::string& b) {
    if (a == b)
        return true;
    char ra[PATH_MAX], rb[PATH_MAX];
    return realpath(a.c_str(), ra) && realpath(b.c_str(), rb) && std::strcmp(ra, rb) == 0;
}

// attach puts both paths through this before it opens or writes anything, so a refusal leaves
// nothing to undo.
bool recordable(const std::string& text) {
    return text.find_first_of("\t\n\r") == std::string::npos;
}

// openMountPoint opens the folder `path` once, through the walk that follows a link only where
// nobody else can have planted it; everything done at the mount point afterwards goes through
// that descriptor, never through the name, which another user may be able to change. False
// when it is no folder that can be opened so.
bool openMountPoint(const std::string& path, orvex::sys::UniqueFd& folder, struct stat& st) {
    // The descriptor now belongs to the caller's UniqueFd. The fstat is made on it, so st
    // describes the very folder that was opened, and attach can take the original mode from st.
    folder.reset(orvex::sys::openFolder(path));
    return folder.get() >= 0 && fstat(folder.get(), &st) == 0 && S_ISDIR(st.st_mode);
}

// setVolumeWritable adds (true) or takes away (false) write permission on the mount point and
// everything on the volume; the mount point is opened up before and closed after its contents.
void setVolumeWritable(int mountPoint, const std::string& path, bool writable) {
    struct stat st;
    if (fstat(mountPoint, &st) != 0)
        return;
    // Only the owner's write bit is added, so 0555 becomes 0755. The mask 07777 drops the
    // file-type bits and keeps the permission and special bits.
    if (writable)
        (void)fchmod(mountPoint, (st.st_mode & 07777) | S_IWUSR);
    orvex::sys::setTreeWritableAt(mountPoint, path, writable);
    // Write permission goes for owner, group and others alike: 0775 becomes 0555.
    if (!writable)
        (void)fchmod(mountPoint, st.st_mode & 07777 & ~mode_t(0222));
}

// The checks all come before unpacking, and the record is saved last, so each later failure has to
// empty the mount point again. The mount point must already exist; it is not created here.
int attach(const std::vector<std::string>& args) {
    std::string image, mountPoint;
    bool quiet = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // As the last argument, without a value, -mountpoint fails this test and ends up as an
        // unknown option. When it is given twice, the later path wins.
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
    if (!recordable(image) || !recordable(mountPoint))
        return fail("attach", "paths with tabs or line breaks are not supported");
    std::string error;
    // A file that is no package is refused here, before the table is loaded or the mount point is
    // touched.
    pkg::PkgPackagePtr package = openImage(image, error);
    if (!package)
        return fail("attach", error);

    AttachTable table;
    if (!table.load(error))
        return fail("attach", error);
    // The emptiness check below cannot replace this one: an image whose only entry is "mimetype"
    // leaves its mount point empty although it is attached.
    for (const Attachment& a : table.entries()) {
        if (samePath(a.imagePath, image))
            return fail("attach", image + ": Resource busy (attached at " + a.mountPoint + ")");
        if (samePath(a.mountPoint, mountPoint))
            return fail("attach", mountPoint + ": Resource busy");
    }
    orvex::sys::UniqueFd folder;
    struct stat st;
    std::vector<std::string> names;
    if (!openMountPoint(mountPoint, folder, st))
        return fail("attach", mountPoint + ": " + std::strerror(errno));
    // Only an empty folder is accepted, because a failed attach and a later detach both clear
    // everything in it and would delete files that were there before.
    if (!orvex::sys::listDirectoryAt(folder.get(), mountPoint, names, error) || !names.empty())
        return fail("attach", mountPoint + ": Resource busy");

    // The cleanup has its own error string, so the message still tells why unpacking failed.
    if (!unpackImage(*package, image, folder.get(), error)) {
        std::string ignored;
        orvex::sys::clearFolderAt(folder.get(), mountPoint, ignored);
        return fail("attach", "image not recognized: " + error);
    }
    Attachment record;
    record.devEntry = table.nextDevEntry();
    record.imagePath = image;
    record.mountPoint = mountPoint;
    // st was filled before the volume was made read-only, so this is the mode detach has to
    // restore, such as 0755 while the attached folder shows 0555.
    record.mountPointMode = st.st_mode & 07777;
    // This has to follow unpacking, which writes into the folder, and it precedes the save, so a
    // recorded volume is already read-only.
    setVolumeWritable(folder.get(), mountPoint, false);
    table.entries().push_back(record);
    // The undo order matters: entries can be removed only from writable folders, and the mode
    // comes last because making the folder writable does not bring it back. A 0775 folder went to
    // 0555, then to 0755, and needs the final fchmod to be 0775 again.
    if (!table.save(error)) {
        setVolumeWritable(folder.get(), mountPoint, true);
        std::string ignored;
        orvex::sys::clearFolderAt(folder.get(), mountPoint, ignored);
        (void)fchmod(folder.get(), record.mountPointMode);
        return fail("attach", error);
    }
    if (!quiet)
        std::printf("%s\t\t\t%s\n", record.devEntry.c_str(), record.mountPoint.c_str());
    return 0;
}

// The entry leaves the table only after the content is gone, so a volume that could not be opened
// or cleared stays listed and can be detached again.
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
    // This must be a reference: erasing from a copy would leave the entry in the table that save
    // writes.
    std::vector<Attachment>& entries = table.entries();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        // A device has to be spelled in full, as in "/dev/disk2"; a bare "disk2" is taken as a
        // path below the working folder. Mount points also match through links.
        if (it->devEntry != target && !samePath(it->mountPoint, absolutePath(target)))
            continue;
        // A copy, because erase below invalidates the iterator while the mode and the messages
        // still need the values.
        const Attachment record = *it;
        orvex::sys::UniqueFd folder;
        struct stat st;
        if (!openMountPoint(record.mountPoint, folder, st))
            return fail("detach", record.mountPoint + ": " + std::strerror(errno));
        setVolumeWritable(folder.get(), record.mountPoint, true);
        if (!orvex::sys::clearFolderAt(folder.get(), record.mountPoint, error)) {
            // Whatever could not be removed becomes read-only again, as befits a volume that is
            // still attached.
            setVolumeWritable(folder.get(), record.mountPoint, false);
            return fail("detach", record.mountPoint + ": Resource busy (" + error + ")");
        }
        (void)fchmod(folder.get(), record.mountPointMode);
        // The loop must not go on after this, since the iterator is no longer valid; both paths
        // below return.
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
    // Loading comes before any output, so a damaged record file gives an error and not half a
    // list.
    AttachTable table;
    std::string error;
    if (!table.load(error))
        return fail("info", error);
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
    // With nothing attached the array is still written, just empty. Paths are escaped because an
    // ampersand or angle bracket in a file name would break the XML.
    for (const Attachment& a : table.entries()) {
        std::printf("\t\t<dict>\n");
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
    // printf only fills a buffer, so a full disk or closed output may not show until the flush.
    // Checking it keeps a cut-off list from passing as success.
    return std::fflush(stdout) == 0 ? 0 : fail("info", "cannot write the list");
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return usage();
    const std::string verb = argv[1];
    // The argc test above makes this range valid; with a verb alone it is empty.
    const std::vector<std::string> args(argv + 2, argv + argc);
    // With further arguments, --version matches no verb and ends in the usage text.
    if (verb == "--version" && args.empty()) {
        // Not an argument of the tool it stands in for, which no caller of it passes.
        std::printf("%s %s\n", kTool, ORVEX_VERSION);
        return 0;
    }
    if (verb == "attach")
        return attach(args);
    if (verb == "detach")
        return detach(args);
    if (verb == "info")
        return info(args);
    return usage();
}
