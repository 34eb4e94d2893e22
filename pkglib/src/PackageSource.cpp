#include "PackageSource.h"

#include "PkgFileSys.h"

#include <pkglib/PackageException.h>

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace pkg {
namespace zip {

namespace {

typedef PackageIOException<std::string> IOError;

// DescriptorSource reads with pread on its own duplicate of the package's descriptor, which
// shares the open file (the one opened, whatever its name now names) but not its lifetime.
class DescriptorSource : public PackageSource {
public:
    DescriptorSource(int fd, std::uint64_t size) : PackageSource(size), fFd(fd) {}
    ~DescriptorSource() override { ::close(fFd); }

    std::size_t readAt(void* buffer, std::size_t n, std::uint64_t offset) override {
        std::size_t done = 0;
        while (done < n) {
            const ssize_t got = ::pread(fFd, static_cast<char*>(buffer) + done, n - done,
                                        static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                throw IOError(PkgOSFailure());
            if (got == 0)
                break;
            done += static_cast<std::size_t>(got);
        }
        return done;
    }

private:
    int fFd;
};

// StreamSource reads through the file's own seek and read under a lock; the position the
// package's readers left is restored after each read, as they may rely on it.
class StreamSource : public PackageSource {
public:
    StreamSource(const FilePtr& file, std::uint64_t size) : PackageSource(size), fFile(file) {}

    std::size_t readAt(void* buffer, std::size_t n, std::uint64_t offset) override {
        std::lock_guard<std::mutex> lock(fMutex);
        const std::int64_t before = fFile->tell();
        std::size_t done = 0;
        try {
            fFile->seek(static_cast<std::int64_t>(offset), 0);
            while (done < n) {
                const std::size_t want = n - done < kMaxRead ? n - done : kMaxRead;
                const int got =
                    fFile->read(static_cast<char*>(buffer) + done, static_cast<int>(want));
                if (got <= 0)
                    break;
                done += static_cast<std::size_t>(got);
            }
        } catch (...) {
            fFile->seek(before, 0);
            throw;
        }
        fFile->seek(before, 0);
        return done;
    }

private:
    // kMaxRead keeps each read within the int of the file interface.
    static const std::size_t kMaxRead = 1 << 30;

    FilePtr fFile;
    std::mutex fMutex;
};

} // namespace

std::unique_ptr<PackageSource> PackageSource::open(const FilePtr& file) {
    if (!file)
        throw IOError(PkgErr_IllegalState);
    if (const auto* own = dynamic_cast<const BasePkgFSFile<PkgAppContext>*>(file.get())) {
        const int fd = ::fcntl(own->descriptor(), F_DUPFD_CLOEXEC, 0);
        if (fd < 0)
            throw IOError(PkgOSFailure());
        struct stat st;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            throw IOError(PkgErr_NotValidPackage);
        }
        return std::unique_ptr<PackageSource>(
            new DescriptorSource(fd, static_cast<std::uint64_t>(st.st_size)));
    }
    if (!file->isSeekable())
        throw IOError(PkgErr_UnsupportedOperation);
    const std::int64_t before = file->tell();
    file->seek(0, 2);
    const std::int64_t size = file->tell();
    file->seek(before, 0);
    return std::unique_ptr<PackageSource>(
        new StreamSource(file, size > 0 ? static_cast<std::uint64_t>(size) : 0));
}

} // namespace zip
} // namespace pkg
