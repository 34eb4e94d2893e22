// ZipBuilder.h: writes ZIP archives record by record (or single records: localRecord,
// centralRecord, endRecord, zip64EndRecords), so that tests can make archives that no
// well-behaved producer would: sizes that lie, central records sharing one local record, counts
// that lie, extra fields that overrun, names no extraction should follow. The records' fields,
// in the order written here, are those of the tables in pkglib/src/ZipRecords.h.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ziptest {

// deflateRaw returns `bytes` as a raw deflate stream (no zlib header), as ZIP method 8 stores it.
inline std::string deflateRaw(const std::string& bytes) {
    z_stream z{};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, static_cast<uLong>(bytes.size())) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// crc returns the CRC-32 of `bytes`.
inline std::uint32_t crc(const std::string& bytes) {
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// le appends `value` as `width` little-endian bytes.
inline void le(std::string& out, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Member describes one entry: what its local and central records say. `stored` is the data as
// it lies in the archive (already deflated for method 8). The defaults are those of an ordinary
// Unix producer; bare() clears them.
struct Member {
    std::string name;
    std::string stored;
    std::uint16_t madeBy = 0x031E; // Unix, version 3.0
    std::uint16_t versionNeeded = 20;
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
    std::uint16_t dosTime = 0x5421; // 10:33
    std::uint16_t dosDate = 0x5C21; // 2026-01-01
    std::uint32_t crc = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t size = 0;
    std::string localExtra;
    std::string centralExtra;
    std::string comment; // the central record's
    std::uint32_t externalAttributes = 0;
};

// bare makes a member named `name` whose every other field is zero: no producer, no version,
// no time, no sizes, no data.
inline Member bare(const std::string& name) {
    Member m;
    m.name = name;
    m.madeBy = m.versionNeeded = m.dosTime = m.dosDate = 0;
    return m;
}

// localRecord returns the local header of `m`, its name, its local extra field and its data.
inline std::string localRecord(const Member& m) {
    std::string out;
    le(out, 0x04034B50, 4);
    le(out, m.versionNeeded, 2);
    le(out, m.flags, 2);
    le(out, m.method, 2);
    le(out, m.dosTime, 2);
    le(out, m.dosDate, 2);
    le(out, m.crc, 4);
    le(out, m.compressedSize, 4);
    le(out, m.size, 4);
    le(out, m.name.size(), 2);
    le(out, m.localExtra.size(), 2);
    return out + m.name + m.localExtra + m.stored;
}

// centralRecord returns the central header of `m` pointing at the local header at `offset`,
// its name, its central extra field and its comment.
inline std::string centralRecord(const Member& m, std::uint32_t offset) {
    std::string out;
    le(out, 0x02014B50, 4);
    le(out, m.madeBy, 2);
    le(out, m.versionNeeded, 2);
    le(out, m.flags, 2);
    le(out, m.method, 2);
    le(out, m.dosTime, 2);
    le(out, m.dosDate, 2);
    le(out, m.crc, 4);
    le(out, m.compressedSize, 4);
    le(out, m.size, 4);
    le(out, m.name.size(), 2);
    le(out, m.centralExtra.size(), 2);
    le(out, m.comment.size(), 2);
    le(out, 0, 2); // disk
    le(out, 0, 2); // internal attributes
    le(out, m.externalAttributes, 4);
    le(out, offset, 4);
    return out + m.name + m.centralExtra + m.comment;
}

// endRecord returns a classic end record on disk 0 that claims `count` entries in a central
// directory of `cdSize` bytes at `cdOffset`, followed by the archive comment.
inline std::string endRecord(std::uint16_t count, std::uint32_t cdSize, std::uint32_t cdOffset,
                             const std::string& comment = "") {
    std::string out;
    le(out, 0x06054B50, 4);
    le(out, 0, 2);
    le(out, 0, 2);
    le(out, count, 2);
    le(out, count, 2);
    le(out, cdSize, 4);
    le(out, cdOffset, 4);
    le(out, comment.size(), 2);
    return out + comment;
}

// zip64EndRecords returns a ZIP64 end record (56 bytes) that claims `count` entries in
// `cdSize` bytes at `cdOffset`, and its locator (20 bytes) pointing at `recordOffset`, where the
// record lies unless the test says otherwise.
inline std::string zip64EndRecords(std::uint64_t count, std::uint64_t cdSize,
                                   std::uint64_t cdOffset, std::uint64_t recordOffset) {
    std::string out;
    le(out, 0x06064B50, 4);
    le(out, 44, 8);
    le(out, 45, 2);
    le(out, 45, 2);
    le(out, 0, 4);
    le(out, 0, 4);
    le(out, count, 8);
    le(out, count, 8);
    le(out, cdSize, 8);
    le(out, cdOffset, 8);
    le(out, 0x07064B50, 4);
    le(out, 0, 4);
    le(out, recordOffset, 8);
    le(out, 1, 4);
    return out;
}

// stored makes a member holding `bytes` uncompressed, with true sizes and CRC.
inline Member stored(const std::string& name, const std::string& bytes) {
    Member m;
    m.name = name;
    m.stored = bytes;
    m.crc = crc(bytes);
    m.compressedSize = m.size = static_cast<std::uint32_t>(bytes.size());
    return m;
}

// deflated makes a member holding `bytes` deflated, with true sizes and CRC.
inline Member deflated(const std::string& name, const std::string& bytes) {
    Member m;
    m.name = name;
    m.stored = deflateRaw(bytes);
    m.method = 8;
    m.crc = crc(bytes);
    m.compressedSize = static_cast<std::uint32_t>(m.stored.size());
    m.size = static_cast<std::uint32_t>(bytes.size());
    return m;
}

// ZipBuilder collects local records (with their data) and central records, then the end record.
class ZipBuilder {
public:
    // addLocal appends the local header and data of `m` and returns the header's offset.
    std::uint32_t addLocal(const Member& m) {
        std::uint32_t offset = static_cast<std::uint32_t>(fBytes.size());
        fBytes += localRecord(m);
        return offset;
    }
    // addCentral records a central header for `m` that points at `offset`.
    void addCentral(const Member& m, std::uint32_t offset) {
        fCentral += centralRecord(m, offset);
        ++fCount;
    }
    // add appends a member's local record and its central record.
    void add(const Member& m) { addCentral(m, addLocal(m)); }
    // raw appends bytes between the records (data descriptors, junk).
    void raw(const std::string& bytes) { fBytes += bytes; }
    // finish returns the archive: the central records, then an end record whose count is the
    // number of central records unless `count` is given.
    std::string finish(long count = -1, const std::string& comment = "") const {
        std::string out = fBytes;
        std::uint32_t cdOffset = static_cast<std::uint32_t>(out.size());
        out += fCentral;
        std::uint16_t n = static_cast<std::uint16_t>(count < 0 ? fCount : count);
        return out + endRecord(n, static_cast<std::uint32_t>(fCentral.size()), cdOffset, comment);
    }
    // finishZip64 returns the archive with a ZIP64 end record (claiming `count` entries) and its
    // locator (pointing at `locatorTarget`, or at the ZIP64 end record when negative) before a
    // classic end record whose fields all say "see the ZIP64 record".
    std::string finishZip64(std::uint64_t count, long long locatorTarget = -1) const {
        std::string out = fBytes;
        std::uint64_t cdOffset = out.size();
        out += fCentral;
        std::uint64_t zip64Offset = out.size();
        out += zip64EndRecords(count, fCentral.size(), cdOffset,
                               locatorTarget < 0 ? zip64Offset
                                                 : static_cast<std::uint64_t>(locatorTarget));
        out += endRecord(0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
        return out;
    }
    // size returns the length of what has been appended so far (locals and raw bytes).
    std::uint32_t size() const { return static_cast<std::uint32_t>(fBytes.size()); }

private:
    std::string fBytes;
    std::string fCentral;
    long fCount = 0;
};

} // namespace ziptest
