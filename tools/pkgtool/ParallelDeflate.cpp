// ParallelDeflate.cpp: the threads that deflate a package's files ahead of its writer.
#include "ParallelDeflate.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace pkgtool {

namespace {

// kReadBlock is how much of a file is read at a time, kOutBlock how much output deflate makes
// between two looks at the memory budget.
const std::size_t kReadBlock = 256 * 1024;
const std::size_t kOutBlock = 64 * 1024;

// FileHandle closes a descriptor when it goes.
struct FileHandle {
    int fd;
    ~FileHandle() {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

DeflatePool::DeflatePool(const SourceList& sources, unsigned threads)
    : fSources(sources), fResults(sources.size()), fDone(sources.size(), false),
      fStarted(sources.size(), false), fWindow(4 * static_cast<std::size_t>(threads)) {
    for (std::size_t i = 0; i < sources.size(); ++i)
        if (!sources.isDirectory(i) && sources.fileSize(i) >= kLargeFile)
            fLarge.push_back(i);
    std::stable_sort(fLarge.begin(), fLarge.end(), [&](std::size_t a, std::size_t b) {
        return sources.fileSize(a) > sources.fileSize(b);
    });
    for (unsigned i = 0; i < threads; ++i)
        fThreads.emplace_back([this] { work(); });
}

DeflatePool::~DeflatePool() {
    {
        std::lock_guard<std::mutex> hold(fLock);
        fStop = true;
    }
    fRoom.notify_all();
    for (std::thread& t : fThreads)
        t.join();
}

std::size_t DeflatePool::pick() {
    while (fLargeNext < fLarge.size() && fStarted[fLarge[fLargeNext]])
        ++fLargeNext;
    if (fLargeNext < fLarge.size()) {
        const std::size_t large = fLarge[fLargeNext];
        if (fLargeAhead == 0 || fLargeAhead + fSources.fileSize(large) <= kLargeAhead) {
            fLargeAhead += fSources.fileSize(large);
            return large;
        }
    }
    while (fNext < fSources.size() && (fSources.isDirectory(fNext) || fStarted[fNext])) {
        if (fSources.isDirectory(fNext))
            fDone[fNext] = true;
        ++fNext;
    }
    if (fNext < fSources.size() && fNext < fTaken + fWindow)
        return fNext;
    return fSources.size();
}

void DeflatePool::work() {
    std::unique_lock<std::mutex> hold(fLock);
    for (;;) {
        if (fStop)
            return;
        const std::size_t index = pick();
        if (index == fSources.size()) {
            if (fNext >= fSources.size() && fLargeNext >= fLarge.size())
                return;
            fRoom.wait(hold);
            continue;
        }
        fStarted[index] = true;
        hold.unlock();
        std::unique_ptr<Deflated> result(new Deflated);
        deflateFile(fSources[index], *result);
        hold.lock();
        fResults[index] = std::move(result);
        fDone[index] = true;
        // Only the writer waits for results.
        fReady.notify_one();
    }
}

Deflated DeflatePool::take(std::size_t index) {
    std::unique_lock<std::mutex> hold(fLock);
    fReady.wait(hold, [&] { return fDone[index]; });
    Deflated result = std::move(*fResults[index]);
    fResults[index].reset();
    // One more entry may start behind the window; a large file taken may let more start.
    const bool large = fSources.fileSize(index) >= kLargeFile;
    if (large)
        fLargeAhead -= fSources.fileSize(index);
    fTaken = index + 1;
    hold.unlock();
    if (large)
        fRoom.notify_all();
    else
        fRoom.notify_one();
    return result;
}

void DeflatePool::release(const Deflated& result) {
    std::lock_guard<std::mutex> hold(fLock);
    fInMemory -= result.data.size();
}

void DeflatePool::deflateFile(const Source& source, Deflated& out) {
    auto fail = [&](const std::string& why) {
        out.failure = why;
        out.failedPath = source.file;
    };
    std::string refused;
    FileHandle in{openSource(source, refused)};
    if (in.fd < 0)
        return fail(refused);
    z_stream z{};
    // The parameters the package library deflates with, so that the bytes are the same.
    if (::deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return fail("cannot start deflating");
    std::vector<unsigned char> input(kReadBlock);
    unsigned char output[kOutBlock];
    // keep puts deflate's output into memory while the budget allows, else into the spill file.
    auto keep = [&](const unsigned char* bytes, std::size_t n) -> bool {
        if (n == 0)
            return true;
        if (!out.spill) {
            std::lock_guard<std::mutex> hold(fLock);
            if (fInMemory + n <= kBudget) {
                fInMemory += n;
                out.data.append(reinterpret_cast<const char*>(bytes), n);
                return true;
            }
        }
        if (!out.spill) {
            out.spill.reset(std::tmpfile());
            if (!out.spill) {
                fail(std::string("cannot make a temporary file: ") + std::strerror(errno));
                return false;
            }
        }
        if (std::fwrite(bytes, 1, n, out.spill.get()) != n) {
            fail(std::string("cannot write a temporary file: ") + std::strerror(errno));
            return false;
        }
        out.spilled += n;
        return true;
    };
    bool ok = true;
    std::uint32_t crc = static_cast<std::uint32_t>(::crc32(0, nullptr, 0));
    for (;;) {
        // A writer that failed does not wait for the rest of a large file.
        if (fStop.load(std::memory_order_relaxed)) {
            fail("stopped");
            ok = false;
            break;
        }
        const ssize_t got = ::read(in.fd, input.data(), input.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            fail(std::strerror(errno));
            ok = false;
            break;
        }
        if (got == 0)
            break;
        out.size += static_cast<std::uint64_t>(got);
        crc = static_cast<std::uint32_t>(::crc32(crc, input.data(), static_cast<uInt>(got)));
        z.next_in = input.data();
        z.avail_in = static_cast<uInt>(got);
        while (ok && z.avail_in > 0) {
            z.next_out = output;
            z.avail_out = sizeof output;
            ok = ::deflate(&z, Z_NO_FLUSH) == Z_OK && keep(output, sizeof output - z.avail_out);
        }
        if (!ok)
            break;
    }
    // An empty file is written as an empty stored entry: no deflate stream at all.
    int status = Z_OK;
    while (ok && out.size != 0 && status == Z_OK) {
        z.next_out = output;
        z.avail_out = sizeof output;
        status = ::deflate(&z, Z_FINISH);
        ok =
            (status == Z_OK || status == Z_STREAM_END) && keep(output, sizeof output - z.avail_out);
    }
    ::deflateEnd(&z);
    if (!ok && out.failure.empty())
        fail("cannot deflate");
    out.crc = crc;
    if (out.spill && std::fflush(out.spill.get()) != 0)
        fail(std::string("cannot write a temporary file: ") + std::strerror(errno));
}

} // namespace pkgtool
