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
// largest first (one of them alone may take as long as all the rest), the others in order, at
// most a bounded number of entries ahead of the one the caller waits for, so that memory stays
// bounded however many files there are. A thread with no file to start helps with the blocks
// of a large file another thread started, so that one big file uses every thread.
class DeflatePool {
public:
    DeflatePool(const SourceList& sources, unsigned threads);
    // ~DeflatePool stops the threads; results not taken are dropped.
    ~DeflatePool();

    DeflatePool(const DeflatePool&) = delete;
    DeflatePool& operator=(const DeflatePool&) = delete;

    // take waits for the file at position `index` of the sources and hands its result over;
    // positions are taken in increasing order, directories skipped by the caller.
    Deflated take(std::size_t index);

    // kLargeFile is the size from which a file starts before its turn; kLargeAhead bounds the
    // bytes of large files started and not yet taken (at least one may always start).
    static const std::uint64_t kLargeFile = 4u << 20;
    static const std::uint64_t kLargeAhead = 1024u << 20;

private:
    void work();
    // pick returns the next position to deflate, or fSources.size() when none may start now.
    std::size_t pick();
    // helpable returns a started file with blocks no thread took yet, or null.
    std::shared_ptr<pkg::BlockDeflate> helpable();

    const SourceList& fSources;
    std::mutex fLock;
    std::condition_variable fReady; // a result is finished
    std::condition_variable fRoom;  // the caller moved on, or a file has blocks to help with
    std::vector<std::unique_ptr<Deflated>> fResults;
    std::vector<bool> fDone;
    std::vector<bool> fStarted;
    std::vector<std::shared_ptr<pkg::BlockDeflate>> fActive; // files of several blocks now
    std::size_t fRunning = 0;                                // files being deflated now
    std::vector<std::size_t> fLarge; // positions of large files, largest first
    std::size_t fLargeNext = 0;      // next of fLarge to start
    std::uint64_t fLargeAhead = 0;   // bytes of large files started and not taken
    std::size_t fNext = 0;           // next position to start
    std::size_t fTaken = 0;          // positions below this were taken
    std::size_t fWaiting = SIZE_MAX; // the position the caller waits for
    std::size_t fWindow;             // positions started at most this far beyond fTaken
    bool fStop = false;              // the pool goes: files being deflated are left unfinished
    std::vector<std::thread> fThreads;
};

} // namespace pkgtool
