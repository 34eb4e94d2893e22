#include "ZipPackage.h"

#include <boost/crc.hpp>
#include <boost/filesystem/operations.hpp>
#include <fstream>
#include <vector>

namespace fs = boost::filesystem;

namespace {

// kCopyBlock is the size of the one block through which an entry travels to disk. It lives on
// the stack: the plug-in's heap is the host's, which answers a failed request with null.
const std::size_t kCopyBlock = 32 * 1024;

// TargetBelow appends the entry name to dir one segment at a time. It returns false, and
// leaves target alone, for a name with a ".." segment, so nothing is written outside dir;
// empty and "." segments vanish.
bool TargetBelow(const fs::path& dir, const std::string& name, fs::path& target) {
    fs::path result = dir;
    std::string::size_type start = 0;
    while (start <= name.size()) {
        std::string::size_type end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        const std::string segment = name.substr(start, end - start);
        if (segment == "..")
            return false;
        if (!segment.empty() && segment != ".")
            result /= segment;
        start = end + 1;
    }
    target = result;
    return true;
}

} // namespace

ExtractionError::ExtractionError(const std::string& what) : std::runtime_error(what) {}

ZipPackage::ZipPackage(const std::string& path) : fPackagePath(path), fIsValid(false) {
    try {
        fPackageHandle = pkg::PkgFactory::getInstance()->openPackage(
            fPackagePath, std::ios_base::in | std::ios_base::binary, nullptr, nullptr, nullptr);
        fIsValid = static_cast<bool>(fPackageHandle);
    } catch (...) {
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
        try {
            fPackageHandle->close();
        } catch (...) {
        }
    }
}

bool ZipPackage::ExtractToDirectory(const fs::path& dir) {
    return ExtractToDirectory(dir, ProgressFunction());
}

bool ZipPackage::ExtractToDirectory(const fs::path& dir, const ProgressFunction& progress) {
    if (!fPackageHandle)
        return false;
    try {
        std::size_t written = 0;
        for (pkg::PkgEntryIterator it(*fPackageHandle, pkg::SPRefType<pkg::PkgDirectory>());
             it.isValid(); ++it) {
            CreateDiskEntry(*it, dir);
            if (progress)
                progress(++written);
        }
        return true;
    } catch (...) {
        return false;
    }
}

bool ZipPackage::ExtractFileToLocation(const std::string& entryName, fs::path& dir) {
    if (!fPackageHandle)
        return false;
    try {
        if (fPackageHandle->entryExists(entryName) == pkg::PkgEntry_None)
            return false;
        CreateFileFromZipEntry(fPackageHandle->getFile(entryName, true), dir);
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
    fs::path target;
    if (!TargetBelow(dir, directory->getName(), target))
        return;
    fs::create_directories(target);
}

void ZipPackage::CreateFileFromZipEntry(pkg::SPRefType<pkg::PkgFile> file, const fs::path& dir) {
    const std::string name = file->getName();
    fs::path target;
    if (!TargetBelow(dir, name, target) || target == dir)
        return;
    if (!fs::exists(target.parent_path()))
        fs::create_directories(target.parent_path());

    pkg::PkgStreamPtr in = file->open(std::ios_base::in | std::ios_base::binary, false);
    std::ofstream out(target.string(),
                      std::ios_base::out | std::ios_base::binary | std::ios_base::trunc);
    const bool created = static_cast<bool>(out);
    std::string failure;
    boost::crc_32_type crc;
    if (!created) {
        failure = "cannot create " + target.string();
    } else {
        char block[kCopyBlock];
        while (failure.empty()) {
            in->read(block, sizeof block);
            const std::streamsize got = in->gcount();
            if (got > 0) {
                crc.process_bytes(block, static_cast<std::size_t>(got));
                if (!out.write(block, got))
                    failure = "cannot write " + target.string();
            }
            if (in->bad())
                failure = "cannot read entry " + name;
            else if (got < static_cast<std::streamsize>(sizeof block))
                break;
        }
        if (failure.empty() && !out.flush())
            failure = "cannot write " + target.string();
        out.close();
        if (failure.empty() && out.fail())
            failure = "cannot write " + target.string();
    }
    try {
        in->close();
    } catch (const std::exception& error) {
        if (failure.empty())
            failure = "cannot read entry " + name + ": " + error.what();
    }
    if (failure.empty() && crc.checksum() != file->getCRC32()) {
        fIsValid = false;
        failure = "CRC-32 mismatch in entry " + name;
    }
    if (!failure.empty()) {
        if (created) {
            boost::system::error_code ignored;
            fs::remove(target, ignored);
        }
        throw ExtractionError(failure);
    }
}
