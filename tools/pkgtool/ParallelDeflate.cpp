// ParallelDeflate.cpp: the threads that deflate a package's files ahead of its writer.
#include "ParallelDeflate.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pkgtool {

namespace {

// kCopyBlock is how much of a pipe is copied at a time.
const std::size_t kCopyBlock = 256 * 1024;

// closeDescriptor is the deleter of the shared descriptor a Deflated keeps.
void closeDescriptor(int* fd) {
    if (*fd >= 0)
        ::close(*fd);
    delete fd;
}

// copyToTemporary copies what can be read from `in` into an unnamed temporary file and
// returns its descriptor, or -1 with `error` set.
int copyToTemporary(int in, std::string& error) {
    std::FILE* temporary = std::tmpfile();
    if (temporary == nullptr) {
        error = std::string("cannot make a temporary file: ") + std::strerror(errno);
        return -1;
    }
    const int fd = ::dup(::fileno(temporary));
    std::fclose(temporary);
    if (fd < 0) {
        error = std::strerror(errno);
        return -1;
    }
    std::unique_ptr<char[]> buffer(new char[kCopyBlock]);
    for (;;) {
        const ssize_t got = ::read(in, buffer.get(), kCopyBlock);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = std::strerror(errno);
            ::close(fd);
            return -1;
        }
        if (got == 0)
            return fd;
        for (ssize_t put = 0; put < got;) {
            const ssize_t w = ::write(fd, buffer.get() + put, static_cast<std::size_t>(got - put));
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0) {
                error = std::string("cannot write a temporary file: ") + std::strerror(errno);
                ::close(fd);
                return -1;
            }
            put += w;
        }
    }
}

} // namespace

bool startDeflate(const Source& source, Deflated& out, std::uint64_t budget) {
    std::string refused;
    int fd = openSource(source, refused);
    // openSource made sure that a file found regular still is one.
    struct stat st;
    if (fd >= 0 && !source.regular && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        const int copy = copyToTemporary(fd, refused);
        ::close(fd);
        fd = copy;
    }
    if (fd < 0) {
        out.failure = refused;
        out.failedPath = source.file;
        return false;
    }
    std::shared_ptr<int> file(new int(fd), &closeDescriptor);
    out.file = file;
    // A pipe's copy has no size known beforehand; a file has the size it was looked at with.
    const std::uint64_t knownSize = source.regular ? source.size : UINT64_MAX;
    out.content = std::make_shared<pkg::BlockDeflate>(
        pkg::BlockDeflate::readingDescriptor(fd, knownSize), budget);
    return true;
}

// finishDeflate waits for every block of `out` and notes a failure.
static void finishDeflate(const Source& source, Deflated& out) {
    if (!out.content->wait()) {
        const std::string why = out.content->failure();
        out.failure = why.empty() ? "stopped" : why;
        out.failedPath = source.file;
    }
}

Deflated deflateSource(const Source& source, std::uint64_t budget) {
    Deflated out;
    if (startDeflate(source, out, budget)) {
        out.content->work();
        finishDeflate(source, out);
    }
    return out;
}

DeflatePool::DeflatePool(SourceList& sources, unsigned threads)
    : fSources(sources), fDone(sources.size(), false), fStarted(sources.size(), false),
      fInOrder(sources.size(), false), fWindow(64 * static_cast<std::size_t>(threads)),
      fLead(8 * static_cast<std::size_t>(threads)) {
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
        // A writer that failed does not wait for the rest of a large file.
        for (const Shared& shared : fShared)
            shared.content->stop();
    }
    fRoom.notify_all();
    for (std::thread& t : fThreads)
        t.join();
}

bool DeflatePool::nextInOrder(std::size_t ahead, std::size_t& index) {
    while (fNext < fSources.size() && (fSources.isDirectory(fNext) || fStarted[fNext])) {
        if (fSources.isDirectory(fNext))
            fDone[fNext] = true;
        ++fNext;
    }
    if (fNext >= fSources.size() || fNext >= fTaken + fWindow || fAhead >= ahead)
        return false;
    if (fAheadBytes != 0 && fAheadBytes + fSources.fileSize(fNext) > kOrderAhead)
        return false;
    index = fNext;
    return true;
}

bool DeflatePool::nextLarge(std::size_t& index) {
    while (fLargeNext < fLarge.size() && fStarted[fLarge[fLargeNext]])
        ++fLargeNext;
    if (fLargeNext >= fLarge.size())
        return false;
    const std::size_t large = fLarge[fLargeNext];
    if (fLargeAhead != 0 && fLargeAhead + fSources.fileSize(large) > kLargeAhead)
        return false;
    index = large;
    return true;
}

DeflatePool::Shared* DeflatePool::helpable() {
    for (Shared& shared : fShared)
        if (shared.content->hasWork())
            return &shared;
    return nullptr;
}

void DeflatePool::work() {
    std::unique_lock<std::mutex> hold(fLock);
    for (;;) {
        if (fStop)
            return;
        std::size_t index = 0;
        bool inOrder = nextInOrder(fLead, index);
        Shared* help = inOrder ? nullptr : helpable();
        if (help != nullptr) {
            deflateBlock(*help, hold);
            continue;
        }
        if (!inOrder && nextLarge(index)) {
            startShared(index, hold);
            continue;
        }
        if (!inOrder)
            inOrder = nextInOrder(SIZE_MAX, index);
        if (inOrder) {
            fInOrder[index] = true;
            ++fAhead;
            fAheadBytes += fSources.fileSize(index);
            if (fSources.fileSize(index) > pkg::BlockDeflate::kBlockSize)
                startShared(index, hold);
            else
                deflateWhole(index, hold);
            continue;
        }
        // A file another thread just started may yet have blocks to help with.
        if (fNext >= fSources.size() && fLargeNext >= fLarge.size() && fRunning == 0)
            return;
        ++fIdle;
        fRoom.wait(hold);
        --fIdle;
    }
}

void DeflatePool::deflateWhole(std::size_t index, std::unique_lock<std::mutex>& hold) {
    fStarted[index] = true;
    ++fRunning;
    const Source source = fSources[index];
    hold.unlock();
    std::unique_ptr<Deflated> result(new Deflated);
    if (startDeflate(source, *result)) {
        result->content->work();
        finishDeflate(source, *result);
    }
    hold.lock();
    finish(index, std::move(result));
}

void DeflatePool::startShared(std::size_t index, std::unique_lock<std::mutex>& hold) {
    fStarted[index] = true;
    ++fRunning;
    if (fSources.fileSize(index) >= kLargeFile)
        fLargeAhead += fSources.fileSize(index);
    const Source source = fSources[index];
    hold.unlock();
    std::unique_ptr<Deflated> result(new Deflated);
    const bool opened = startDeflate(source, *result);
    hold.lock();
    if (!opened) {
        finish(index, std::move(result));
        return;
    }
    if (fStop)
        result->content->stop();
    Shared shared;
    shared.index = index;
    shared.content = result->content;
    shared.result = std::move(result);
    fShared.push_back(std::move(shared));
    fRoom.notify_all();
}

void DeflatePool::deflateBlock(Shared& shared, std::unique_lock<std::mutex>& hold) {
    const std::shared_ptr<pkg::BlockDeflate> content = shared.content;
    hold.unlock();
    content->workBlock();
    hold.lock();
    if (!content->finished())
        return;
    // The thread whose block completed the file hands it over; the others find it gone.
    for (std::size_t i = 0; i < fShared.size(); ++i) {
        if (fShared[i].content != content)
            continue;
        const std::size_t index = fShared[i].index;
        std::unique_ptr<Deflated> result = std::move(fShared[i].result);
        fShared.erase(fShared.begin() + static_cast<std::ptrdiff_t>(i));
        finishDeflate(fSources[index], *result);
        finish(index, std::move(result));
        return;
    }
}

void DeflatePool::finish(std::size_t index, std::unique_ptr<Deflated> result) {
    fResults[index] = std::move(result);
    fDone[index] = true;
    --fRunning;
    // Only the writer waits for results, and only for one: waking it for any other would
    // cost the thread that is busiest.
    if (index == fWaiting)
        fReady.notify_one();
    // Idle threads end once nothing is left to start or to help with.
    if (fNext >= fSources.size())
        fRoom.notify_all();
}

void DeflatePool::forgetBefore(std::size_t index) {
    std::lock_guard<std::mutex> hold(fLock);
    // What lies before was taken, or is a folder no thread has to look at any more.
    if (fNext < index)
        fNext = index;
    fSources.forgetBefore(index);
}

Deflated DeflatePool::take(std::size_t index) {
    std::unique_lock<std::mutex> hold(fLock);
    fWaiting = index;
    // The folders before it need no deflating: the window starts here, however many there are.
    if (index > fTaken) {
        fTaken = index;
        if (!fStarted[index] && fIdle != 0)
            fRoom.notify_all();
    }
    fReady.wait(hold, [&] { return fDone[index]; });
    fWaiting = SIZE_MAX;
    const auto found = fResults.find(index);
    Deflated result = std::move(*found->second);
    fResults.erase(found);
    if (fInOrder[index]) {
        --fAhead;
        fAheadBytes -= fSources.fileSize(index);
    }
    // A large file taken may let more start. Threads idle for want of room in the window are
    // woken once half of it is free, all at once: waking one for every entry taken would cost
    // the writer, the busiest thread, a system call and the woken thread a sleep per entry.
    const bool large = fSources.fileSize(index) >= kLargeFile;
    if (large)
        fLargeAhead -= fSources.fileSize(index);
    fTaken = index + 1;
    const bool room =
        fNext < fSources.size() && fNext < fTaken + fWindow / 2 && fAheadBytes <= kOrderAhead / 2;
    const bool wake = fIdle != 0 && (large || room);
    hold.unlock();
    if (wake)
        fRoom.notify_all();
    return result;
}

} // namespace pkgtool
