#ifndef ORVEX_VUMO_ZIPPACKAGE_H
#define ORVEX_VUMO_ZIPPACKAGE_H

#include <pkglib/Package.h>

#include <boost/filesystem/path.hpp>
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

// ExtractionError reports an entry that could not be written to disk intact: the target could
// not be written, the entry's data could not be read, or its CRC-32 differs from its record.
class ExtractionError : public std::runtime_error {
public:
    // ExtractionError carries a message naming the entry or the target file.
    explicit ExtractionError(const std::string& what);
};

// ZipPackage is the plug-in's small read-only view of a Vumo package: it opens the package file
// through the package library and writes entries below a folder on disk with the library's
// extraction engine. Entry names never leave that folder: a name with a ".." segment is not
// written. Everything runs on the caller's (the host's) thread: the plug-in's heap is the host's,
// so no host call may come from another thread.
class ZipPackage {
public:
    // ZipPackage opens the package at path for reading. Every failure of the opening is
    // absorbed: IsValid() is then false and the extraction functions write nothing. It never
    // throws.
    explicit ZipPackage(const std::string& path);

    // ~ZipPackage closes the package, ignoring any failure of that.
    ~ZipPackage();

    ZipPackage(const ZipPackage&) = delete;
    ZipPackage& operator=(const ZipPackage&) = delete;

    // IsValid is true when the package opened and no extracted file has failed its CRC check.
    bool IsValid() const { return fIsValid; }

    // Failure says why the package did not open or why the last extraction failed (a limit
    // reached, the entry that is damaged, the disk that is full), for the user; "" when
    // nothing failed.
    const std::string& Failure() const { return fFailure; }

    // HasFile is true when the package has a file entry named entryName. It never throws.
    bool HasFile(const std::string& entryName) const;

    // ExtractToDirectory writes every entry of the package below dir (made when missing), in
    // central-directory order, within the engine's limits for documents. It returns true when
    // all were written; false as soon as anything fails, including a file whose CRC-32 differs
    // from its record (IsValid() is then false too). The file being written when the failure
    // came is removed; the others stay for the caller to remove. It never throws; with no
    // package it returns false and writes nothing.
    bool ExtractToDirectory(const boost::filesystem::path& dir);

    // ProgressFunction is told the number of entries dealt with so far (written, or skipped for
    // a ".." segment), after each entry.
    typedef std::function<void(std::size_t done)> ProgressFunction;

    // ExtractToDirectory(dir, progress) is ExtractToDirectory(dir) that calls progress (when it
    // is set) after each entry; an exception from progress ends the extraction with false.
    bool ExtractToDirectory(const boost::filesystem::path& dir, const ProgressFunction& progress);

    // ExtractFileToLocation writes the one entry entryName below dir. It returns false when the
    // package has no such file, or when looking it up or writing it fails (a CRC mismatch
    // included); the partly written file is then removed. It never throws.
    bool ExtractFileToLocation(const std::string& entryName, boost::filesystem::path& dir);

    // ExtractFileToLocation(entryName, dir, limits) is ExtractFileToLocation within `limits`
    // instead of the limits for documents (a descriptor, say, that must stay small): an entry
    // that would exceed them is not written and the result is false.
    bool ExtractFileToLocation(const std::string& entryName, boost::filesystem::path& dir,
                               const pkg::PkgExtractLimits& limits);

    // CreateDiskEntry writes a file entry with CreateFileFromZipEntry and any other entry with
    // CreateDirFromZipEntry; an empty handle does nothing. It throws what those throw.
    void CreateDiskEntry(pkg::SPRefType<pkg::PkgEntry> entry, const boost::filesystem::path& dir);

    // CreateDirFromZipEntry makes the folder dir / the entry's name with all missing parents; a
    // name with a ".." segment makes nothing. It throws ExtractionError.
    void CreateDirFromZipEntry(pkg::SPRefType<pkg::PkgDirectory> directory,
                               const boost::filesystem::path& dir);

    // CreateFileFromZipEntry writes the file dir / the entry's name with its CRC-32 checked, in
    // bounded memory. A name with a ".." segment writes nothing. A failed write, damaged data
    // or a CRC mismatch removes the file and throws ExtractionError; a CRC mismatch also clears
    // IsValid().
    void CreateFileFromZipEntry(pkg::SPRefType<pkg::PkgFile> file,
                                const boost::filesystem::path& dir);

private:
    // Extract runs the engine with the plug-in's options and the given selection; it throws
    // ExtractionError, clearing fIsValid on a CRC mismatch.
    void Extract(const boost::filesystem::path& dir, const std::vector<std::string>& names,
                 bool filesOnly, const ProgressFunction& progress,
                 const pkg::PkgExtractLimits& limits = pkg::PkgExtractLimits::forDocuments());

    std::string fPackagePath;
    pkg::PkgPackagePtr fPackageHandle;
    bool fIsValid;
    std::string fFailure;
};

#endif
