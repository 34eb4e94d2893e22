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

bool startDeflate(const Source& source, Deflated& out) {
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
    out.content = std::make_shared<pkg::BlockDeflate>(pkg::BlockDeflate::readingDescriptor(fd),
                                                      kDeflateBudget);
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

Deflated deflateSource(const Source& source) {
    Deflated out;
    if (startDeflate(source, out)) {
        out.content->work();
        finishDeflate(source, out);
    }
    return out;
}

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
        // A writer that failed does not wait for the rest of a large file.
        for (const std::shared_ptr<pkg::BlockDeflate>& active : fActive)
            active->stop();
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

std::shared_ptr<pkg::BlockDeflate> DeflatePool::helpable() {
    for (const std::shared_ptr<pkg::BlockDeflate>& active : fActive)
        if (active->hasWork())
            return active;
    return nullptr;
}

void DeflatePool::work() {
    std::unique_lock<std::mutex> hold(fLock);
    for (;;) {
        if (fStop)
            return;
        if (std::shared_ptr<pkg::BlockDeflate> help = helpable()) {
            hold.unlock();
            help->work();
            hold.lock();
            continue;
        }
        const std::size_t index = pick();
        if (index == fSources.size()) {
            // A file another thread just started may yet have blocks to help with.
            if (fNext >= fSources.size() && fLargeNext >= fLarge.size() && fRunning == 0)
                return;
            fRoom.wait(hold);
            continue;
        }
        fStarted[index] = true;
        ++fRunning;
        hold.unlock();
        const Source source = fSources[index];
        std::unique_ptr<Deflated> result(new Deflated);
        if (startDeflate(source, *result)) {
            const std::shared_ptr<pkg::BlockDeflate> content = result->content;
            // More than one block: idle threads may help.
            const bool shared = source.size > pkg::BlockDeflate::kBlockSize;
            if (shared) {
                hold.lock();
                if (fStop)
                    content->stop();
                fActive.push_back(content);
                hold.unlock();
                fRoom.notify_all();
            }
            content->work();
            if (shared) {
                hold.lock();
                fActive.erase(std::find(fActive.begin(), fActive.end(), content));
                hold.unlock();
            }
            finishDeflate(source, *result);
        }
        hold.lock();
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
}

Deflated DeflatePool::take(std::size_t index) {
    std::unique_lock<std::mutex> hold(fLock);
    fWaiting = index;
    fReady.wait(hold, [&] { return fDone[index]; });
    fWaiting = SIZE_MAX;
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

} // namespace pkgtool
