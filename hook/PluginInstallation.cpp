/*
 * Puts the plug-in loaders into the installed hosts and then sets the file associations.
 * runInstallationTasks first has productList filled with the hosts' folders, on which the copying
 * depends; then it deletes the older service folders, and installPlugins attaches the image found
 * beside the installation media, copies the loaders and detaches the image. Failures are logged
 * and the result stays 0. The path helpers work on the text alone, without looking at the disk.
 */
#include "CapsWrapper.h"
#include "CustomHookFunctions.h"
#include "DiskImage.h"
#include "FileAssociations.h"
#include "system/FileManager.h"
#include "system/Settings.h"

namespace {

// Folders of the older registration service, deleted in this order.
const char* const gServiceManagerFolders[] = {
    "/Library/Application Support/Orvex/KX5ServiceManager/extensions/OrvexRTLXPlugin_mac",
    "/Library/Application Support/Orvex/KX5.5ServiceManager/extensions/OrvexRTLXPlugin_mac",
    "/Library/Application Support/Orvex/KX5ServiceManager/extensions/OrvexVumosPlugin_mac",
    "/Library/Application Support/Orvex/KX5.5ServiceManager/extensions/OrvexVumosPlugin_mac",
};

const char kMediaPathProperty[] = "mediaPath";
const char kImageName[] = "Plugins.qdmg";

// PluginFamily: where one host family's loader is in the image and goes in the host.
struct PluginFamily {
    int firstRow;
    int lastRow;
    const char* imageItem;
    const char* target;
    const char* oldTarget;
};

// The row ranges include both ends and join without overlap: the first stops at kFirstRastelleRow
// - 1 and the second starts at kFirstRastelleRow. In the second family the loader is renamed on
// the way: OrvexRTLXLoader.plugin in the image becomes OrvexRTLXFileLoader.plugin in the host,
// where the image's name is that of the old copy.
const PluginFamily gFamilies[] = {
    {kFirstDraftelRow, kFirstRastelleRow - 1, "/OrvexVumosLoader.aip",
     "/Plug-ins.localized/Draftel Formats.localized/OrvexVumosLoader.aip",
     "/Plug-ins.localized/Draftel Formats.localized/LoaderVumoFileFormat.aip"},
    {kFirstRastelleRow, kProductCount - 1, "/OrvexRTLXLoader.plugin",
     "/Plug-ins/File Formats/OrvexRTLXFileLoader.plugin",
     "/Plug-ins/File Formats/OrvexRTLXLoader.plugin"},
};

void copyIntoHosts(const CCustomHookSession& session, const PluginFamily& family,
                   const std::string& mountPoint) {
    for (int row = family.firstRow; row <= family.lastRow; ++row) {
        const ProductInfo& product = productList[row];
        // A null installDir means there is no host to serve in this row. The test must come before
        // the line below, as a std::string cannot be built from null.
        if (!product.installDir)
            continue;
        const std::string hostFolder = std::string(product.installDir) + product.folderName;
        const std::string source = mountPoint + family.imageItem;
        session.log("QVHK: Source...");
        session.log(source);
        const std::string oldTarget = hostFolder + family.oldTarget;
        session.log("QVHK: OLD Target...");
        session.log(oldTarget);
        std::string ignored;
        // The copy under the old name is removed first, so that the host folder does not end up
        // with both. The outcome is ignored and the new copy is made regardless.
        orvex::sys::removeItem(oldTarget, ignored);
        const std::string target = hostFolder + family.target;
        session.log("QVHK: Target...");
        session.log(target);
        orvex::sys::createDirectoryChain(deletingLastPathComponent(target), ignored);
        std::string error;
        if (!orvex::sys::copyItem(source, target, error)) {
            session.log("QVHK: File copy Failed");
            session.log(error);
        } else {
            session.log("QVHK: File copy Passed");
        }
    }
}

} // namespace

// Trailing slashes are dropped first, so "/a/b/" gives "/a"; "/a" and "/" give "/", and "a" gives
// an empty string. The second loop handles doubled slashes before the last component: "/a//b" is
// cut to "/a/" and then to "/a".
std::string deletingLastPathComponent(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    const std::string::size_type slash = p.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    if (slash == 0)
        return "/";
    p.resize(slash);
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return p;
}

// Trailing slashes of the folder shrink to one: "/a//" and "b" give "/a/b", and "/" and "b" give
// "/b". An empty folder gives the component alone, without a leading slash.
std::string appendingPathComponent(const std::string& folder, const std::string& component) {
    if (folder.empty())
        return component;
    std::string joined = folder;
    while (joined.size() > 1 && joined.back() == '/')
        joined.pop_back();
    if (joined != "/")
        joined += '/';
    return joined + component;
}

int runInstallationTasks(const CCustomHookSession& session) {
    session.log("QVHK: BEGIN");
    session.log("QVHK: (1) Populate INSTALLDIRS");
    // False ends the work here, so neither the older service folders nor the associations are
    // touched.
    if (!populateInstallDirs(session, productList, kProductCount)) {
        session.log("QVHK: No Products installed. Exiting silently");
        session.log("QVHK: END");
        return 0;
    }
    session.log("QVHK: (2) Install Plugins");
    removeOLDPlugins(session);
    installPlugins(session);
    session.log("QVHK: (3) Set File associations");
    setAssociations(session);
    session.log("QVHK: END");
    return 0;
}

int removeOLDPlugins(const CCustomHookSession& session) {
    session.log("QVHK: Uninstalling Plugins from Service Manager");
    for (const char* folder : gServiceManagerFolders) {
        const std::string path = orvex::sys::rootedPath(folder);
        session.log("QVHK: Removing... " + path);
        std::string ignored;
        orvex::sys::removeItem(path, ignored);
    }
    session.log("QVHK: Finished removing plugins from ServiceManager");
    return 0;
}

int installPlugins(const CCustomHookSession& session) {
    session.log("QVHK: Installing Plugins");
    session.log("QVHK: Getting current media path");
    const char* mediaPath = nullptr;
    // The lookup may fail, yield null or yield an empty string; all three end here, before a
    // temporary folder exists that would have to be removed.
    if (!session.GetPropetyValue(kMediaPathProperty, &mediaPath) || !mediaPath || !*mediaPath) {
        session.log("QVHK: Error getting current media path");
        return 0;
    }
    session.log(mediaPath);
    session.log("QVHK: Removing filename from mediapath");
    // The last component is cut off and the image is sought beside it: "/Volumes/M/setup" gives
    // "/Volumes/M" and later "/Volumes/M/Plugins.qdmg".
    const std::string mediaFolder = deletingLastPathComponent(mediaPath);
    session.log(mediaFolder);

    std::string mountPoint;
    if (!createTempMountPoint(session, mountPoint)) {
        session.log("QVHK: Error in creating mount point");
        return 0;
    }
    const std::string imagePath = appendingPathComponent(mediaFolder, kImageName);
    const bool mounted = mountDMG(session, imagePath, mountPoint);
    if (!mounted) {
        session.log("QVHK: Mount failed. Removing temp mount point");
    } else {
        session.log("QVHK: Mount Successful");
        session.log("QVHK: Plugins.qdmg mounted beginning actual installation");
        for (const PluginFamily& family : gFamilies)
            copyIntoHosts(session, family, mountPoint);
        // Detaching has to come before the folder's removal below, because a folder in use as a
        // mount point cannot be removed.
        if (unmountDMG(session, mountPoint))
            session.log("QVHK: Unmount Successful");
        else
            session.log(
                "QVHK: Unmount failed, system reboot will automatically perform an unmount");
    }
    // Only the empty folder is removed: should the image still be attached there, its files
    // are left alone and the folder stays.
    std::string error;
    if (orvex::sys::removeEmptyFolder(mountPoint, error))
        session.log("QVHK: tempMountPoint removed");
    else
        session.log("QVHK: Error in removing tempMountPoint");
    return 0;
}
