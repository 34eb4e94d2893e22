// ZipHeaderCheck.h: an independent check that every central-directory record of a ZIP archive
// agrees with the local header it points to (and with the data descriptor behind the data),
// field by field. It reads the bytes itself, without the package library, so that tests can
// judge what the library writes. Readers such as Python's zipfile never compare the two
// headers; unzip and 7-Zip do, and reject an archive whose headers disagree. The offsets read
// are those of the record tables in pkglib/src/ZipRecords.h.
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

// forEachBlock calls visit(id, at, size) for each block of `extra` whose 4-byte header lies
// inside it (`at` is where the header starts, `size` the data size it declares), in order;
// visit returns false to stop.
template <class Visit>
void forEachBlock(const std::string& extra, Visit visit) {
    for (std::size_t at = 0; at + 4 <= extra.size();) {
        const std::size_t size = le(extra, at + 2, 2);
        if (!visit(le(extra, at, 2), at, size))
            return;
        at += 4 + size;
    }
}

// zip64Values reads the values of the ZIP64 block of `extra` for the 32-bit fields that hold
// the marker, in the order uncompressed, compressed, offset; `local` blocks hold both sizes.
inline bool zip64Values(const std::string& extra, bool local, std::uint64_t* values[3]) {
    bool found = false;
    forEachBlock(extra, [&](std::uint64_t id, std::size_t at, std::size_t size) {
        if (id != 1)
            return true;
        std::size_t p = at + 4;
        for (int i = 0; i < 3; ++i) {
            if (values[i] == nullptr || (!local && *values[i] != 0xFFFFFFFF) ||
                p + 8 > at + 4 + size || p + 8 > extra.size())
                continue;
            *values[i] = le(extra, p, 8);
            p += 8;
        }
        found = true;
        return false;
    });
    return found;
}

// readCommon reads the fields both headers have, which follow each other in the same order
// from `at` (the version needed) on: 6 bytes in from a central record, 4 from a local header.
inline void readCommon(const std::string& zip, std::uint64_t at, Fields& f) {
    f.versionNeeded = le(zip, at, 2);
    f.flags = le(zip, at + 2, 2);
    f.method = le(zip, at + 4, 2);
    f.time = le(zip, at + 6, 2);
    f.date = le(zip, at + 8, 2);
    f.crc = le(zip, at + 10, 4);
    f.compressed = le(zip, at + 14, 4);
    f.uncompressed = le(zip, at + 18, 4);
}

// findDirectory sets `count` and `offset` to the central directory's record count and start,
// through the ZIP64 end record where the classic one holds markers, and returns "", or says
// what is missing.
inline std::string findDirectory(const std::string& zip, std::uint64_t& count,
                                 std::uint64_t& offset) {
    const std::size_t eocd = zip.size() < 22 ? std::string::npos : zip.rfind("PK\x05\x06");
    if (eocd == std::string::npos || eocd + 22 > zip.size())
        return "no end record";
    count = le(zip, eocd + 10, 2);
    offset = le(zip, eocd + 16, 4);
    if (count == 0xFFFF || offset == 0xFFFFFFFF) {
        if (eocd < 20 || le(zip, eocd - 20, 4) != 0x07064B50)
            return "no ZIP64 locator";
        const std::uint64_t z = le(zip, eocd - 20 + 8, 8);
        if (z + 56 > zip.size() || le(zip, z, 4) != 0x06064B50)
            return "no ZIP64 end record";
        count = le(zip, z + 32, 8);
        offset = le(zip, z + 48, 8);
    }
    return std::string();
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
    std::uint64_t count = 0, cdOffset = 0;
    const std::string missing = detail::findDirectory(zip, count, cdOffset);
    if (!missing.empty())
        return broken(missing);
    std::uint64_t p = cdOffset;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (p + 46 > zip.size() || le(zip, p, 4) != 0x02014B50)
            return broken("central record " + std::to_string(i) + " is not there");
        detail::Fields c, l;
        detail::readCommon(zip, p + 6, c);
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
        detail::readCommon(zip, offset + 4, l);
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
            detail::forEachBlock(localExtra,
                                 [&](std::uint64_t id, std::size_t at, std::size_t size) {
                                     if (id != 1)
                                         r.localExtra += localExtra.substr(at, 4 + size);
                                     return true;
                                 });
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
    std::uint64_t count = 0, p = 0;
    if (!detail::findDirectory(zip, count, p).empty())
        return names;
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
