// ParallelDeflate.h: deflating the files of a package on several threads, handed out in order.
#pragma once

#include "PkgToolSources.h"

#include <pkglib/BlockDeflate.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace pkgtool {

// Deflated is one file's content deflated in blocks (pkg::BlockDeflate), finished, with the
// descriptor it was read through; or why it could not be.
struct Deflated {
    std::shared_ptr<pkg::BlockDeflate> content;
    std::shared_ptr<void> file; // keeps the descriptor open while blocks are read
    std::string failure;        // what went wrong reading or deflating, or empty
    std::string failedPath;     // the path that failed
};

// kDeflateBudget is the compressed bytes of one file held in memory at most; the rest waits in
// a temporary file.
const std::uint64_t kDeflateBudget = 64u << 20;

// startDeflate opens `source`'s file and prepares deflating it into `out`, holding at most
// `budget` compressed bytes in memory; false with the failure set when it cannot be opened.
// Content that cannot be read at an offset (a pipe named outright) is first copied into a
// temporary file.
bool startDeflate(const Source& source, Deflated& out, std::uint64_t budget = kDeflateBudget);

// deflateSource deflates `source`'s file on the calling thread, holding at most `budget`
// compressed bytes in memory: the bytes are the same as the pool's on any number of threads.
Deflated deflateSource(const Source& source, std::uint64_t budget = kDeflateBudget);

// DeflatePool deflates the files among `sources` on `threads` threads. Large files start first,
// largest first (one of them alone may take as long as all the rest), and are deflated a block
// at a time by whichever thread is free, so that one big file uses every thread. The others go
// in order, at most a bounded number of entries ahead of the one the caller waits for, so that
// memory stays bounded however many files there are; a few of them always come before the
// blocks of large files, so that the writer stores entries while the large files are deflated
// instead of waiting for them and then storing everything else alone.
class DeflatePool {
public:
    DeflatePool(SourceList& sources, unsigned threads);
    // ~DeflatePool stops the threads; results not taken are dropped.
    ~DeflatePool();

    DeflatePool(const DeflatePool&) = delete;
    DeflatePool& operator=(const DeflatePool&) = delete;

    // take waits for the file at position `index` of the sources and hands its result over;
    // positions are taken in increasing order, directories skipped by the caller.
    Deflated take(std::size_t index);
    // forgetBefore lets the sources before `index`, all taken, go (SourceList::forgetBefore)
    // while the threads look ahead.
    void forgetBefore(std::size_t index);

    // kLargeFile is the size from which a file starts before its turn; kLargeAhead bounds the
    // bytes of large files started and not yet taken (at least one may always start).
    static const std::uint64_t kLargeFile = 4u << 20;
    static const std::uint64_t kLargeAhead = 1024u << 20;
    // kOrderAhead bounds the bytes of the files started in their turn and not yet taken (at
    // least one may always start): what their deflated bytes hold in memory.
    static const std::uint64_t kOrderAhead = 64u << 20;

private:
    // Shared is a file of several blocks being deflated by any thread, a block at a time.
    struct Shared {
        std::size_t index;
        std::shared_ptr<pkg::BlockDeflate> content;
        std::unique_ptr<Deflated> result;
    };

    void work();
    // nextInOrder sets `index` to the next position in order that may start while fewer than
    // `ahead` positions started in order wait for the caller; false when none may.
    bool nextInOrder(std::size_t ahead, std::size_t& index);
    // nextLarge sets `index` to the next large file that may start; false when none may.
    bool nextLarge(std::size_t& index);
    // helpable returns a file of several blocks with blocks no thread took yet, or null.
    Shared* helpable();
    // Each of these is called and returns with fLock held in `hold`.
    // deflateWhole deflates the one-block file at `index` on this thread.
    void deflateWhole(std::size_t index, std::unique_lock<std::mutex>& hold);
    // startShared opens the file at `index` and lets every thread take its blocks.
    void startShared(std::size_t index, std::unique_lock<std::mutex>& hold);
    // deflateBlock deflates a block of `shared`, and hands the file over once it is complete.
    void deflateBlock(Shared& shared, std::unique_lock<std::mutex>& hold);
    // finish hands over the result of the file at `index`.
    void finish(std::size_t index, std::unique_ptr<Deflated> result);

    SourceList& fSources; // its threads read it, and the writer lets it go, under fLock only
    std::mutex fLock;
    std::condition_variable fReady; // a result is finished
    std::condition_variable fRoom;  // the caller moved on, or a file has blocks to help with
    // The results not yet taken, a window's worth and the large files started ahead: not a
    // slot for each of a million entries.
    std::unordered_map<std::size_t, std::unique_ptr<Deflated>> fResults;
    std::vector<bool> fDone;
    std::vector<bool> fStarted;
    std::vector<bool> fInOrder;      // started in its turn, not ahead of it as a large file
    std::vector<Shared> fShared;     // files of several blocks being deflated now
    std::size_t fRunning = 0;        // files being deflated now
    std::vector<std::size_t> fLarge; // positions of large files, largest first
    std::size_t fLargeNext = 0;      // next of fLarge to start
    std::uint64_t fLargeAhead = 0;   // bytes of large files started and not taken
    std::size_t fNext = 0;           // next position to start in order
    std::size_t fTaken = 0;          // positions below this were taken
    std::size_t fAhead = 0;          // positions started in order and not yet taken
    std::uint64_t fAheadBytes = 0;   // and their bytes
    std::size_t fWaiting = SIZE_MAX; // the position the caller waits for
    std::size_t fIdle = 0;           // threads waiting for room or for work
    std::size_t fWindow;             // positions started at most this far beyond fTaken
    std::size_t fLead;               // positions in order that come before large files' blocks
    bool fStop = false;              // the pool goes: files being deflated are left unfinished
    std::vector<std::thread> fThreads;
};

} // namespace pkgtool
