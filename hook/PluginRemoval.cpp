/*
 * Takes the current loaders out of the hosts and then resets the file associations.
 * runUnInstallationTasks has productList filled first, because removeFromHosts reads the host
 * folders from it; when that yields no host, it stops before touching plug-ins or associations. A
 * failed deletion is logged and the remaining hosts are still handled, so the result is 0 either
 * way.
 */
#include "CapsWrapper.h"
#include "CustomHookFunctions.h"
#include "FileAssociations.h"
#include "system/FileManager.h"

#include <vector>

namespace {

// RemovedPlugin: the current loader of one host family, relative to the host's folder.
struct RemovedPlugin {
    int firstRow;
    int lastRow;
    const char* plugin;
};

// These paths must equal the targets to which the installation copies the loaders, or an uninstall
// would leave them behind. The row ranges include both ends.
const RemovedPlugin gRemovedPlugins[] = {
    {kFirstDraftelRow, kFirstRastelleRow - 1,
     "/Plug-ins.localized/Draftel Formats.localized/OrvexVumosLoader.aip"},
    {kFirstRastelleRow, kProductCount - 1, "/Plug-ins/File Formats/OrvexRTLXFileLoader.plugin"},
};

void removeFromHosts(const CCustomHookSession& session, const RemovedPlugin& family) {
    for (int row = family.firstRow; row <= family.lastRow; ++row) {
        const ProductInfo& product = productList[row];
        if (!product.installDir)
            continue;
        const std::string path =
            std::string(product.installDir) + product.folderName + family.plugin;
        session.log("QVHK: Plugin path...");
        session.log(path);
        std::string error;
        if (!orvex::sys::removeItem(path, error)) {
            session.log("QVHK: Plugin Deletion Failed");
            session.log(error);
            // When the deletion fails, the folder is left alone and the loop goes on to the next
            // host.
            continue;
        }
        session.log("QVHK: Plugin Deletion Passed");
        // For a raster host this is its "/Plug-ins/File Formats" folder, which may hold other
        // plug-ins as well.
        const std::string folder = deletingLastPathComponent(path);
        std::vector<std::string> names;
        if (!orvex::sys::listDirectory(folder, names, error) || names.empty()) {
            // Only an empty folder goes: when the listing failed, other plug-ins may still be
            // in it, and those are not ours to delete.
            session.log("QVHK: Plugin directory is empty. Hence removing");
            orvex::sys::removeEmptyFolder(folder, error);
        }
    }
}

} // namespace

int runUnInstallationTasks(const CCustomHookSession& session) {
    session.log("QVHK: BEGIN");
    session.log("QVHK: (1) Populate INSTALLDIRS");
    if (!populateInstallDirs(session, productList, kProductCount)) {
        session.log("QVHK: All Products already UnInstalled. Exiting silently");
        session.log("QVHK: END");
        return 0;
    }
    session.log("QVHK: (2) Remove Plugins");
    removePlugins(session);
    session.log("QVHK: (3) Remove File associations");
    removeAssociations(session);
    session.log("QVHK: END");
    return 0;
}

int removePlugins(const CCustomHookSession& session) {
    session.log("QVHK: Uninstalling Plugins");
    for (const RemovedPlugin& family : gRemovedPlugins)
        removeFromHosts(session, family);
    return 0;
}
