// ParallelDeflate.h: deflating the files of a package on several threads, handed out in order.
#pragma once

#include "PkgToolSources.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pkgtool {

// Deflated is one file's content deflated exactly as the package library deflates an entry
// (raw deflate, zlib's default level, memory level 9, default strategy), with the CRC-32 and
// the size of what was read. The compressed bytes are in memory, or in an unnamed temporary
// file once the pool's memory budget is spent.
struct Deflated {
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    std::string data;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> spill{nullptr, &std::fclose};
    std::uint64_t spilled = 0; // bytes in spill, after those in data
    std::string failure;       // what went wrong reading or deflating, or empty
    std::string failedPath;    // the path that failed
};

// DeflatePool deflates the files among `sources` on `threads` threads. Large files start first,
// largest first (one of them alone may take as long as all the rest), the others in order, at
// most a bounded number of entries ahead of the one the caller waits for, so that memory stays
// bounded however many files there are; compressed output beyond the memory budget goes to
// temporary files.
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
    // release gives back the memory budget that a taken result held.
    void release(const Deflated& result);

    // kBudget is the compressed bytes held in memory by all results together at most.
    static const std::uint64_t kBudget = 256u << 20;
    // kLargeFile is the size from which a file starts before its turn; kLargeAhead bounds the
    // bytes of large files started and not yet taken (at least one may always start).
    static const std::uint64_t kLargeFile = 4u << 20;
    static const std::uint64_t kLargeAhead = 1024u << 20;

private:
    void work();
    // pick returns the next position to deflate, or fSources.size() when none may start now.
    std::size_t pick();
    void deflateFile(const Source& source, Deflated& out);

    const SourceList& fSources;
    std::mutex fLock;
    std::condition_variable fReady; // a result is finished
    std::condition_variable fRoom;  // the caller moved on: more may start
    std::vector<std::unique_ptr<Deflated>> fResults;
    std::vector<bool> fDone;
    std::vector<bool> fStarted;
    std::vector<std::size_t> fLarge; // positions of large files, largest first
    std::size_t fLargeNext = 0;      // next of fLarge to start
    std::uint64_t fLargeAhead = 0;   // bytes of large files started and not taken
    std::size_t fNext = 0;           // next position to start
    std::size_t fTaken = 0;          // positions below this were taken
    std::size_t fWindow;             // positions started at most this far beyond fTaken
    std::uint64_t fInMemory = 0;
    std::atomic<bool> fStop{false}; // the pool goes: files being deflated are left unfinished
    std::vector<std::thread> fThreads;
};

} // namespace pkgtool
