// EntryModelListing.h: what `pkgtool list`, `list -v` and `info` printed when they walked the
// package through its entry objects, rebuilt with the library's public entry interfaces. The
// listing now reads the central records directly; it must print the same bytes.
#pragma once

#include <pkglib/Package.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace interop {

namespace entrymodel {

// Decodes two hex digits at a time and returns what it has at the first pair that does not parse,
// so bad input gives a shorter result and no error; callers detect it by checking the length. A
// lone last digit is dropped: "4a4" yields the single byte 0x4A.
inline std::string hexBytes(const std::string& text) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        char pair[3] = {text[i], text[i + 1], '\0'};
        char* end = nullptr;
        const long value = std::strtol(pair, &end, 16);
        // strtol leaves end just past what it consumed, so any other position means the pair was
        // not read whole.
        if (end != pair + 2)
            break;
        bytes += static_cast<char>(value);
    }
    return bytes;
}

// Succeeds only when the property decodes to exactly two bytes; an empty or malformed one returns
// false and leaves value untouched.
inline bool dosField(const std::string& property, unsigned& value) {
    const std::string bytes = hexBytes(property);
    if (bytes.size() != 2)
        return false;
    // The low byte comes first: "c158" gives 0x58C1. Without the unsigned char casts, bytes from
    // 0x80 up could sign-extend and spoil the result.
    value = static_cast<unsigned char>(bytes[0]) | (static_cast<unsigned char>(bytes[1]) << 8);
    return true;
}

// Falls back to dashes of the same 16-character width as a real date, which keeps the columns
// aligned for directories (null file) and for entries lacking either field.
inline std::string dateTime(pkg::PkgFile* file) {
    unsigned date = 0, time = 0;
    if (file == nullptr || !dosField(file->getProperty(pkg::kPropDOSDate), date) ||
        !dosField(file->getProperty(pkg::kPropDOSTime), time))
        return "---------- -----";
    char text[32];
    // Date 0x58C1 unpacks to 44, 6 and 1, hence 2024-06-01; time 0x644F gives 12:34. The low five
    // bits of the time hold the seconds and are not shown.
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u", 1980 + (date >> 9),
                  (date >> 5) & 0x0F, date & 0x1F, time >> 11, (time >> 5) & 0x3F);
    return text;
}

inline int percent(std::uint64_t size, std::uint64_t compressed) {
    if (size == 0)
        return 0;
    // Converting before subtracting matters: the unsigned difference would wrap when the
    // compressed size is larger. Sizes 200 and 203 give -1.5, which lround takes away from zero to
    // -2.
    const double saved = 100.0 * (static_cast<double>(size) - static_cast<double>(compressed)) /
                         static_cast<double>(size);
    return static_cast<int>(std::lround(saved));
}

// The result carries its own leading space so that it can follow the entry name directly, and is
// empty unless exactly eight bytes decode: "5445585474747874" becomes " TEXT/ttxt".
inline std::string macTypeCreator(pkg::PkgFile* file) {
    if (file == nullptr)
        return std::string();
    const std::string bytes = hexBytes(file->getProperty(pkg::kPropMacTypeCreator));
    if (bytes.size() != 8)
        return std::string();
    return " " + bytes.substr(0, 4) + "/" + bytes.substr(4, 4);
}

} // namespace entrymodel

// entryModelListing returns the `pkgtool list` (verbose: `list -v`) of the package at `path`
// as the entry model gives it; entryModelInfo its `pkgtool info`.
inline std::string entryModelListing(const std::string& path, bool verbose) {
    using namespace entrymodel;
    pkg::PkgPackagePtr package = pkg::PkgFactory::getInstance()->openPackage(
        path, std::ios_base::in | std::ios_base::binary, nullptr, nullptr, nullptr);
    std::string out;
    std::uint64_t totalSize = 0, totalCompressed = 0;
    std::size_t count = 0;
    char line[128];
    if (verbose)
        out += " Length   Method    Size  Cmpr    Date    Time   CRC-32   Name\n"
               "--------  ------  ------- ---- ---------- ----- --------  ----\n";
    for (pkg::PkgEntryIterator it(*package, pkg::SPRefType<pkg::PkgDirectory>()); it.isValid();
         ++it) {
        pkg::SPRefType<pkg::PkgEntry> entry = *it;
        // Stays null for anything but a file entry; the code below uses that to recognise
        // directories, whose sizes and CRC remain zero.
        pkg::SPRefType<pkg::PkgFile> file;
        std::uint64_t size = 0, compressed = 0;
        std::uint32_t crc = 0;
        if (entry->getEntryType() == pkg::PkgEntry_File) {
            file = entry->toFile();
            size = static_cast<std::uint64_t>(file->getSize64());
            compressed = static_cast<std::uint64_t>(file->getCompressedSize64());
            crc = file->getCRC32();
        }
        if (!verbose) {
            if (!file) {
                out += "dir\t0\t0\t00000000\t";
            } else {
                // Every method other than stored is reported as deflated here, whereas the verbose
                // branch defaults to "Stored".
                std::snprintf(line, sizeof line, "%s\t%lld\t%lld\t%08x\t",
                              file->getCompressionMethod() == pkg::stored ? "stored" : "deflated",
                              static_cast<long long>(size), static_cast<long long>(compressed),
                              static_cast<unsigned>(crc));
                out += line;
            }
            // The name is appended to the string and not formatted into line, so its length is not
            // bound by that buffer.
            out += entry->getName() + "\n";
            continue;
        }
        const char* method =
            file && file->getCompressionMethod() == pkg::deflated ? "Defl:N" : "Stored";
        std::snprintf(line, sizeof line, "%8llu  %-6s %8llu %3d%% %s %08x  ",
                      static_cast<unsigned long long>(size), method,
                      static_cast<unsigned long long>(compressed), percent(size, compressed),
                      dateTime(file.get()).c_str(), static_cast<unsigned>(crc));
        out += line + entry->getName() + macTypeCreator(file.get()) + "\n";
        // Reached only in verbose mode, because the short form continues earlier. Directories add
        // nothing to the sizes but do raise count.
        totalSize += size;
        totalCompressed += compressed;
        ++count;
    }
    if (verbose) {
        // The total percentage is computed from the summed sizes, not averaged over the entries.
        std::snprintf(line, sizeof line, "%8llu          %7llu %3d%%                            ",
                      static_cast<unsigned long long>(totalSize),
                      static_cast<unsigned long long>(totalCompressed),
                      percent(totalSize, totalCompressed));
        out += "--------          -------  ---                            -------\n";
        out += line + std::to_string(count) + (count == 1 ? " file\n" : " files\n");
    }
    package->close();
    return out;
}

inline std::string entryModelInfo(const std::string& path) {
    pkg::PkgPackagePtr package = pkg::PkgFactory::getInstance()->openPackage(
        path, std::ios_base::in | std::ios_base::binary, nullptr, nullptr, nullptr);
    // Counts directory entries as well as files.
    std::size_t entries = 0;
    for (pkg::PkgEntryIterator it(*package, pkg::SPRefType<pkg::PkgDirectory>()); it.isValid();
         ++it)
        ++entries;
    std::string out = "mimetype: " + package->getMIMEType() + "\n";
    // info says what the code means next to it.
    const int conformance = static_cast<int>(package->checkConformance());
    // Codes other than 0, 46 and 47 share the last text; the number printed beside it still tells
    // them apart.
    const char* meaning = conformance == 0 ? "conforming: the mimetype entry comes first, stored"
                          : conformance == 46
                              ? "the mimetype entry is not the first entry or not stored"
                          : conformance == 47 ? "no mimetype entry: a plain ZIP"
                                              : "not conforming";
    out += "conformance: " + std::to_string(conformance) + " (" + meaning + ")\n";
    out += "entries: " + std::to_string(entries) + "\n";
    out += "comment: " + package->getProperty(pkg::kPropComment) + "\n";
    package->close();
    return out;
}

} // namespace interop
