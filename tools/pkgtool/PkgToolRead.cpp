// PkgToolRead.cpp: the reading verbs of pkgtool (list, info, cat), built on the package
// library's public interfaces only.
#include "PkgTool.h"

#include "EntryCheck.h"
#include "NameSelection.h"
#include "PkgToolCommandLine.h"
#include "PkgToolStdio.h"
#include "PkgToolTarget.h"

#include "support/WellFormedUtf8.h"
#include <pkglib/PkgContextException.h>
#include <pkglib/PkgMethods.h>
#include <pkglib/UndecodableReason.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace pkgtool {

namespace {

const std::ios_base::openmode kRead = std::ios_base::in | std::ios_base::binary;

// kListFlushAt is the size at which the listing's buffer is written out.
const std::size_t kListFlushAt = 1 << 16;

// kDigitPairs holds "00" to "99", so that a number is written two digits at a time.
const struct DigitPairs {
    char text[200];
    DigitPairs() {
        for (int i = 0; i < 100; ++i) {
            text[2 * i] = static_cast<char>('0' + i / 10);
            text[2 * i + 1] = static_cast<char>('0' + i % 10);
        }
    }
} kDigitPairs;

// digitCount returns the number of decimal digits of `value` (1 for 0).
std::size_t digitCount(std::uint64_t value) {
    static const std::uint64_t kPowers[20] = {1ull,
                                              10ull,
                                              100ull,
                                              1000ull,
                                              10000ull,
                                              100000ull,
                                              1000000ull,
                                              10000000ull,
                                              100000000ull,
                                              1000000000ull,
                                              10000000000ull,
                                              100000000000ull,
                                              1000000000000ull,
                                              10000000000000ull,
                                              100000000000000ull,
                                              1000000000000000ull,
                                              10000000000000000ull,
                                              100000000000000000ull,
                                              1000000000000000000ull,
                                              10000000000000000000ull};
    // log10 from the bit length (1233 / 4096 is just above log10(2)), then one comparison.
    const std::size_t guess =
        static_cast<std::size_t>((64 - __builtin_clzll(value | 1)) * 1233) >> 12;
    return guess + (guess < 20 && value >= kPowers[guess] ? 1 : 0);
}

// appendDecimal writes `value` in decimal (with a leading '-' when negative, as
// std::to_string does) to `out` and returns the end; at most 20 characters.
char* appendDecimal(char* out, std::int64_t value) {
    std::uint64_t magnitude = static_cast<std::uint64_t>(value);
    if (value < 0) {
        *out++ = '-';
        magnitude = 0 - magnitude;
    }
    char* const end = out + std::max<std::size_t>(digitCount(magnitude), 1);
    char* first = end;
    while (magnitude >= 100) {
        first -= 2;
        std::memcpy(first, kDigitPairs.text + 2 * (magnitude % 100), 2);
        magnitude /= 100;
    }
    if (magnitude >= 10) {
        first -= 2;
        std::memcpy(first, kDigitPairs.text + 2 * magnitude, 2);
    } else {
        *--first = static_cast<char>('0' + magnitude);
    }
    return end;
}

// kHexPairs holds the two lower-case hexadecimal digits of every byte.
const struct HexPairs {
    char text[512];
    HexPairs() {
        static const char kDigits[] = "0123456789abcdef";
        for (int i = 0; i < 256; ++i) {
            text[2 * i] = kDigits[i >> 4];
            text[2 * i + 1] = kDigits[i & 0x0F];
        }
    }
} kHexPairs;

// appendHex8 writes `value` as eight lower-case hexadecimal digits to `out` and returns the end.
char* appendHex8(char* out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8, out += 2)
        std::memcpy(out, kHexPairs.text + 2 * ((value >> shift) & 0xFF), 2);
    return out;
}

// Output collects what a verb prints and hands it to standard output in large writes.
class Output {
public:
    // kRoom is the most that room() can promise.
    static const std::size_t kRoom = 256;

    ~Output() { flush(); }
    // room returns space for `n` (at most kRoom) more bytes; commit(end) keeps them up to end.
    char* room(std::size_t n) {
        if (sizeof fBuffer - fUsed < n)
            flush();
        return fBuffer + fUsed;
    }
    void commit(const char* end) { fUsed = static_cast<std::size_t>(end - fBuffer); }
    // append adds `n` bytes.
    void append(const char* text, std::size_t n) {
        if (sizeof fBuffer - fUsed < n) {
            flush();
            if (n > sizeof fBuffer / 2) {
                std::cout.write(text, static_cast<std::streamsize>(n));
                return;
            }
        }
        std::memcpy(fBuffer + fUsed, text, n);
        fUsed += n;
    }
    void append(std::string_view text) { append(text.data(), text.size()); }
    void put(char c) { *room(1) = c, ++fUsed; }
    // flush writes out what is collected.
    void flush() {
        std::cout.write(fBuffer, static_cast<std::streamsize>(fUsed));
        fUsed = 0;
    }

private:
    char fBuffer[kListFlushAt];
    std::size_t fUsed = 0;
};

// methodColumn is the METHOD column of a file's line: the method's name, or "encrypted".
std::string methodColumn(const pkg::PkgRecord& record) {
    return record.encrypted() ? std::string("encrypted") : pkg::pkgMethodName(record.method);
}

// percent is the space saved by compression, rounded like unzip's Cmpr column.
int percent(std::uint64_t size, std::uint64_t compressed) {
    if (size == 0)
        return 0;
    const double saved = 100.0 * (static_cast<double>(size) - static_cast<double>(compressed)) /
                         static_cast<double>(size);
    return static_cast<int>(std::lround(saved));
}

// listVerbose writes the table of unzip -v for the records `selection` chooses (all when null).
void listVerbose(const pkg::PkgRecordView& records, NameSelection* selection, Output& out) {
    out.append(" Length   Method    Size  Cmpr    Date    Time   CRC-32   Name\n"
               "--------  ------  ------- ---- ---------- ----- --------  ----\n");
    std::uint64_t totalSize = 0, totalCompressed = 0;
    std::size_t count = 0;
    char line[160];
    for (const pkg::PkgRecord record : records) {
        const std::string_view name = record.entryName();
        if (selection != nullptr && !selection->selects(name))
            continue;
        const bool file = !record.isDirectory();
        const std::uint64_t size = file ? record.size : 0;
        const std::uint64_t compressed = file ? record.compressedSize : 0;
        char when[32] = "---------- -----";
        // The UTC time an extra block records is shown in this time zone, as unzip shows it.
        bool exactShown = false;
        if (file && record.hasExactTime) {
            std::tm local;
            const std::time_t exact = static_cast<std::time_t>(record.exactTime);
            exactShown = ::localtime_r(&exact, &local) != nullptr &&
                         std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &local) != 0;
        }
        if (file && !exactShown) {
            const unsigned date = record.dosDate, time = record.dosTime;
            std::snprintf(when, sizeof when, "%04u-%02u-%02u %02u:%02u", 1980 + (date >> 9),
                          (date >> 5) & 0x0F, date & 0x1F, time >> 11, (time >> 5) & 0x3F);
        }
        const int n =
            std::snprintf(line, sizeof line, "%8llu  %-6s %8llu %3d%% %s %08x  ",
                          static_cast<unsigned long long>(size),
                          file ? pkg::pkgMethodListName(record.method).c_str() : "Stored",
                          static_cast<unsigned long long>(compressed), percent(size, compressed),
                          when, static_cast<unsigned>(file ? record.crc32 : 0));
        out.append(line, static_cast<std::size_t>(n));
        out.append(name);
        if (file && record.macTypeCreator.size() == 8) {
            out.append(" ", 1);
            out.append(record.macTypeCreator.substr(0, 4));
            out.append("/", 1);
            out.append(record.macTypeCreator.substr(4, 4));
        }
        out.append("\n", 1);
        totalSize += size;
        totalCompressed += compressed;
        ++count;
    }
    const int n =
        std::snprintf(line, sizeof line,
                      "--------          -------  ---                            -------\n"
                      "%8llu          %7llu %3d%%                            %zu %s\n",
                      static_cast<unsigned long long>(totalSize),
                      static_cast<unsigned long long>(totalCompressed),
                      percent(totalSize, totalCompressed), count, count == 1 ? "file" : "files");
    out.append(line, static_cast<std::size_t>(n));
}

// needsEscape is true for a name that holds a tab, a line end or a carriage return, which would
// break the listing's columns or lines. Names are looked at eight bytes at a time: only a word
// holding a byte below 0x0E can hold one of the three.
bool needsEscape(std::string_view name) {
    const char* p = name.data();
    const char* const end = p + name.size();
    for (; end - p >= 8; p += 8) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        if (((word - 0x0E0E0E0E0E0E0E0Eull) & ~word & 0x8080808080808080ull) == 0)
            continue;
        for (int k = 0; k < 8; ++k)
            if (p[k] == '\t' || p[k] == '\n' || p[k] == '\r')
                return true;
    }
    for (; p < end; ++p)
        if (*p == '\t' || *p == '\n' || *p == '\r')
            return true;
    return false;
}

// appendEscapedName writes a name that needsEscape: tab, line end and carriage return as \t, \n
// and \r, and a backslash as \\, so that the escapes read back unambiguously.
void appendEscapedName(std::string_view name, Output& out) {
    for (const char c : name) {
        switch (c) {
        case '\t':
            out.append("\\t", 2);
            break;
        case '\n':
            out.append("\\n", 2);
            break;
        case '\r':
            out.append("\\r", 2);
            break;
        case '\\':
            out.append("\\\\", 2);
            break;
        default:
            out.put(c);
        }
    }
}

// appendJsonString writes `text` as a JSON string. Bytes that are not well-formed UTF-8 become
// U+FFFD, so that the string is valid JSON; the caller gives the exact bytes apart.
void appendJsonString(std::string_view text, Output& out) {
    static const char kHex[] = "0123456789abcdef";
    out.put('"');
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* const end = p + text.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c == '"' || c == '\\') {
            const char escaped[2] = {'\\', static_cast<char>(c)};
            out.append(escaped, 2);
            ++p;
        } else if (c < 0x20 || c == 0x7F) {
            const char escaped[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0x0F]};
            out.append(escaped, 6);
            ++p;
        } else if (c < 0x80) {
            out.put(static_cast<char>(c));
            ++p;
        } else {
            const std::size_t length = orvex::sys::utf8SequenceLength(p, end);
            if (length == 0) {
                out.append("\xEF\xBF\xBD", 3);
                ++p;
            } else {
                out.append(reinterpret_cast<const char*>(p), length);
                p += length;
            }
        }
    }
    out.put('"');
}

// listJson writes one JSON object per entry and line (JSON Lines): "name", "dir", "method" (as
// the METHOD column), "size", "compressed", "crc32" (8 hexadecimal digits, as listed), "modified"
// (the recorded DOS time, local, as YYYY-MM-DDTHH:MM:SS) and, for a name that is not well-formed
// UTF-8, "name_hex": the name's exact bytes in hexadecimal; for the records `selection` chooses
// (all when null).
void listJson(const pkg::PkgRecordView& records, NameSelection* selection, Output& out) {
    char line[160];
    for (const pkg::PkgRecord record : records) {
        const std::string_view name = record.entryName();
        if (selection != nullptr && !selection->selects(name))
            continue;
        const bool directory = record.isDirectory();
        out.append("{\"name\":", 8);
        appendJsonString(name, out);
        if (!orvex::sys::isWellFormedUtf8(name.data(), name.size())) {
            out.append(",\"name_hex\":\"", 13);
            for (const char c : name)
                out.append(kHexPairs.text + 2 * static_cast<unsigned char>(c), 2);
            out.put('"');
        }
        const std::string method = directory ? std::string("dir") : methodColumn(record);
        const unsigned date = record.dosDate, time = record.dosTime;
        const int n = std::snprintf(
            line, sizeof line,
            ",\"dir\":%s,\"method\":\"%.*s\",\"size\":%llu,\"compressed\":%llu,"
            "\"crc32\":\"%08x\",\"modified\":\"%04u-%02u-%02uT%02u:%02u:%02u\"}\n",
            directory ? "true" : "false", static_cast<int>(method.size()), method.data(),
            static_cast<unsigned long long>(directory ? 0 : record.size),
            static_cast<unsigned long long>(directory ? 0 : record.compressedSize),
            static_cast<unsigned>(directory ? 0 : record.crc32), 1980 + (date >> 9),
            (date >> 5) & 0x0F, date & 0x1F, time >> 11, (time >> 5) & 0x3F, (time & 0x1F) * 2);
        out.append(line, static_cast<std::size_t>(n));
    }
}

// conformanceWords says what a conformance code means.
const char* conformanceWords(int code) {
    switch (code) {
    case 0:
        return "conforming: the mimetype entry comes first, stored";
    case pkg::PkgErr_InvalidMimetype:
        return "the mimetype entry is not the first entry or not stored";
    case pkg::PkgErr_MissingMimetype:
        return "no mimetype entry: a plain ZIP";
    default:
        return "not conforming";
    }
}

} // namespace

pkg::PkgPackagePtr openForReading(Context& ctx, const std::string& path, pkg::IXMLParser* parser) {
    if (path == kStandardStream) {
        // The library opens a duplicate of the descriptor; the spool goes with the package.
        const orvex::sys::UniqueFd spool = spoolStandardInput();
        return openPackageFile(ctx, kStandardInputName, spool.get(), kRead, parser);
    }
    ctx.at(path);
    return pkg::PkgFactory::getInstance()->openPackage(path, kRead, nullptr, nullptr, parser);
}

int runList(Context& ctx, const Invocation& call) {
    const bool verbose = call.has('v'), json = call.has(kListJson), nul = call.has('0');
    if (verbose + json + nul > 1)
        throw UsageError{"-v, --json and -0 are different listings; give one"};
    pkg::PkgPackagePtr package = openForReading(ctx, call.operands[0]);
    // The records as the directory holds them: no entry objects, no local headers. Each line is
    // built in place and goes out with the others in large writes.
    const pkg::PkgRecordView records(*package);
    NameSelection selection(call, 1);
    NameSelection* chosen = nullptr;
    if (!selection.choosesAll()) {
        selection.matchAll(records);
        if (selection.reportUnmatched(ctx))
            return kExitNoMatch;
        chosen = &selection;
    }
    Output out;
    if (verbose) {
        listVerbose(records, chosen, out);
    } else if (json) {
        listJson(records, chosen, out);
    } else if (nul) {
        for (const pkg::PkgRecord record : records) {
            const std::string_view name = record.entryName();
            if (chosen != nullptr && !chosen->selects(name))
                continue;
            out.append(name);
            out.put('\0');
        }
    } else {
        for (const pkg::PkgRecord record : records) {
            const std::string_view name = record.entryName();
            if (chosen != nullptr && !chosen->selects(name))
                continue;
            char* end = out.room(Output::kRoom);
            if (record.isDirectory()) {
                const std::string_view line = "dir\t0\t0\t00000000\t";
                std::memcpy(end, line.data(), line.size());
                end += line.size();
            } else {
                const std::string method = methodColumn(record);
                std::memcpy(end, method.data(), method.size());
                end += method.size();
                *end++ = '\t';
                end = appendDecimal(end, static_cast<std::int64_t>(record.size));
                *end++ = '\t';
                end = appendDecimal(end, static_cast<std::int64_t>(record.compressedSize));
                *end++ = '\t';
                end = appendHex8(end, record.crc32);
                *end++ = '\t';
            }
            out.commit(end);
            if (needsEscape(name))
                appendEscapedName(name, out);
            else
                out.append(name);
            out.put('\n');
        }
    }
    out.flush();
    package->close();
    return kExitSuccess;
}

int runInfo(Context& ctx, const Invocation& call) {
    pkg::PkgPackagePtr package = openForReading(ctx, call.operands[0]);
    const std::size_t entries = pkg::PkgRecordView(*package).size();
    Output out;
    out.append("mimetype: " + package->getMIMEType() + "\n");
    const int conformance = static_cast<int>(package->checkConformance());
    out.append("conformance: " + std::to_string(conformance) + " (" +
               conformanceWords(conformance) + ")\n");
    out.append("entries: " + std::to_string(entries) + "\n");
    out.append("comment: " + package->getProperty(pkg::kPropComment) + "\n");
    out.flush();
    package->close();
    return kExitSuccess;
}

int runCat(Context& ctx, const Invocation& call) {
    const Args& args = call.operands;
    pkg::PkgPackagePtr package = openForReading(ctx, args[0]);
    // The files the names choose, in the order of the central directory, each once; folders
    // have no content.
    NameSelection selection(call, 1);
    std::vector<std::string> names;
    {
        std::unordered_set<std::string_view> seen;
        const pkg::PkgRecordView records(*package);
        for (const pkg::PkgRecord record : records) {
            const std::string_view name = record.entryName();
            if (selection.selects(name) && !record.isDirectory() && seen.insert(name).second)
                names.emplace_back(name);
        }
        if (selection.reportUnmatched(ctx))
            return kExitNoMatch;
    }
    for (const std::string& name : names) {
        ctx.entry = name;
        const pkg::SPRefType<pkg::PkgFile> file = package->getFile(name, true);
        const std::string reason = pkg::undecodableReason(*file);
        if (!reason.empty())
            throw Failure{ctx.what(), reason + ", cannot be read (save-as copies it as it is)"};
        try {
            readChecked(file, [](const char* bytes, std::size_t n) {
                std::cout.write(bytes, static_cast<std::streamsize>(n));
            });
        } catch (const pkg::PkgException& e) {
            // Data that does not inflate is damaged data, as a CRC mismatch is; other failures
            // are reported by main with their code.
            if (e.getErrorCode() != pkg::PkgErr_Decompress)
                throw;
            std::cout.flush();
            std::cerr << "pkgtool: " << ctx.what() << ": " << pkg::errorTextWithoutContext(e)
                      << " (code " << e.getErrorCode() << ")\n";
            return kExitDamaged;
        }
    }
    ctx.entry.clear();
    package->close();
    return kExitSuccess;
}

} // namespace pkgtool
