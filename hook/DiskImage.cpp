/*
 * Drives the hdiutil tool as a child process to attach, look up and detach a disk image. The
 * caller first gets a fresh folder from createTempMountPoint and passes it to mountDMG, which on
 * failure asks getExistingMountPoint where the image sits, detaches it there through unmountDMG
 * and tries again. The lookup has the tool write a property list into a temporary file, which is
 * then parsed. No state is kept between calls, so the caller must hold on to the mount point and
 * detach it itself.
 */
#include "DiskImage.h"

#include "PropertyList.h"
#include "system/FixedFolders.h"
#include "system/Settings.h"
#include "system/Task.h"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const char kTempPrefix[] = "/tmp/ZQVHK-";
const size_t kPlaceholderCount = 32;
const char kInfoSuffix[] = ".plist";
const int kNameAttempts = 100;

// uniqueName returns the template's prefix (under ORVEX_ROOT) followed by 32 random letters and
// digits and `suffix`.
std::string uniqueName(const char* suffix) {
    orvex::sys::supplyFixedFolders();
    static const char gAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    // Both bounds are inclusive: the array holds 62 characters and the terminating null, so sizeof
    // is 63 and the highest index picked is 61, the digit 9. One more and the null could get into
    // the name.
    std::uniform_int_distribution<size_t> pick(0, sizeof gAlphabet - 2);
    std::string name = orvex::sys::rootedPath(kTempPrefix);
    for (size_t i = 0; i < kPlaceholderCount; ++i)
        name += gAlphabet[pick(device)];
    return name + suffix;
}

// makeUniqueFolder creates a fresh folder, mode 0700, that did not exist before.
bool makeUniqueFolder(std::string& path) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string candidate = uniqueName("");
        // mkdir tests for the name and creates the folder in one step. A name already taken
        // (EEXIST) costs one of the 100 attempts; another error, such as a missing parent folder,
        // would recur with a new name and ends the search at once.
        if (mkdir(candidate.c_str(), 0700) == 0) {
            path = candidate;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

// makeUniqueFile creates a fresh file, mode 0600, open for writing; -1 on failure.
int makeUniqueFile(std::string& path) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string candidate = uniqueName(kInfoSuffix);
        // O_EXCL with O_CREAT makes open fail with EEXIST when the name exists, even as a symbolic
        // link, so a file opened here is new.
        int fd =
            open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            path = candidate;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

// Passes on the status of runTask, of which the callers take 0 as success. The error text is
// dropped, and stdoutFd stays -1 unless the caller wants the tool's output in a file.
int runTool(const std::vector<std::string>& arguments, int stdoutFd = -1) {
    std::string error;
    return orvex::sys::runTask(orvex::sys::hdiutilPath(), arguments, stdoutFd, error);
}

std::vector<std::string> attachArguments(const std::string& imagePath,
                                         const std::string& mountPoint) {
    return {"attach",      imagePath,   "-noverify", "-noautoopen", "-nobrowse",
            "-noautofsck", "-readonly", "-quiet",    "-mountpoint", mountPoint};
}

// InfoFile removes the temporary info file however getExistingMountPoint ends.
struct InfoFile {
    std::string path;
    ~InfoFile() {
        if (!path.empty())
            unlink(path.c_str());
    }
};

} // namespace

bool createTempMountPoint(const CCustomHookSession& session, std::string& mountPoint) {
    session.log("QVHK: Generating tempMountPoint");
    std::string path;
    if (!makeUniqueFolder(path)) {
        session.log("QVHK: Error generating tempMountPoint");
        return false;
    }
    session.log("QVHK: tempMountPointGenerated");
    session.log(path);
    mountPoint = path;
    return true;
}

bool mountDMG(const CCustomHookSession& session, const std::string& imagePath,
              const std::string& mountPoint) {
    session.log("QVHK: Mounting dmg");
    session.log(imagePath);
    session.log("QVHK: Mount point");
    session.log(mountPoint);
    if (runTool(attachArguments(imagePath, mountPoint)) == 0) {
        session.log("QVHK: Mounted Successfully");
        return true;
    }
    session.log("QVHK: First mount attempt failed. Checking if already mounted");
    std::string existing;
    if (!getExistingMountPoint(session, imagePath, existing)) {
        session.log("QVHK: Unkwon Error while mounting.");
    } else {
        session.log("QVHK: Image already mounted at");
        session.log(existing);
        if (!unmountDMG(session, existing)) {
            session.log("QVHK: Unable to unmount existing image");
        } else {
            session.log("QVHK: Existing mountpoint removed, reattempting mount");
            // The retry uses the same arguments now that the old mount is gone; if it fails too,
            // control falls through to the common error line.
            if (runTool(attachArguments(imagePath, mountPoint)) == 0) {
                session.log("QVHK: Second mount successful");
                return true;
            }
            session.log("QVHK: Second attempt to mount failed");
        }
    }
    session.log("QVHK: Error in mount command");
    return false;
}

bool unmountDMG(const CCustomHookSession& session, const std::string& mountPoint) {
    if (runTool({"detach", mountPoint, "-quiet", "-force"}) == 0) {
        session.log("QVHK: Unmounted Successfully");
        return true;
    }
    session.log("QVHK: Error in unmount command");
    return false;
}

bool getExistingMountPoint(const CCustomHookSession& session, const std::string& imagePath,
                           std::string& mountPoint) {
    session.log("QVHK: Begin extracting existing mount-point");
    InfoFile info;
    int fd = makeUniqueFile(info.path);
    if (fd < 0) {
        info.path.clear();
        session.log("QVHK: Error creating template file for info plist");
        return false;
    }
    session.log(info.path);
    int status = runTool({"info", "-plist"}, fd);
    // Closed before the status test, so both outcomes release the descriptor; the parser gets the
    // file by its path.
    close(fd);
    if (status != 0) {
        session.log("QVHK: Error extracting hdiutil info");
        return false;
    }
    PlistValue root;
    const PlistValue* images = nullptr;
    if (readPropertyListDictionary(info.path, root))
        images = root.arrayValue("images");
    if (!images) {
        session.log("QVHK: Error getting list of mounted images");
        session.log("QVHK: Plist missing or corrupt");
        return false;
    }
    // Points into root, which must stay unchanged until the mount point has been copied out.
    const PlistValue* match = nullptr;
    for (const PlistValue& image : images->items) {
        session.log("QVHK: Processing image");
        const std::string* path = image.stringValue("image-path");
        if (path)
            session.log(*path);
        // The comparison is by characters: the same image listed under another spelling of its
        // path, for example through a symbolic link, does not match.
        if (path && *path == imagePath) {
            match = &image;
            break;
        }
        session.log("QVHK: Image-path does not match");
    }
    if (!match)
        return false;
    session.log("QVHK: Found matching Image-path");
    const PlistValue* entities = match->arrayValue("system-entities");
    if (!entities) {
        session.log("QVHK: Error getting list of system-entities. plist corrupt");
        return false;
    }
    for (const PlistValue& entity : entities->items) {
        // Entities without a mount-point string are passed over: with none, "/Volumes/A" and
        // "/Volumes/B" in turn, the result is "/Volumes/A".
        if (const std::string* point = entity.stringValue("mount-point")) {
            mountPoint = *point;
            unlink(info.path.c_str());
            // Clearing the path after this early unlink keeps the InfoFile destructor from
            // deleting the same name a second time.
            info.path.clear();
            session.log("QVHK: mount-point found");
            session.log(mountPoint);
            return true;
        }
    }
    return false;
}
