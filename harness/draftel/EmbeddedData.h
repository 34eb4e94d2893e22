#ifndef DRAFTEL_EMBEDDEDDATA_H
#define DRAFTEL_EMBEDDEDDATA_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

namespace draftel {

// Spool is the host's store of what embedding took into its documents: one anonymous file in
// the temporary folder (no name, so nothing is ever left behind), appended to and read back
// in place. Large images then cost the host disk, not memory.
class Spool {
public:
    // Spool opens the file; a spool that could not be made fails every append.
    Spool();
    ~Spool();
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;

    // append copies the `size` bytes of the open file `fd` from its start to the spool's end
    // and returns where they start, or -1 when they could not all be copied.
    std::int64_t append(int fd, std::uint64_t size);

    // read copies up to `n` bytes from `offset` into `buffer` and returns how many it copied.
    std::size_t read(std::uint64_t offset, char* buffer, std::size_t n) const;

    // size returns the bytes the spool holds.
    std::uint64_t size() const { return fEnd; }

    // room returns how many more bytes the spool may take: what its file system has free for
    // unprivileged users beyond a reserve left to everything else (a twentieth of the file
    // system, at most kReserve). 0 when the spool could not be made or its file system cannot
    // tell.
    std::uint64_t room() const;

    // kReserve is the most free space the spool leaves untaken.
    static const std::uint64_t kReserve = 64u << 20;

private:
    int fFd;
    std::uint64_t fEnd = 0;
};

// EmbeddedData is the content of one embedded image: a span of a document's spool.
class EmbeddedData {
public:
    // EmbeddedData is empty.
    EmbeddedData() = default;
    // EmbeddedData is the `size` bytes at `offset` of `spool`.
    EmbeddedData(std::shared_ptr<const Spool> spool, std::uint64_t offset, std::uint64_t size)
        : fSpool(std::move(spool)), fOffset(offset), fSize(size) {}

    // size returns the number of bytes.
    std::uint64_t size() const { return fSize; }
    // empty is true when there are none.
    bool empty() const { return fSize == 0; }
    // read copies up to `n` bytes from `offset` (within the content) into `buffer` and returns
    // how many it copied: 0 at the end.
    std::size_t read(std::uint64_t offset, char* buffer, std::size_t n) const;
    // bytes returns the whole content.
    std::string bytes() const;

private:
    std::shared_ptr<const Spool> fSpool;
    std::uint64_t fOffset = 0;
    std::uint64_t fSize = 0;
};

// operator== compares the content with `bytes`.
inline bool operator==(const EmbeddedData& data, const std::string& bytes) {
    return data.size() == bytes.size() && data.bytes() == bytes;
}
inline bool operator==(const EmbeddedData& data, const char* bytes) {
    return data == std::string(bytes);
}

// operator<< writes the content's size, for messages.
inline std::ostream& operator<<(std::ostream& out, const EmbeddedData& data) {
    return out << "<" << data.size() << " embedded bytes>";
}

} // namespace draftel

#endif
