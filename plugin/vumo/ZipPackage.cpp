#include "ZipPackage.h"

#include <pkglib/PkgExtractor.h>

#include <boost/filesystem/operations.hpp>

namespace fs = boost::filesystem;

ExtractionError::ExtractionError(const std::string& what) : std::runtime_error(what) {}

ZipPackage::ZipPackage(const std::string& path) : fPackagePath(path), fIsValid(false) {
    try {
        fPackageHandle = pkg::PkgFactory::getInstance()->openPackage(
            fPackagePath, std::ios_base::in | std::ios_base::binary, nullptr, nullptr, nullptr);
        fIsValid = static_cast<bool>(fPackageHandle);
    } catch (...) {
        fFailure = "the file cannot be read as a package";
        try {
            throw;
        } catch (const std::exception& e) {
            fFailure += std::string(": ") + e.what();
        } catch (...) {
        }
        if (fPackageHandle) {
            try {
                fPackageHandle->close();
            } catch (...) {
            }
        }
        fPackageHandle.reset();
        fIsValid = false;
    }
}

ZipPackage::~ZipPackage() {
    if (fPackageHandle) {
        // An exception leaving a destructor would end the program through std::terminate, so a
        // failing close is swallowed.
        try {
            fPackageHandle->close();
        } catch (...) {
        }
    }
}

// Dereferences fPackageHandle unchecked, so the package must be open; the bool functions test the
// handle first.
void ZipPackage::Extract(const fs::path& dir, const std::vector<std::string>& names, bool filesOnly,
                         const ProgressFunction& progress, const pkg::PkgExtractLimits& limits) {
    pkg::PkgExtractOptions options;
    options.fNames = names;
    options.fFilesOnly = filesOnly;
    options.fNameRule = pkg::PkgName_Skip;
    options.fLimits = limits;
    options.fThreads = 1; // the host's thread only
    std::uint64_t told = 0;
    if (progress) {
        options.fProgress = [&progress, &told](const pkg::PkgExtractProgress& p) {
            // Passes on only a changed count: reports of 0, 1, 1, 2 call progress with 1 and then
            // 2.
            if (p.fEntriesDone != told)
                progress(static_cast<std::size_t>(told = p.fEntriesDone));
        };
    }
    fs::create_directories(dir);
    try {
        pkg::extractPackage(*fPackageHandle, dir.string(), options);
    } catch (const pkg::PkgExtractException& e) {
        // Only a CRC mismatch clears the flag, and nothing sets it again. The handle stays open,
        // so later extractions still run.
        if (e.getProblem() == pkg::PkgExtract_CRCMismatch)
            fIsValid = false;
        throw ExtractionError(e.getEntry().empty() ? e.what() : e.getEntry() + ": " + e.what());
    }
}

bool ZipPackage::HasFile(const std::string& entryName) const {
    if (!fPackageHandle)
        return false;
    try {
        return fPackageHandle->entryExists(entryName) == pkg::PkgEntry_File;
    } catch (...) {
        return false;
    }
}

bool ZipPackage::ExtractToDirectory(const fs::path& dir) {
    return ExtractToDirectory(dir, ProgressFunction());
}

bool ZipPackage::ExtractToDirectory(const fs::path& dir, const ProgressFunction& progress) {
    if (!fPackageHandle)
        return false;
    try {
        fFailure.clear();
        Extract(dir, std::vector<std::string>(), false, progress);
        return true;
    } catch (const std::exception& e) {
        fFailure = e.what();
        return false;
    } catch (...) {
        fFailure = "the extraction failed";
        return false;
    }
}

bool ZipPackage::ExtractFileToLocation(const std::string& entryName, fs::path& dir) {
    return ExtractFileToLocation(entryName, dir, pkg::PkgExtractLimits::forDocuments());
}

bool ZipPackage::ExtractFileToLocation(const std::string& entryName, fs::path& dir,
                                       const pkg::PkgExtractLimits& limits) {
    if (!fPackageHandle)
        return false;
    try {
        if (fPackageHandle->entryExists(entryName) == pkg::PkgEntry_None)
            return false;
        // The selection below uses the name the found entry reports, not the caller's string.
        const pkg::SPRefType<pkg::PkgFile> file = fPackageHandle->getFile(entryName, true);
        Extract(dir, {file->getName()}, true, ProgressFunction(), limits);
        return true;
    } catch (...) {
        return false;
    }
}

void ZipPackage::CreateDiskEntry(pkg::SPRefType<pkg::PkgEntry> entry, const fs::path& dir) {
    if (!entry)
        return;
    if (entry->getEntryType() == pkg::PkgEntry_File)
        CreateFileFromZipEntry(entry->toFile(), dir);
    else
        CreateDirFromZipEntry(entry->toDirectory(), dir);
}

void ZipPackage::CreateDirFromZipEntry(pkg::SPRefType<pkg::PkgDirectory> directory,
                                       const fs::path& dir) {
    // Only the name reaches the engine, so the entry is looked up in this object's own package.
    Extract(dir, {directory->getName()}, false, ProgressFunction());
}

void ZipPackage::CreateFileFromZipEntry(pkg::SPRefType<pkg::PkgFile> file, const fs::path& dir) {
    Extract(dir, {file->getName()}, true, ProgressFunction());
}
