// HostileReader.h: opening an archive of unknown quality with the package library and reading
// everything in it, recording what happened instead of trusting it.
#pragma once

#include <pkglib/Package.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <vector>

namespace robust {

// Outcome is what reading one archive came to.
struct Outcome {
    bool opened = false;
    int openError = -1; // the package error of the open, -1 when it opened
    std::vector<std::string> names;
    int entryErrors = 0;             // entries whose reading threw a package exception
    int iterateError = -1;           // the package error that ended the iteration, if any
    std::int64_t delivered = 0;      // decoded bytes read, all entries together
    std::string firstContent;        // decoded bytes of the first file entry that read fully
    std::vector<std::string> faults; // broken promises (each fails the test that checks)
};

// kReadCap bounds what one stream may deliver before the reader stops asking.
const std::int64_t kReadCap = 64 << 20;

// readEntry reads `file` decoded and raw, with a seek to the end, and checks that the decoded
// stream never delivers more than the entry's recorded size.
inline void readEntry(const pkg::SPRefType<pkg::PkgFile>& file, Outcome& outcome, bool keep) {
    const std::int64_t size = file->getSize64();
    std::string kept;
    for (bool raw : {false, true}) {
        pkg::PkgStreamPtr stream = file->open(std::ios_base::in, raw);
        std::int64_t got = 0;
        char buffer[65536];
        while (got < kReadCap && stream->read(buffer, sizeof buffer).gcount() > 0) {
            if (!raw && keep)
                kept.append(buffer, static_cast<size_t>(stream->gcount()));
            got += stream->gcount();
        }
        if (!raw) {
            outcome.delivered += got;
            if (got > size)
                outcome.faults.push_back(file->getName() + ": delivered " + std::to_string(got) +
                                         " bytes, recorded " + std::to_string(size));
        }
        stream->clear();
        stream->seekg(0, std::ios_base::end);
        stream->close();
    }
    if (keep && outcome.firstContent.empty())
        outcome.firstContent = kept;
}

// attack opens the package `path` and reads every file entry. Package exceptions are expected
// and recorded; any other exception is a fault.
inline Outcome attack(const std::string& path) {
    Outcome outcome;
    try {
        pkg::PkgPackagePtr package = pkg::PkgFactory::getInstance()->openPackage(
            pkg::PkgString(path), std::ios_base::in | std::ios_base::binary, nullptr, nullptr,
            nullptr);
        outcome.opened = true;
        try {
            for (pkg::PkgEntryIterator it(*package, pkg::SPRefType<pkg::PkgDirectory>());
                 it.isValid(); ++it) {
                pkg::SPRefType<pkg::PkgEntry> entry = *it;
                outcome.names.push_back(entry->getName());
                if (entry->getEntryType() != pkg::PkgEntry_File)
                    continue;
                try {
                    readEntry(entry->toFile(), outcome, true);
                } catch (const pkg::PkgException&) {
                    ++outcome.entryErrors;
                }
            }
        } catch (const pkg::PkgException& e) {
            // Iteration reads each entry's local record, which may be broken.
            outcome.iterateError = e.getErrorCode();
        }
        package->close();
    } catch (const pkg::PkgException& e) {
        if (outcome.opened)
            outcome.faults.push_back(std::string("close threw: ") + e.what());
        outcome.openError = e.getErrorCode();
    } catch (const std::exception& e) {
        outcome.faults.push_back(std::string("not a package exception: ") + e.what());
    }
    return outcome;
}

// joined returns `list` joined with ", ".
inline std::string joined(const std::vector<std::string>& list) {
    std::string text;
    for (const std::string& item : list)
        text += (text.empty() ? "" : ", ") + item;
    return text;
}

// filesIn returns the names in the folder `dir` (none when it is missing).
inline std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

} // namespace robust
