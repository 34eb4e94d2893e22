// ZipHeaderCheck.h: an independent check that every central-directory record of a ZIP archive
// agrees with the local header it points to (and with the data descriptor behind the data),
// field by field. It reads the bytes itself, without the package library, so that tests can
// judge what the library writes. Readers such as Python's zipfile never compare the two
// headers; unzip and 7-Zip do, and reject an archive whose headers disagree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zipcheck {

// Problem is one disagreement: the entry's name, the field, and what each side says.
struct Problem {
    std::string entry;
    std::string field;
    std::string detail;

    // text is "ENTRY: FIELD: DETAIL".
    std::string text() const { return entry + ": " + field + ": " + detail; }
    bool operator<(const Problem& o) const {
        return entry != o.entry ? entry < o.entry : field < o.field;
    }
};

namespace detail {

inline std::uint64_t le(const std::string& b, std::size_t at, int n) {
    std::uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

// Fields are the fields that both headers have, with the sizes widened by a ZIP64 block.
struct Fields {
    std::uint64_t versionNeeded = 0, flags = 0, method = 0, time = 0, date = 0, crc = 0;
    std::uint64_t compressed = 0, uncompressed = 0;
    bool zip64 = false; // a ZIP64 block is present
    std::string name;
};

// zip64Values reads the values of the ZIP64 block of `extra` for the 32-bit fields that hold
// the marker, in the order uncompressed, compressed, offset; `local` blocks hold both sizes.
inline bool zip64Values(const std::string& extra, bool local, std::uint64_t* values[3]) {
    for (std::size_t at = 0; at + 4 <= extra.size();) {
        const std::uint64_t id = le(extra, at, 2), size = le(extra, at + 2, 2);
        if (id == 1) {
            std::size_t p = at + 4;
            for (int i = 0; i < 3; ++i) {
                if (values[i] == nullptr || (!local && *values[i] != 0xFFFFFFFF) ||
                    p + 8 > at + 4 + size || p + 8 > extra.size())
                    continue;
                *values[i] = le(extra, p, 8);
                p += 8;
            }
            return true;
        }
        at += 4 + size;
    }
    return false;
}

} // namespace detail

// Record is what one entry's central record says, with the extra blocks of its local header
// other than ZIP64 (those a copy must keep), in central-directory order.
struct Record {
    std::string name;
    std::uint64_t versionNeeded = 0, flags = 0, method = 0, time = 0, date = 0, crc = 0;
    std::uint64_t compressed = 0, uncompressed = 0;
    std::string localExtra;

    // same is true when `o` describes the same entry data the same way; whether a data
    // descriptor follows (flag bit 3) may differ.
    bool same(const Record& o) const {
        return name == o.name && versionNeeded == o.versionNeeded &&
               (flags & ~std::uint64_t(8)) == (o.flags & ~std::uint64_t(8)) && method == o.method &&
               time == o.time && date == o.date && crc == o.crc && compressed == o.compressed &&
               uncompressed == o.uncompressed && localExtra == o.localExtra;
    }
    // text describes the record for a failure message.
    std::string text() const {
        return name + " v" + std::to_string(versionNeeded) + " flags " + std::to_string(flags) +
               " method " + std::to_string(method) + " crc " + std::to_string(crc) + " sizes " +
               std::to_string(compressed) + "/" + std::to_string(uncompressed) + " time " +
               std::to_string(date) + ":" + std::to_string(time) + " local extra " +
               std::to_string(localExtra.size()) + " bytes";
    }
};

// headerProblems returns every disagreement between the central records of `zip` (the whole
// archive's bytes) and their local headers: version needed, flags, method, time, date, name,
// CRC-32 and both sizes (through ZIP64 blocks where the 32-bit fields hold 0xFFFFFFFF), and
// for entries with flag bit 3 the data descriptor behind the data (whose sizes are 8 bytes
// when the local header has a ZIP64 block); the local CRC and sizes of such an entry may also
// be 0. An archive that cannot be walked (no end record, a record outside the file) gives one
// problem with the entry "(archive)". With `records`, each entry's Record is appended there.
inline std::vector<Problem> headerProblems(const std::string& zip,
                                           std::vector<Record>* records = nullptr) {
    using detail::le;
    std::vector<Problem> problems;
    auto broken = [&](const std::string& what) {
        problems.push_back({"(archive)", "structure", what});
        return problems;
    };
    const std::size_t eocd = zip.size() < 22 ? std::string::npos : zip.rfind("PK\x05\x06");
    if (eocd == std::string::npos || eocd + 22 > zip.size())
        return broken("no end record");
    std::uint64_t count = le(zip, eocd + 10, 2), cdOffset = le(zip, eocd + 16, 4);
    if (count == 0xFFFF || cdOffset == 0xFFFFFFFF) {
        if (eocd < 20 || le(zip, eocd - 20, 4) != 0x07064B50)
            return broken("no ZIP64 locator");
        const std::uint64_t z = le(zip, eocd - 20 + 8, 8);
        if (z + 56 > zip.size() || le(zip, z, 4) != 0x06064B50)
            return broken("no ZIP64 end record");
        count = le(zip, z + 32, 8);
        cdOffset = le(zip, z + 48, 8);
    }
    std::uint64_t p = cdOffset;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (p + 46 > zip.size() || le(zip, p, 4) != 0x02014B50)
            return broken("central record " + std::to_string(i) + " is not there");
        detail::Fields c, l;
        c.versionNeeded = le(zip, p + 6, 2);
        c.flags = le(zip, p + 8, 2);
        c.method = le(zip, p + 10, 2);
        c.time = le(zip, p + 12, 2);
        c.date = le(zip, p + 14, 2);
        c.crc = le(zip, p + 16, 4);
        c.compressed = le(zip, p + 20, 4);
        c.uncompressed = le(zip, p + 24, 4);
        const std::uint64_t nameLen = le(zip, p + 28, 2), extraLen = le(zip, p + 30, 2),
                            commentLen = le(zip, p + 32, 2);
        std::uint64_t offset = le(zip, p + 42, 4);
        if (p + 46 + nameLen + extraLen + commentLen > zip.size())
            return broken("central record " + std::to_string(i) + " is cut short");
        c.name = zip.substr(p + 46, nameLen);
        std::uint64_t* central[3] = {&c.uncompressed, &c.compressed, &offset};
        c.zip64 = detail::zip64Values(zip.substr(p + 46 + nameLen, extraLen), false, central);
        p += 46 + nameLen + extraLen + commentLen;

        const std::string& name = c.name;
        if (offset + 30 > zip.size() || le(zip, offset, 4) != 0x04034B50) {
            problems.push_back({name, "local header", "missing at " + std::to_string(offset)});
            continue;
        }
        l.versionNeeded = le(zip, offset + 4, 2);
        l.flags = le(zip, offset + 6, 2);
        l.method = le(zip, offset + 8, 2);
        l.time = le(zip, offset + 10, 2);
        l.date = le(zip, offset + 12, 2);
        l.crc = le(zip, offset + 14, 4);
        l.compressed = le(zip, offset + 18, 4);
        l.uncompressed = le(zip, offset + 22, 4);
        const std::uint64_t lNameLen = le(zip, offset + 26, 2), lExtraLen = le(zip, offset + 28, 2);
        if (offset + 30 + lNameLen + lExtraLen > zip.size()) {
            problems.push_back({name, "local header", "cut short"});
            continue;
        }
        l.name = zip.substr(offset + 30, lNameLen);
        std::uint64_t* local[3] = {&l.uncompressed, &l.compressed, nullptr};
        if (l.uncompressed != 0xFFFFFFFF && l.compressed != 0xFFFFFFFF)
            local[0] = local[1] = nullptr;
        const std::string localExtra = zip.substr(offset + 30 + lNameLen, lExtraLen);
        l.zip64 = detail::zip64Values(localExtra, true, local);
        if (records != nullptr) {
            Record r;
            r.name = c.name;
            r.versionNeeded = c.versionNeeded;
            r.flags = c.flags;
            r.method = c.method;
            r.time = c.time;
            r.date = c.date;
            r.crc = c.crc;
            r.compressed = c.compressed;
            r.uncompressed = c.uncompressed;
            for (std::size_t at = 0; at + 4 <= localExtra.size();) {
                const std::size_t size = le(localExtra, at + 2, 2);
                if (le(localExtra, at, 2) != 1)
                    r.localExtra += localExtra.substr(at, 4 + size);
                at += 4 + size;
            }
            records->push_back(r);
        }

        auto compare = [&](const char* field, std::uint64_t lv, std::uint64_t cv) {
            if (lv != cv)
                problems.push_back(
                    {name, field,
                     "local " + std::to_string(lv) + ", central " + std::to_string(cv)});
        };
        compare("version needed", l.versionNeeded, c.versionNeeded);
        compare("flags", l.flags, c.flags);
        compare("method", l.method, c.method);
        compare("time", l.time, c.time);
        compare("date", l.date, c.date);
        if (l.name != c.name)
            problems.push_back({name, "name", "local '" + l.name + "'"});
        const bool descriptor = (c.flags & 8) != 0;
        const bool zeros = l.crc == 0 && l.compressed == 0 && l.uncompressed == 0;
        if (!descriptor || !zeros) {
            compare("crc", l.crc, c.crc);
            compare("compressed size", l.compressed, c.compressed);
            compare("uncompressed size", l.uncompressed, c.uncompressed);
        }
        const std::uint64_t dataEnd = offset + 30 + lNameLen + lExtraLen + c.compressed;
        if (dataEnd > cdOffset) {
            problems.push_back({name, "data", "runs into the central directory"});
            continue;
        }
        if (descriptor) {
            std::uint64_t d = dataEnd;
            if (d + 4 <= zip.size() && le(zip, d, 4) == 0x08074B50)
                d += 4;
            const int width = l.zip64 ? 8 : 4;
            if (d + 4 + 2 * static_cast<std::uint64_t>(width) > cdOffset) {
                problems.push_back({name, "data descriptor", "missing"});
                continue;
            }
            compare("descriptor crc", le(zip, d, 4), c.crc);
            compare("descriptor compressed size", le(zip, d + 4, width), c.compressed);
            compare("descriptor uncompressed size", le(zip, d + 4 + width, width), c.uncompressed);
        }
    }
    return problems;
}

// centralNames returns the entry names in central-directory order (empty when the archive
// cannot be walked).
inline std::vector<std::string> centralNames(const std::string& zip) {
    using detail::le;
    std::vector<std::string> names;
    const std::size_t eocd = zip.size() < 22 ? std::string::npos : zip.rfind("PK\x05\x06");
    if (eocd == std::string::npos || eocd + 22 > zip.size())
        return names;
    std::uint64_t count = le(zip, eocd + 10, 2), p = le(zip, eocd + 16, 4);
    if ((count == 0xFFFF || p == 0xFFFFFFFF) && eocd >= 20) {
        const std::uint64_t z = le(zip, eocd - 20 + 8, 8);
        if (z + 56 > zip.size())
            return names;
        count = le(zip, z + 32, 8);
        p = le(zip, z + 48, 8);
    }
    for (std::uint64_t i = 0; i < count && p + 46 <= zip.size(); ++i) {
        const std::uint64_t n = le(zip, p + 28, 2), e = le(zip, p + 30, 2), k = le(zip, p + 32, 2);
        if (p + 46 + n > zip.size())
            break;
        names.push_back(zip.substr(p + 46, n));
        p += 46 + n + e + k;
    }
    return names;
}

} // namespace zipcheck
