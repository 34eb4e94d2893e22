#include "ImageUnpacker.h"

#include "support/TrustedPath.h"

#include <pkglib/PkgExtractor.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {

// WorkingFolder makes an open folder the working folder while it lives and then returns to the
// one before. The extraction engine takes its destination by name; "." then names exactly the
// folder that was opened, whatever happens to the path that led there.
class WorkingFolder {
public:
    explicit WorkingFolder(int folder)
        : fPrevious(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
          fEntered(fPrevious.get() >= 0 && fchdir(folder) == 0) {}
    ~WorkingFolder() {
        if (fEntered)
            (void)fchdir(fPrevious.get());
    }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

    bool entered() const { return fEntered; }

private:
    orvex::sys::UniqueFd fPrevious;
    bool fEntered;
};

} // namespace

pkg::PkgPackagePtr openImage(const std::string& image, std::string& error) {
    try {
        return pkg::PkgFactory::getInstance()->openPackage(image, std::ios::in | std::ios::binary,
                                                           nullptr, nullptr, nullptr);
    } catch (const std::exception& e) {
        error = image + ": " + e.what();
        return pkg::PkgPackagePtr();
    }
}

bool unpackImage(pkg::PkgPackage& package, const std::string& image, int folder,
                 std::string& error) {
    try {
        WorkingFolder inside(folder);
        if (!inside.entered()) {
            error = image + ": cannot enter the mount point: " + std::strerror(errno);
            return false;
        }
        pkg::PkgExtractOptions options;
        // A top-level "mimetype" entry is package metadata, not volume content.
        options.fSkipNames = {"/", "mimetype"};
        options.fNameRule = pkg::PkgName_Refuse;
        options.fThreads = std::thread::hardware_concurrency();
        options.fRemoveAllOnFailure = true;
        try {
            pkg::extractPackage(package, ".", options);
        } catch (const pkg::PkgExtractException& e) {
            package.close();
            if (e.getProblem() == pkg::PkgExtract_UnsafeName)
                error = image + ": entry \"" + e.getEntry() + "\" lies outside the volume";
            else if (e.getEntry().empty())
                error = image + ": " + e.what();
            else
                error = image + ": " + e.getEntry() + ": " + e.what();
            return false;
        }
        package.close();
        return true;
    } catch (const std::exception& e) {
        error = image + ": " + e.what();
        return false;
    }
}
