// PkgToolRead.cpp: the reading verbs of pkgtool (list, info, cat), built on the package
// library's public interfaces only.
#include "PkgTool.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace pkgtool {

namespace {

const std::ios_base::openmode kRead = std::ios_base::in | std::ios_base::binary;

// hex8 formats a CRC-32 as eight lower-case hexadecimal digits.
std::string hex8(std::uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(value));
    return text;
}

// requireArgs throws UsageError unless there are exactly `count` operands.
void requireArgs(const Args& args, std::size_t count, const char* verb) {
    if (args.size() != count)
        throw UsageError{std::string("wrong number of operands for ") + verb};
}

// hexBytes decodes upper- or lower-case hexadecimal digit pairs; it stops at the first pair
// that is not one.
std::string hexBytes(const std::string& text) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        char pair[3] = {text[i], text[i + 1], '\0'};
        char* end = nullptr;
        const long value = std::strtol(pair, &end, 16);
        if (end != pair + 2)
            break;
        bytes += static_cast<char>(value);
    }
    return bytes;
}

// dosField decodes a DOS date or time property (its two bytes, least significant first).
bool dosField(const std::string& property, unsigned& value) {
    const std::string bytes = hexBytes(property);
    if (bytes.size() != 2)
        return false;
    value = static_cast<unsigned char>(bytes[0]) | (static_cast<unsigned char>(bytes[1]) << 8);
    return true;
}

// dateTime formats an entry's DOS date and time as "YYYY-MM-DD HH:MM", as unzip -v does.
std::string dateTime(pkg::PkgFile* file) {
    unsigned date = 0, time = 0;
    if (file == nullptr || !dosField(file->getProperty(pkg::kPropDOSDate), date) ||
        !dosField(file->getProperty(pkg::kPropDOSTime), time))
        return "---------- -----";
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u", 1980 + (date >> 9),
                  (date >> 5) & 0x0F, date & 0x1F, time >> 11, (time >> 5) & 0x3F);
    return text;
}

// percent is the space saved by compression, rounded like unzip's Cmpr column.
int percent(std::uint64_t size, std::uint64_t compressed) {
    if (size == 0)
        return 0;
    const double saved = 100.0 * (static_cast<double>(size) - static_cast<double>(compressed)) /
                         static_cast<double>(size);
    return static_cast<int>(std::lround(saved));
}

// macTypeCreator formats the Mac type and creator property as " TYPE/CREA", or "".
std::string macTypeCreator(pkg::PkgFile* file) {
    if (file == nullptr)
        return std::string();
    const std::string bytes = hexBytes(file->getProperty(pkg::kPropMacTypeCreator));
    if (bytes.size() != 8)
        return std::string();
    return " " + bytes.substr(0, 4) + "/" + bytes.substr(4, 4);
}

void listVerbose(const pkg::PkgPackagePtr& package) {
    std::cout << " Length   Method    Size  Cmpr    Date    Time   CRC-32   Name\n"
                 "--------  ------  ------- ---- ---------- ----- --------  ----\n";
    std::uint64_t totalSize = 0, totalCompressed = 0;
    std::size_t count = 0;
    char line[128];
    for (pkg::PkgEntryIterator it(*package, pkg::SPRefType<pkg::PkgDirectory>()); it.isValid();
         ++it) {
        pkg::SPRefType<pkg::PkgEntry> entry = *it;
        pkg::SPRefType<pkg::PkgFile> file;
        std::uint64_t size = 0, compressed = 0;
        std::uint32_t crc = 0;
        const char* method = "Stored";
        if (entry->getEntryType() == pkg::PkgEntry_File) {
            file = entry->toFile();
            size = static_cast<std::uint64_t>(file->getSize64());
            compressed = static_cast<std::uint64_t>(file->getCompressedSize64());
            crc = file->getCRC32();
            if (file->getCompressionMethod() == pkg::deflated)
                method = "Defl:N";
        }
        std::snprintf(line, sizeof line, "%8llu  %-6s %8llu %3d%% %s %08x  ",
                      static_cast<unsigned long long>(size), method,
                      static_cast<unsigned long long>(compressed), percent(size, compressed),
                      dateTime(file.get()).c_str(), static_cast<unsigned>(crc));
        std::cout << line << entry->getName() << macTypeCreator(file.get()) << "\n";
        totalSize += size;
        totalCompressed += compressed;
        ++count;
    }
    std::snprintf(line, sizeof line, "%8llu          %7llu %3d%%                            ",
                  static_cast<unsigned long long>(totalSize),
                  static_cast<unsigned long long>(totalCompressed),
                  percent(totalSize, totalCompressed));
    std::cout << "--------          -------  ---                            -------\n"
              << line << count << (count == 1 ? " file\n" : " files\n");
}

} // namespace

pkg::PkgPackagePtr openForReading(Context& ctx, const std::string& path) {
    ctx.at(path);
    return pkg::PkgFactory::getInstance()->openPackage(path, kRead, nullptr, nullptr, nullptr);
}

int runList(Context& ctx, const Args& args) {
    const bool verbose = !args.empty() && args[0] == "-v";
    requireArgs(Args(args.begin() + (verbose ? 1 : 0), args.end()), 1, "list");
    pkg::PkgPackagePtr package = openForReading(ctx, args.back());
    if (verbose) {
        listVerbose(package);
        package->close();
        return 0;
    }
    std::string out;
    for (pkg::PkgEntryIterator it(*package, pkg::SPRefType<pkg::PkgDirectory>()); it.isValid();
         ++it) {
        pkg::SPRefType<pkg::PkgEntry> entry = *it;
        if (entry->getEntryType() == pkg::PkgEntry_Directory) {
            out += "dir\t0\t0\t00000000\t";
        } else {
            pkg::SPRefType<pkg::PkgFile> file = entry->toFile();
            out += file->getCompressionMethod() == pkg::stored ? "stored\t" : "deflated\t";
            out += std::to_string(file->getSize64()) + "\t";
            out += std::to_string(file->getCompressedSize64()) + "\t";
            out += hex8(file->getCRC32()) + "\t";
        }
        out += entry->getName();
        out += "\n";
        if (out.size() >= 1 << 16) {
            std::cout << out;
            out.clear();
        }
    }
    std::cout << out;
    package->close();
    return 0;
}

int runInfo(Context& ctx, const Args& args) {
    requireArgs(args, 1, "info");
    pkg::PkgPackagePtr package = openForReading(ctx, args[0]);
    std::size_t entries = 0;
    for (pkg::PkgEntryIterator it(*package, pkg::SPRefType<pkg::PkgDirectory>()); it.isValid();
         ++it)
        ++entries;
    std::cout << "mimetype: " << package->getMIMEType() << "\n";
    std::cout << "conformance: " << static_cast<int>(package->checkConformance()) << "\n";
    std::cout << "entries: " << entries << "\n";
    std::cout << "comment: " << package->getProperty(pkg::kPropComment) << "\n";
    package->close();
    return 0;
}

int runCat(Context& ctx, const Args& args) {
    requireArgs(args, 2, "cat");
    pkg::PkgPackagePtr package = openForReading(ctx, args[0]);
    ctx.entry = args[1];
    pkg::PkgStreamPtr stream;
    {
        pkg::SPRefType<pkg::PkgFile> file = package->getFile(args[1], true);
        stream = file->open(std::ios_base::in, false);
    }
    // A failure inside the stream must end the copy with its own error, not look like the end.
    stream->exceptions(std::ios_base::badbit);
    char buffer[16384];
    for (;;) {
        stream->read(buffer, sizeof buffer);
        const std::streamsize got = stream->gcount();
        if (got <= 0)
            break;
        std::cout.write(buffer, got);
    }
    stream->close();
    stream.reset();
    ctx.entry.clear();
    package->close();
    return 0;
}

} // namespace pkgtool
