// BlockDeflate.cpp: the blocks of one content deflated apart and joined, as parallel gzip
// tools do it.
#include <pkglib/BlockDeflate.h>

#include <pkglib/PkgCRC32.h>

#include <zlib.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace pkg {

namespace {

// kSlot is the room each block has in the temporary file: more than deflate can make of a
// block (its bound plus the sync flush's marker). The file is sparse where blocks are short.
const std::uint64_t kSlot = BlockDeflate::kBlockSize + BlockDeflate::kBlockSize / 8 + 1024;

// ThreadDeflater is one thread's zlib stream and buffers, made once and reset for each block:
// starting a stream costs far more than resetting one, and fresh buffers would be filled.
struct ThreadDeflater {
    z_stream z{};
    bool ready = false;
    std::unique_ptr<unsigned char[]> in;  // the window before the block, the block, one byte
    std::unique_ptr<unsigned char[]> out; // the block's compressed bytes
    ThreadDeflater() {
        ready = ::deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) ==
                Z_OK;
        if (ready) {
            in.reset(new unsigned char[BlockDeflate::kWindow + BlockDeflate::kBlockSize + 1]);
            out.reset(new unsigned char[kSlot]);
        }
    }
    ~ThreadDeflater() {
        if (ready)
            ::deflateEnd(&z);
    }
    ThreadDeflater(const ThreadDeflater&) = delete;
    ThreadDeflater& operator=(const ThreadDeflater&) = delete;
};

ThreadDeflater& threadDeflater() {
    thread_local ThreadDeflater deflater;
    return deflater;
}

// Block is one block's result: its compressed bytes in memory, or at its slot in the file.
struct Block {
    bool done = false;
    bool last = false;
    bool spilled = false;
    std::uint64_t inSize = 0;
    std::uint32_t crc = 0;
    std::uint64_t length = 0;
    std::string data;
};

} // namespace

struct BlockDeflate::State {
    ReadAt read;
    std::uint64_t budget;
    mutable std::mutex lock;
    std::condition_variable finished; // a block is done
    std::deque<Block> blocks;
    std::size_t taken = 0;           // blocks handed to a thread
    std::size_t done = 0;            // of those, blocks finished
    std::size_t lastSeen = SIZE_MAX; // the first block known to end the content
    std::uint64_t inMemory = 0;
    bool stopped = false;
    std::string failure;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> spill{nullptr, &std::fclose};
    // The joined stream, settled by wait().
    bool settled = false;
    std::size_t blockCount = 0;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressed = 0;

    State(ReadAt r, std::uint64_t b) : read(std::move(r)), budget(b) {}

    bool open() const { return !stopped && failure.empty(); }
    bool claimable() const { return open() && (lastSeen == SIZE_MAX || taken <= lastSeen); }
    void fail(const std::string& why) {
        if (failure.empty())
            failure = why;
    }
    bool deflateBlock(std::size_t index, Block& result, std::string& why);
    bool keep(std::size_t index, Block& result, const unsigned char* bytes, std::size_t n,
              std::string& why);
};

// readFully reads `n` bytes, or what is left up to the end of the content: a read gives fewer
// only at the end, so a small file costs one read and not a second one that finds the end.
static long long readFully(const BlockDeflate::ReadAt& read, unsigned char* buffer, std::size_t n,
                           std::uint64_t offset) {
    for (;;) {
        const long long r = read(buffer, n, offset);
        if (r < 0 && errno == EINTR)
            continue;
        return r;
    }
}

bool BlockDeflate::State::deflateBlock(std::size_t index, Block& result, std::string& why) {
    ThreadDeflater& t = threadDeflater();
    if (!t.ready) {
        why = "cannot start deflating";
        return false;
    }
    const std::uint64_t offset = static_cast<std::uint64_t>(index) * kBlockSize;
    const std::size_t window = index == 0 ? 0 : kWindow;
    // One byte past the block tells whether another block follows.
    const long long got = readFully(read, t.in.get(), window + kBlockSize + 1, offset - window);
    if (got < 0) {
        why = std::strerror(errno);
        return false;
    }
    const std::size_t have = static_cast<std::size_t>(got);
    const std::size_t dictionary = have < window ? have : window;
    const std::size_t n = have - dictionary > kBlockSize ? kBlockSize : have - dictionary;
    result.last = have - dictionary <= kBlockSize;
    result.inSize = n;
    unsigned char* data = t.in.get() + dictionary;
    result.crc = updateCRC32(0, data, n);
    z_stream& z = t.z;
    if (::deflateReset(&z) != Z_OK ||
        (dictionary != 0 &&
         ::deflateSetDictionary(&z, t.in.get(), static_cast<uInt>(dictionary)) != Z_OK)) {
        why = "cannot deflate";
        return false;
    }
    z.next_in = data;
    z.avail_in = static_cast<uInt>(n);
    z.next_out = t.out.get();
    z.avail_out = static_cast<uInt>(kSlot);
    const int status = ::deflate(&z, result.last ? Z_FINISH : Z_SYNC_FLUSH);
    const bool ok = result.last ? status == Z_STREAM_END
                                : status == Z_OK && z.avail_in == 0 && z.avail_out != 0;
    if (!ok) {
        why = "cannot deflate";
        return false;
    }
    return keep(index, result, t.out.get(), kSlot - z.avail_out, why);
}

bool BlockDeflate::State::keep(std::size_t index, Block& result, const unsigned char* bytes,
                               std::size_t n, std::string& why) {
    result.length = n;
    int fd = -1;
    {
        std::lock_guard<std::mutex> hold(lock);
        if (inMemory + n <= budget) {
            inMemory += n;
            result.data.assign(reinterpret_cast<const char*>(bytes), n);
            return true;
        }
        if (!spill) {
            spill.reset(std::tmpfile());
            if (!spill) {
                why = std::string("cannot make a temporary file: ") + std::strerror(errno);
                return false;
            }
        }
        fd = ::fileno(spill.get());
    }
    result.spilled = true;
    const off_t at = static_cast<off_t>(index * kSlot);
    for (std::size_t put = 0; put < n;) {
        const ssize_t w = ::pwrite(fd, bytes + put, n - put, at + static_cast<off_t>(put));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            why = std::string("cannot write a temporary file: ") + std::strerror(errno);
            return false;
        }
        put += static_cast<std::size_t>(w);
    }
    return true;
}

BlockDeflate::BlockDeflate(ReadAt read, std::uint64_t memoryBudget)
    : fState(new State(std::move(read), memoryBudget)) {}

BlockDeflate::~BlockDeflate() = default;

BlockDeflate::ReadAt BlockDeflate::readingDescriptor(int fd, std::uint64_t knownSize) {
    return [fd, knownSize](void* buffer, std::size_t n, std::uint64_t offset) -> long long {
        std::size_t got = 0;
        while (got < n) {
            const ssize_t r = ::pread(fd, static_cast<unsigned char*>(buffer) + got, n - got,
                                      static_cast<off_t>(offset + got));
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0)
                return -1;
            got += static_cast<std::size_t>(r);
            if (r == 0 || offset + got >= knownSize)
                break;
        }
        return static_cast<long long>(got);
    };
}

void BlockDeflate::work() {
    while (workBlock()) {
    }
}

bool BlockDeflate::workBlock() {
    State& s = *fState;
    std::size_t index;
    Block* block;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        if (!s.claimable())
            return false;
        index = s.taken++;
        if (s.blocks.size() <= index)
            s.blocks.resize(index + 1);
        block = &s.blocks[index]; // a deque keeps its elements where they are
    }
    Block result;
    std::string why;
    const bool ok = s.deflateBlock(index, result, why);
    std::lock_guard<std::mutex> hold(s.lock);
    if (ok) {
        result.done = true;
        if (result.last && index < s.lastSeen)
            s.lastSeen = index;
        *block = std::move(result);
    } else if (!why.empty()) {
        s.fail(why);
    }
    ++s.done;
    s.finished.notify_all();
    return true;
}

bool BlockDeflate::hasWork() const {
    std::lock_guard<std::mutex> hold(fState->lock);
    return fState->claimable();
}

bool BlockDeflate::finished() const {
    std::lock_guard<std::mutex> hold(fState->lock);
    return fState->done == fState->taken && !fState->claimable();
}

bool BlockDeflate::wait() {
    State& s = *fState;
    std::unique_lock<std::mutex> hold(s.lock);
    s.finished.wait(hold, [&] { return s.done == s.taken && !s.claimable(); });
    if (!s.open())
        return false;
    if (s.settled)
        return true;
    std::uint32_t crc = 0;
    std::uint64_t size = 0, compressed = 0;
    for (std::size_t i = 0; i <= s.lastSeen; ++i) {
        const Block& b = s.blocks[i];
        // Only a file that got shorter while it was read has an empty block after a full one.
        if (i != 0 && b.inSize == 0) {
            s.fail("the file changed while it was read");
            return false;
        }
        crc = i == 0 ? b.crc
                     : static_cast<std::uint32_t>(
                           ::crc32_combine(crc, b.crc, static_cast<z_off_t>(b.inSize)));
        size += b.inSize;
        compressed += b.length;
    }
    s.blockCount = s.lastSeen + 1;
    s.size = size;
    s.crc = crc;
    // An empty content is no stream at all, as an empty entry is stored.
    s.compressed = size == 0 ? 0 : compressed;
    s.settled = true;
    return true;
}

void BlockDeflate::stop() {
    std::lock_guard<std::mutex> hold(fState->lock);
    fState->stopped = true;
    fState->finished.notify_all();
}

std::string BlockDeflate::failure() const {
    std::lock_guard<std::mutex> hold(fState->lock);
    return fState->failure;
}

std::uint64_t BlockDeflate::size() const {
    return fState->size;
}
std::uint32_t BlockDeflate::crc() const {
    return fState->crc;
}
std::uint64_t BlockDeflate::compressedSize() const {
    return fState->compressed;
}

bool BlockDeflate::writeTo(const std::function<void(const char*, std::size_t)>& sink) {
    State& s = *fState;
    if (!s.settled || s.compressed == 0)
        return s.settled;
    std::vector<char> buffer;
    for (std::size_t i = 0; i < s.blockCount; ++i) {
        Block& b = s.blocks[i];
        if (!b.spilled) {
            sink(b.data.data(), b.data.size());
            std::string().swap(b.data);
            continue;
        }
        buffer.resize(static_cast<std::size_t>(b.length));
        const int fd = ::fileno(s.spill.get());
        std::size_t got = 0;
        while (got < buffer.size()) {
            const ssize_t r = ::pread(fd, buffer.data() + got, buffer.size() - got,
                                      static_cast<off_t>(i * kSlot + got));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0) {
                std::lock_guard<std::mutex> hold(s.lock);
                s.fail("cannot read back its temporary file");
                return false;
            }
            got += static_cast<std::size_t>(r);
        }
        sink(buffer.data(), buffer.size());
    }
    return true;
}

} // namespace pkg
