// ByteCursor.h: bounds-checked little-endian readers and writers over byte buffers.
#ifndef PKGLIB_BYTECURSOR_H
#define PKGLIB_BYTECURSOR_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pkg {
namespace zip {

// ByteCursor is the position over a buffer of size bytes that ByteReader and ByteWriter share,
// with their sticky failure: a step that would pass the end moves nothing and fails the cursor
// for good.
template <class Byte>
class ByteCursor {
public:
    // ok is false once any read or write has run past the end.
    bool ok() const { return fOK; }
    // remaining returns the bytes not yet read or written (0 after a failure).
    std::size_t remaining() const { return fOK ? fSize - fPos : 0; }
    // position returns the offset of the next byte to be read or written.
    std::size_t position() const { return fPos; }

protected:
    ByteCursor(Byte* data, std::size_t size) : fData(data), fSize(data ? size : 0) {}

    // take moves past n bytes and is true, or fails the cursor and is false.
    bool take(std::size_t n) {
        if (!fOK || n > fSize - fPos) {
            fOK = false;
            return false;
        }
        fPos += n;
        return true;
    }

    Byte* fData;
    std::size_t fSize;
    std::size_t fPos = 0;
    bool fOK = true;
};

// ByteReader reads little-endian integers and byte runs from a buffer it does not own. A read
// that would pass the end of the buffer reads nothing, returns 0 and makes the reader fail;
// the failure is sticky, so a parse can read a whole record and test ok() once.
class ByteReader : public ByteCursor<const std::uint8_t> {
public:
    // ByteReader over size bytes at data.
    ByteReader(const void* data, std::size_t size)
        : ByteCursor(static_cast<const std::uint8_t*>(data), size) {}

    // u8, u16, u32 and u64 read one little-endian integer, or fail and return 0.
    std::uint8_t u8() { return static_cast<std::uint8_t>(readLE(1)); }
    std::uint16_t u16() { return static_cast<std::uint16_t>(readLE(2)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(readLE(4)); }
    std::uint64_t u64() { return readLE(8); }

    // bytes copies the next n bytes to out as they stand, or fails and copies nothing.
    bool bytes(void* out, std::size_t n) {
        if (!take(n))
            return false;
        std::memcpy(out, fData + fPos - n, n);
        return true;
    }

    // skip moves past n bytes, or fails.
    bool skip(std::size_t n) { return take(n); }

    // sub returns a reader over the next n bytes and moves past them; when fewer remain, this
    // reader fails and the result is an empty, failed reader.
    ByteReader sub(std::size_t n) {
        if (!take(n)) {
            ByteReader empty(nullptr, 0);
            empty.fOK = false;
            return empty;
        }
        return ByteReader(fData + fPos - n, n);
    }

    // current returns a pointer to the next unread byte (valid for remaining() bytes).
    const std::uint8_t* current() const { return fData + fPos; }

private:
    std::uint64_t readLE(std::size_t n) {
        if (!take(n))
            return 0;
        std::uint64_t v = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        // On a little-endian host the bytes are the value: one load instead of a shift per
        // byte (every header is a run of such fields).
        std::memcpy(&v, fData + fPos - n, n);
#else
        for (std::size_t i = 0; i < n; ++i)
            v |= static_cast<std::uint64_t>(fData[fPos - n + i]) << (8 * i);
#endif
        return v;
    }
};

// ByteWriter writes little-endian integers and byte runs into a buffer it does not own, with
// the same sticky failure as ByteReader when a write would pass the end.
class ByteWriter : public ByteCursor<std::uint8_t> {
public:
    // ByteWriter over size bytes at data.
    ByteWriter(void* data, std::size_t size) : ByteCursor(static_cast<std::uint8_t*>(data), size) {}

    // u8, u16, u32 and u64 write one little-endian integer, or fail and write nothing.
    void u8(std::uint8_t v) { writeLE(v, 1); }
    void u16(std::uint16_t v) { writeLE(v, 2); }
    void u32(std::uint32_t v) { writeLE(v, 4); }
    void u64(std::uint64_t v) { writeLE(v, 8); }

    // bytes copies n bytes from data as they stand, or fails and writes nothing.
    bool bytes(const void* data, std::size_t n) {
        if (!take(n))
            return false;
        if (n != 0)
            std::memcpy(fData + fPos - n, data, n);
        return true;
    }

private:
    void writeLE(std::uint64_t v, std::size_t n) {
        if (!take(n))
            return;
        for (std::size_t i = 0; i < n; ++i)
            fData[fPos - n + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
};

} // namespace zip
} // namespace pkg

#endif // PKGLIB_BYTECURSOR_H
