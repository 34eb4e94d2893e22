// PkgToolRead.cpp: the reading verbs of pkgtool (list, info, cat), built on the package
// library's public interfaces only.
#include "PkgTool.h"

#include "EntryCheck.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <iostream>

namespace pkgtool {

namespace {

const std::ios_base::openmode kRead = std::ios_base::in | std::ios_base::binary;

// kListFlushAt is the size at which the listing's buffer is written out.
const std::size_t kListFlushAt = 1 << 16;

// appendText copies the NUL-terminated `text` to `out` and returns the end of the copy.
char* appendText(char* out, const char* text) {
    while (*text != '\0')
        *out++ = *text++;
    return out;
}

// appendDecimal writes `value` in decimal (with a leading '-' when negative, as
// std::to_string does) to `out` and returns the end; at most 20 characters.
char* appendDecimal(char* out, std::int64_t value) {
    std::uint64_t magnitude = static_cast<std::uint64_t>(value);
    if (value < 0) {
        *out++ = '-';
        magnitude = 0 - magnitude;
    }
    char digits[20];
    std::size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (n > 0)
        *out++ = digits[--n];
    return out;
}

// appendHex8 writes `value` as eight lower-case hexadecimal digits to `out` and returns the end.
char* appendHex8(char* out, std::uint32_t value) {
    static const char kDigits[] = "0123456789abcdef";
    for (int shift = 28; shift >= 0; shift -= 4)
        *out++ = kDigits[(value >> shift) & 0x0F];
    return out;
}

// dateTime formats an entry's DOS date and time as "YYYY-MM-DD HH:MM", as unzip -v does.
std::string dateTime(pkg::PkgFile* file) {
    std::tm stored;
    if (file == nullptr || !pkg::getDOSDateTime(*file, stored))
        return "---------- -----";
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", 1900 + stored.tm_year,
                  stored.tm_mon + 1, stored.tm_mday, stored.tm_hour, stored.tm_min);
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
    const std::string bytes = pkg::getMacTypeCreator(*file);
    if (bytes.empty())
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

int runList(Context& ctx, const Invocation& call) {
    pkg::PkgPackagePtr package = openForReading(ctx, call.operands[0]);
    if (call.has('v')) {
        listVerbose(package);
        package->close();
        return 0;
    }
    // One buffer collects the lines and goes out in large writes; each line is built in place
    // without formatted output or temporary strings.
    std::string out;
    out.reserve(kListFlushAt + 512);
    for (pkg::PkgEntryIterator it(*package, pkg::SPRefType<pkg::PkgDirectory>()); it.isValid();
         ++it) {
        pkg::SPRefType<pkg::PkgEntry> entry = *it;
        if (entry->getEntryType() == pkg::PkgEntry_Directory) {
            out += "dir\t0\t0\t00000000\t";
        } else {
            pkg::SPRefType<pkg::PkgFile> file = entry->toFile();
            char fields[80];
            char* end = fields;
            end = appendText(end, file->getCompressionMethod() == pkg::stored ? "stored\t"
                                                                              : "deflated\t");
            end = appendDecimal(end, file->getSize64());
            *end++ = '\t';
            end = appendDecimal(end, file->getCompressedSize64());
            *end++ = '\t';
            end = appendHex8(end, file->getCRC32());
            *end++ = '\t';
            out.append(fields, static_cast<std::size_t>(end - fields));
        }
        out += entry->getName();
        out += '\n';
        if (out.size() >= kListFlushAt) {
            std::cout << out;
            out.clear();
        }
    }
    std::cout << out;
    package->close();
    return 0;
}

int runInfo(Context& ctx, const Invocation& call) {
    pkg::PkgPackagePtr package = openForReading(ctx, call.operands[0]);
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

int runCat(Context& ctx, const Invocation& call) {
    const Args& args = call.operands;
    pkg::PkgPackagePtr package = openForReading(ctx, args[0]);
    ctx.entry = args[1];
    const pkg::SPRefType<pkg::PkgFile> file = package->getFile(args[1], true);
    const std::string reason = undecodable(file);
    if (!reason.empty())
        throw Failure{ctx.what(), reason + ", cannot be read (save-as copies it as it is)"};
    const Checked checked = readChecked(file, [](const char* bytes, std::size_t n) {
        std::cout.write(bytes, static_cast<std::streamsize>(n));
    });
    if (!checked.matches()) {
        std::cout.flush();
        std::cerr << "pkgtool: " << ctx.what() << ": " << checked.mismatch() << "\n";
        return kExitDamaged;
    }
    ctx.entry.clear();
    package->close();
    return 0;
}

} // namespace pkgtool
