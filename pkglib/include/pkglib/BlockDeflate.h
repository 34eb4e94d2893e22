// BlockDeflate.h: deflating one content in independent blocks on any number of threads, joined
// into one raw deflate stream whose bytes depend only on the content.
#pragma once

#include <pkglib/PkgExport.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace pkg {

// BlockDeflate deflates a content of any length as entries are deflated (raw deflate, zlib's
// default level, memory level 9, default strategy), cut into blocks of kBlockSize bytes. Each
// block is deflated on its own, primed with the kWindow bytes before it, and ends on a byte
// boundary (a sync flush; the last block finishes the stream), so that the blocks joined in
// order are one valid deflate stream. Which thread deflates which block changes nothing: the
// bytes are the same for one thread or many. A content of one block is exactly what one
// deflate stream over it gives. The CRC-32 of the blocks is combined in order. Compressed
// bytes beyond the memory budget wait in an unnamed temporary file.
class PKGLIB_API BlockDeflate {
public:
    // kBlockSize is the uncompressed length of every block but the last.
    static const std::size_t kBlockSize = 1024 * 1024;
    // kWindow is how much of the content before a block primes it: deflate's whole window.
    static const std::size_t kWindow = 32 * 1024;

    // ReadAt reads up to `n` bytes at `offset` of the content into `buffer` and returns how
    // many it read (fewer only at the end), or -1 with errno set. It is called from several
    // threads at once.
    typedef std::function<long long(void* buffer, std::size_t n, std::uint64_t offset)> ReadAt;

    // BlockDeflate prepares deflating the content that `read` delivers, up to its end; at
    // most `memoryBudget` compressed bytes are held in memory.
    BlockDeflate(ReadAt read, std::uint64_t memoryBudget);
    // readingDescriptor returns a ReadAt that reads `fd` with pread; `fd` must stay open. A
    // read that gives fewer bytes before `knownSize` (the size the file had when it was looked
    // at) is continued, since some file systems return short reads before the end; one that
    // gives fewer at or past it is taken as the end, which spares small files a second read.
    static ReadAt readingDescriptor(int fd, std::uint64_t knownSize = UINT64_MAX);
    ~BlockDeflate();
    BlockDeflate(const BlockDeflate&) = delete;
    BlockDeflate& operator=(const BlockDeflate&) = delete;

    // work deflates blocks that no thread took yet until none is left; any number of threads
    // may work at once. It returns at once when a block failed or stop() was called.
    void work();
    // workBlock deflates one block that no thread took yet, if any, and returns whether it
    // did; a scheduler that has other work for its threads takes blocks one at a time.
    bool workBlock();
    // hasWork is true while blocks remain that no thread took.
    bool hasWork() const;
    // finished is true once wait() would return at once: every block is deflated, or the
    // content failed or was stopped and no thread is still on a block.
    bool finished() const;
    // wait returns once every block taken is deflated: true when the content is complete,
    // false when it failed (failure() says why) or was stopped.
    bool wait();
    // stop makes blocks not yet taken be left alone, and wait() return false.
    void stop();

    // failure is what went wrong reading, deflating or keeping the output, or empty.
    std::string failure() const;
    // size is the length of the content read, crc its CRC-32, compressedSize the length of
    // the deflate stream; all valid after wait() returned true. An empty content has no
    // stream at all (compressedSize 0).
    std::uint64_t size() const;
    std::uint32_t crc() const;
    std::uint64_t compressedSize() const;
    // writeTo hands the deflate stream to `sink` in order, after wait() returned true; false
    // with failure() set when the temporary file could not be read back.
    bool writeTo(const std::function<void(const char* bytes, std::size_t n)>& sink);

private:
    struct State;
    std::unique_ptr<State> fState;
};

} // namespace pkg
