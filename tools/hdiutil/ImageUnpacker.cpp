/*
 * Opens a disk image with the package library, has it extract into the folder, and turns
 * exceptions into false with a message that starts with the image path.
 */
#include "ImageUnpacker.h"

#include <pkglib/Package.h>
#include <pkglib/PkgExtractor.h>

#include <thread>

bool unpackImage(const std::string& image, const std::string& folder, std::string& error) {
    try {
        pkg::PkgPackagePtr package = pkg::PkgFactory::getInstance()->openPackage(
            image, std::ios::in | std::ios::binary, nullptr, nullptr, nullptr);
        pkg::PkgExtractOptions options;
        // A top-level "mimetype" entry is package metadata, not volume content.
        options.fSkipNames = {"/", "mimetype"};
        options.fNameRule = pkg::PkgName_Refuse;
        options.fThreads = std::thread::hardware_concurrency();
        options.fRemoveAllOnFailure = true;
        // The inner try closes the package and names the entry at fault. Failures to open the
        // image, and other standard exceptions, go to the outer handler, which has no entry to
        // name.
        try {
            pkg::extractPackage(*package, folder, options);
        } catch (const pkg::PkgExtractException& e) {
            package->close();
            if (e.getProblem() == pkg::PkgExtract_UnsafeName)
                error = image + ": entry \"" + e.getEntry() + "\" lies outside the volume";
            else if (e.getEntry().empty())
                error = image + ": " + e.what();
            else
                error = image + ": " + e.getEntry() + ": " + e.what();
            return false;
        }
        package->close();
        return true;
    } catch (const std::exception& e) {
        error = image + ": " + e.what();
        return false;
    }
}
