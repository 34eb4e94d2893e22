#include "PkgFileSys.h"

#include "StagingRegistry.h"

#include <pkglib/PackageException.h>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pkg {

namespace {

typedef PackageIOException<PkgString> IOError;

// throwOSFailure reports the failure behind errno value `err` with the system's text.
[[noreturn]] void throwOSFailure(int err) {
    throw IOError(PkgOSFailure(), err);
}

std::uint16_t rotateRight4(std::uint16_t v) {
    return static_cast<std::uint16_t>((v >> 4) | (v << 12));
}

} // namespace

std::string pkgFormatTempName(std::int32_t processID, std::uint16_t counter, std::uint16_t seed) {
    char text[32];
    unsigned value = static_cast<std::uint16_t>(rotateRight4(counter) ^ seed);
    std::snprintf(text, sizeof text, "pkg%05X%04X", static_cast<unsigned>(processID), value);
    return text;
}

const char* pkgStdOpenMode(std::ios_base::openmode mode) {
    using std::ios_base;
    mode &= ~(ios_base::ate | ios_base::binary);
    if (mode == ios_base::in)
        return "rb";
    if (mode == ios_base::out || mode == (ios_base::out | ios_base::trunc))
        return "wb";
    if (mode == (ios_base::in | ios_base::out))
        return "r+b";
    if (mode == (ios_base::in | ios_base::out | ios_base::trunc))
        return "w+b";
    return nullptr;
}

namespace {

// pkgOpenFlags returns the open(2) flags of a C open mode of pkgStdOpenMode.
int pkgOpenFlags(const char* cmode) {
    const bool update = cmode[1] == '+';
    if (cmode[0] == 'r')
        return update ? O_RDWR : O_RDONLY;
    return (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
}

// streamOn returns a C stream of mode `cmode` over `fd`, which it owns from then on: when no
// stream can be made, the descriptor is closed and the failure thrown.
std::FILE* streamOn(int fd, const char* cmode) {
    std::FILE* f = ::fdopen(fd, cmode);
    if (f == nullptr) {
        const int err = errno;
        ::close(fd);
        throwOSFailure(err);
    }
    return f;
}

// openDescriptor returns a duplicate of `descriptor`, at the start of its file, for the C open
// mode `cmode`: the access the descriptor was opened with must allow the mode, and "w" modes
// truncate the file as opening would.
int openDescriptor(int descriptor, const char* cmode) {
    const int fd = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        throwOSFailure(errno);
    const int flags = pkgOpenFlags(cmode);
    const int access = ::fcntl(fd, F_GETFL) & O_ACCMODE;
    const bool reads = (flags & O_ACCMODE) != O_WRONLY, writes = (flags & O_ACCMODE) != O_RDONLY;
    int err = 0;
    if ((reads && access == O_WRONLY) || (writes && access == O_RDONLY))
        err = EBADF;
    else if ((flags & O_TRUNC) != 0 && ::ftruncate(fd, 0) != 0)
        err = errno;
    else if (::lseek(fd, 0, SEEK_SET) < 0 && errno != ESPIPE)
        err = errno;
    if (err != 0) {
        ::close(fd);
        throwOSFailure(err);
    }
    return fd;
}

} // namespace

// ---- BasePkgFSFileName

template <class Ctx>
BasePkgFSFileName<Ctx>::~BasePkgFSFileName() {
    if (fDescriptor >= 0)
        ::close(fDescriptor);
}

// ---- BasePkgFileSystem

template <class Ctx>
std::atomic<BasePkgFileSystem<Ctx>*> BasePkgFileSystem<Ctx>::fInstance(nullptr);

template <class Ctx>
PkgMutualExclusion BasePkgFileSystem<Ctx>::fMutex;

template <class Ctx>
BasePkgFileSystem<Ctx>* BasePkgFileSystem<Ctx>::getInstance() {
    BasePkgFileSystem* fs = fInstance.load(std::memory_order_acquire);
    if (fs != nullptr)
        return fs;
    PkgMutexLock hold(fMutex);
    fs = fInstance.load(std::memory_order_acquire);
    if (fs == nullptr) {
        // The instance lives until the process exits; its destructor clears fInstance.
        static BasePkgFileSystem sInstance{InstanceTag()};
        fs = &sInstance;
    }
    return fs;
}

template <class Ctx>
BasePkgFileSystem<Ctx>::BasePkgFileSystem(InstanceTag)
    : fProcessID(static_cast<std::int32_t>(::getpid())),
      fTempCounter(static_cast<std::uint16_t>(-static_cast<std::uint32_t>(fProcessID))),
      fTempSeed(0xFFFF) {
    String dir;
    getTemporaryItemsDir(dir);
    if (!dir.empty() && dir[dir.size() - 1] != '/')
        dir += '/';
    fTempDirectory = dir;

    assert(fInstance.load() == nullptr);
    fInstance.store(this, std::memory_order_release);

    // The processor-time counter differs between runs of the same process ID, so names made
    // by a reused ID rarely start on a file a crashed predecessor left behind.
    std::uint16_t ticks = static_cast<std::uint16_t>(std::clock());
    std::uint16_t swapped = static_cast<std::uint16_t>((ticks >> 8) | (ticks << 8));
    fTempSeed = static_cast<std::uint16_t>(swapped ^ fTempCounter);
    if (fTempSeed == 0)
        fTempSeed = 0xFFFF;
}

template <class Ctx>
BasePkgFileSystem<Ctx>::BasePkgFileSystem(const String& tempDirectory, std::int32_t processID,
                                          std::uint16_t counter, std::uint16_t seed)
    : fProcessID(processID), fTempCounter(counter), fTempSeed(seed == 0 ? 0xFFFF : seed),
      fTempDirectory(tempDirectory) {
    if (!fTempDirectory.empty() && fTempDirectory[fTempDirectory.size() - 1] != '/')
        fTempDirectory += '/';
}

template <class Ctx>
BasePkgFileSystem<Ctx>::~BasePkgFileSystem() {
    BasePkgFileSystem* self = this;
    fInstance.compare_exchange_strong(self, nullptr);
}

template <class Ctx>
typename BasePkgFileSystem<Ctx>::FilePtr
BasePkgFileSystem<Ctx>::openFile(const NamePtr& name, std::ios_base::openmode mode) {
    assert(name);
    const char* cmode = pkgStdOpenMode(mode);
    if (cmode == nullptr)
        throw IOError(PkgErr_UnsupportedOperation);
    String path = name->getName();
    const auto* named = dynamic_cast<const BasePkgFSFileName<Ctx>*>(name.get());
    int fd;
    if (named != nullptr && named->getDescriptor() >= 0) {
        fd = openDescriptor(named->getDescriptor(), cmode);
    } else {
        // Opened without blocking and checked before any byte is read: a FIFO, device or socket
        // handed in as a package would block the caller or stream without end. A file opened
        // only for writing may be anything the caller names (a FIFO without a reader fails at
        // once).
        fd = ::open(Ctx::toUTF8(path).get(), pkgOpenFlags(cmode) | O_NONBLOCK | O_CLOEXEC, 0666);
        if (fd < 0)
            throwOSFailure(errno);
    }
    struct stat status;
    if (::fstat(fd, &status) != 0) {
        const int err = errno;
        ::close(fd);
        throwOSFailure(err);
    }
    if (!S_ISREG(status.st_mode) && (mode & std::ios_base::in)) {
        ::close(fd);
        throw IOError(PkgErr_NotValidPackage);
    }
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        const int err = errno;
        ::close(fd);
        throwOSFailure(err);
    }
    return boost::make_shared<BasePkgFSFile<Ctx>>(this, name, mode, streamOn(fd, cmode));
}

template <class Ctx>
typename BasePkgFileSystem<Ctx>::FilePtr BasePkgFileSystem<Ctx>::createTempFile() {
    for (unsigned attempts = 0;;) {
        String path = fTempDirectory;
        if (!path.empty()) {
            std::uint16_t v = fTempCounter++;
            path += Ctx::fromUTF8(pkgFormatTempName(fProcessID, v, fTempSeed).c_str());
        }
        if (path.empty())
            throw IOError(PkgErr_CreateTempFile);

        // The name goes into the table before the file exists, so that a signal at any moment
        // after the file is made removes it (removeStagingFiles); a name the table cannot hold is
        // never made. The folder is the caller's own, so a signal before the open removes at most
        // a leftover of an earlier process that had this process's id.
        if (!noteStagingFile(Ctx::toUTF8(path).get()))
            throw IOError(PkgErr_CreateTempFile);
        int fd = ::open(Ctx::toUTF8(path).get(), O_RDWR | O_CREAT | O_EXCL, 0600);
        if (fd < 0) {
            int err = errno;
            forgetStagingFile(Ctx::toUTF8(path).get());
            if (err != EEXIST)
                throwOSFailure(err);
            if (++attempts >= 65536)
                throw IOError(PkgErr_CreateTempFile);
            continue;
        }
        NamePtr name = getFSFileName(path);
        // The name remembers which file it was made for (a derived file system may make names of
        // its own kind, which then reopen unchecked, as it chose).
        struct stat st;
        auto* made = dynamic_cast<BasePkgFSFileName<Ctx>*>(name.get());
        if (made != nullptr && ::fstat(fd, &st) == 0)
            made->setIdentity(st.st_dev, st.st_ino);
        std::FILE* f = ::fdopen(fd, "r+");
        if (f == nullptr) {
            int err = errno;
            ::close(fd);
            ::unlink(Ctx::toUTF8(path).get());
            forgetStagingFile(Ctx::toUTF8(path).get());
            throwOSFailure(err);
        }
        using std::ios_base;
        return boost::make_shared<BasePkgFSFile<Ctx>>(
            this, name, ios_base::in | ios_base::out | ios_base::trunc, f);
    }
}

template <class Ctx>
typename BasePkgFileSystem<Ctx>::FilePtr
BasePkgFileSystem<Ctx>::reopenTempFileByName(const NamePtr& name, std::ios_base::openmode mode) {
    assert(name);
    const auto* made = dynamic_cast<const BasePkgFSFileName<Ctx>*>(name.get());
    if (made == nullptr)
        return openFile(name, mode);
    const char* cmode = pkgStdOpenMode(mode);
    if (cmode == nullptr)
        throw IOError(PkgErr_UnsupportedOperation);
    // The staging file is opened again by name, but never through a link, and only when it is
    // still the very file createTempFile made: anyone able to write the folder could have put
    // something else there meanwhile. Truncation waits until that is known.
    const int access = pkgOpenFlags(cmode) & ~(O_CREAT | O_TRUNC);
    int fd = ::open(Ctx::toUTF8(name->getName()).get(), access | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        throwOSFailure(errno);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        !made->isFileMadeHere(st.st_dev, st.st_ino)) {
        ::close(fd);
        throw IOError(PkgErr_OpenTempFile);
    }
    if (cmode[0] == 'w' && ::ftruncate(fd, 0) != 0) {
        int err = errno;
        ::close(fd);
        throwOSFailure(err);
    }
    // fdopen never truncates.
    return boost::make_shared<BasePkgFSFile<Ctx>>(this, name, mode, streamOn(fd, cmode));
}

template <class Ctx>
void BasePkgFileSystem<Ctx>::deleteTempFileByName(const NamePtr& name) {
    if (!name)
        return;
    String path = name->getName();
    ::unlink(Ctx::toUTF8(path).get());
    // Forgotten after the unlink: a signal between the two only repeats it.
    forgetStagingFile(Ctx::toUTF8(path).get());
}

template <class Ctx>
typename BasePkgFileSystem<Ctx>::NamePtr BasePkgFileSystem<Ctx>::getFSFileName(const String& path) {
    return boost::make_shared<BasePkgFSFileName<Ctx>>(this, path);
}

template <class Ctx>
typename BasePkgFileSystem<Ctx>::NamePtr
BasePkgFileSystem<Ctx>::getFSFileNameOfOpenFile(int descriptor, const String& path) {
    const int fd = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        throwOSFailure(errno);
    return boost::make_shared<BasePkgFSFileName<Ctx>>(this, path, fd);
}

template <class Ctx>
typename BasePkgFileSystem<Ctx>::FilePtr
BasePkgFileSystem<Ctx>::createFileExclusive(const NamePtr& name) {
    assert(name);
    const int fd = ::open(Ctx::toUTF8(name->getName()).get(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throwOSFailure(errno);
    using std::ios_base;
    return boost::make_shared<BasePkgFSFile<Ctx>>(this, getFSFileName(name->getName()),
                                                  ios_base::in | ios_base::out | ios_base::trunc,
                                                  streamOn(fd, "w+b"));
}

namespace {

// descriptorOf returns the descriptor of `file` when it is a file of the C library's file
// system that is open, else -1.
template <class Ctx>
int descriptorOf(IPkgFSFileCommon& file) {
    const auto* ours = dynamic_cast<const BasePkgFSFile<Ctx>*>(&file);
    return ours != nullptr ? ours->descriptor() : -1;
}

// takeLock takes an exclusive lock on `fd` without waiting; false when another open file
// description holds one.
bool takeLock(int fd) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return true;
    if (errno != EWOULDBLOCK)
        throwOSFailure(errno);
    return false;
}

} // namespace

template <class Ctx>
typename BasePkgFileSystem<Ctx>::FilePtr
BasePkgFileSystem<Ctx>::openPrivateLocked(const NamePtr& name, IPkgFSFileCommon& owner,
                                          bool& busy) {
    assert(name);
    busy = false;
    const int ownerFd = descriptorOf<Ctx>(owner);
    struct stat ownerStatus;
    if (ownerFd < 0 || ::fstat(ownerFd, &ownerStatus) != 0)
        return FilePtr();
    const int fd =
        ::open(Ctx::toUTF8(name->getName()).get(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return FilePtr();
    // Whoever may create files in the folder could have put anything under the name: only a
    // file of the owner's own, which nobody else can have written, is taken.
    auto isPrivate = [&] {
        struct stat status;
        return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink == 1 &&
               status.st_uid == ownerStatus.st_uid && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    };
    bool locked = false;
    try {
        locked = isPrivate() && takeLock(fd);
    } catch (...) {
        ::close(fd);
        throw;
    }
    busy = !locked && isPrivate();
    // Checked again once locked: a writer removes the file before it lets go of the lock, so
    // one that has no link by now belonged to an update that is complete.
    if (!locked || !isPrivate() || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return FilePtr();
    }
    return boost::make_shared<BasePkgFSFile<Ctx>>(this, getFSFileName(name->getName()),
                                                  std::ios_base::in | std::ios_base::binary,
                                                  streamOn(fd, "rb"));
}

template <class Ctx>
bool BasePkgFileSystem<Ctx>::lockExclusive(IPkgFSFileCommon& file) {
    const int fd = descriptorOf<Ctx>(file);
    if (fd < 0)
        return true;
    if (!takeLock(fd))
        return false;
    struct stat status;
    if (::fstat(fd, &status) != 0)
        throwOSFailure(errno);
    return status.st_nlink > 0;
}

template <class Ctx>
void BasePkgFileSystem<Ctx>::syncFolderOf(const NamePtr& name) {
    assert(name);
    const std::string path = Ctx::toUTF8(name->getName()).get();
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throwOSFailure(errno);
    const int synced = ::fsync(fd);
    const int err = errno;
    ::close(fd);
    if (synced != 0)
        throwOSFailure(err);
}

// ---- Copies between files

std::int64_t IPkgFSFileCommon::copyRange(IPkgFSFileCommon& source, std::int64_t offset,
                                         std::int64_t n) {
    const std::int64_t kBlock = 16384;
    std::vector<char> block(static_cast<std::size_t>(std::min<std::int64_t>(n, kBlock)));
    // Both ends are placed for every block: the source may be this very file.
    std::int64_t to = tell();
    std::int64_t from = offset;
    for (std::int64_t left = n; left > 0;) {
        const int want = static_cast<int>(std::min<std::int64_t>(left, kBlock));
        source.seek(from, 0);
        const int got = source.read(block.data(), want);
        if (got <= 0)
            break;
        seek(to, 0);
        write(block.data(), got);
        from += got;
        to += got;
        left -= got;
    }
    return from - offset;
}

template <class Ctx>
std::int64_t BasePkgFSFile<Ctx>::copyRange(IPkgFSFileCommon& source, std::int64_t offset,
                                           std::int64_t n) {
    auto* from = dynamic_cast<BasePkgFSFile<Ctx>*>(&source);
    if (from == nullptr || from == this || from->descriptor() < 0 || n <= 0)
        return IPkgFSFileCommon::copyRange(source, offset, n);
    std::FILE* f = openStream();
    release();
    const std::int64_t start = tell();
    if (std::fflush(f) != 0)
        throwOSFailure(errno);
    loff_t in = offset, out = start;
    for (std::int64_t left = n; left > 0;) {
        const ssize_t done = ::copy_file_range(from->descriptor(), &in, ::fileno(f), &out,
                                               static_cast<std::size_t>(left), 0);
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0 && left == n &&
            (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
            // Between these two files the kernel cannot copy: the bytes pass through here.
            seek(start, 0);
            return IPkgFSFileCommon::copyRange(source, offset, n);
        }
        if (done < 0) {
            fPosition = -1;
            throwOSFailure(errno);
        }
        if (done == 0)
            break; // the source ends here
        left -= done;
    }
    // The stream goes on after the bytes the kernel wrote (a real seek: the bytes are not in
    // the stream's buffer); the source's is left as it was.
    fPosition = -1;
    fEnd = -1;
    fLastOp = kNone;
    seek(out, 0);
    return out - start;
}

// ---- BasePkgFSFile

template <class Ctx>
BasePkgFSFile<Ctx>::BasePkgFSFile(IPkgFileSystem<Ctx>* owner, const NamePtr& name,
                                  std::ios_base::openmode mode, std::FILE* file)
    : fOwnerFS(owner), fFSName(name), fOpenMode(mode), fStdFile(file), fIsOpen(true),
      fLastOp(kNone), fPosition(0) {}

template <class Ctx>
BasePkgFSFile<Ctx>::~BasePkgFSFile() {
    if (fIsOpen) {
        try {
            release(); // the bytes held go where the C library's buffer goes
        } catch (...) {
        }
        fIsOpen = false;
        std::fclose(fStdFile); // nobody is left to hear of a failure here
    }
}

template <class Ctx>
int BasePkgFSFile<Ctx>::descriptor() const {
    if (!fIsOpen)
        return -1;
    // Whoever reads the file by its descriptor must find every byte written so far.
    if ((fOpenMode & std::ios_base::out) != 0) {
        const_cast<BasePkgFSFile*>(this)->release();
        if (std::fflush(fStdFile) != 0)
            throwOSFailure(errno);
    }
    return ::fileno(fStdFile);
}

template <class Ctx>
bool BasePkgFSFile<Ctx>::hold(const void* buffer, std::size_t n) {
    if (fPosition < 0 || (fOpenMode & std::ios_base::out) == 0)
        return false;
    if (fHold.empty()) {
        // Held bytes start where the stream stands; larger writes go to it at once.
        if (n >= kHoldLimit)
            return false;
        fHoldStart = fPosition;
    }
    const std::int64_t heldEnd = fHoldStart + static_cast<std::int64_t>(fHold.size());
    if (fPosition < fHoldStart || fPosition > heldEnd)
        return false;
    const std::size_t at = static_cast<std::size_t>(fPosition - fHoldStart);
    if (at + n > kHoldLimit)
        return false;
    if (at + n > fHold.size()) {
        fHold.reserve(kHoldLimit);
        fHold.resize(at + n);
    }
    std::memcpy(fHold.data() + at, buffer, n);
    fPosition += static_cast<std::int64_t>(n);
    if (fEnd >= 0 && fPosition > fEnd)
        fEnd = fPosition;
    return true;
}

template <class Ctx>
void BasePkgFSFile<Ctx>::release() {
    if (fHold.empty())
        return;
    std::FILE* f = openStream();
    // The stream stands where the held bytes start: nothing reached it since they began.
    const std::size_t n = fHold.size();
    const std::int64_t heldEnd = fHoldStart + static_cast<std::int64_t>(n);
    switchTo(kWrite);
    const std::size_t put = std::fwrite(fHold.data(), 1, n, f);
    fHold.clear();
    if (put != n) {
        fPosition = -1;
        fEnd = -1;
        if (std::ferror(f)) {
            int err = errno;
            std::clearerr(f);
            throwOSFailure(err);
        }
        throw IOError(PkgErr_WriteFile);
    }
    if (fPosition != heldEnd) {
        if (::fseeko(f, static_cast<off_t>(fPosition), SEEK_SET) != 0) {
            fPosition = -1;
            throwOSFailure(errno);
        }
        fLastOp = kNone;
    }
}

template <class Ctx>
std::FILE* BasePkgFSFile<Ctx>::openStream() const {
    if (!fIsOpen)
        throwOSFailure(EBADF);
    return fStdFile;
}

// switchTo repositions the stream when the direction changes: the C library leaves the result
// undefined when a read follows a write (or the reverse) without a seek or flush between.
template <class Ctx>
void BasePkgFSFile<Ctx>::switchTo(LastOp op) {
    std::FILE* f = openStream();
    if (fLastOp != kNone && fLastOp != op && ::fseeko(f, 0, SEEK_CUR) != 0)
        throwOSFailure(errno);
    fLastOp = op;
}

template <class Ctx>
int BasePkgFSFile<Ctx>::close() {
    std::FILE* f = openStream();
    try {
        release();
    } catch (...) {
        fIsOpen = false;
        fStdFile = nullptr;
        std::fclose(f);
        throw;
    }
    fIsOpen = false;
    fStdFile = nullptr;
    if (std::fclose(f) != 0)
        throwOSFailure(errno);
    return 0;
}

template <class Ctx>
int BasePkgFSFile<Ctx>::read(void* buffer, int n) {
    if (n <= 0)
        return 0;
    release();
    switchTo(kRead);
    std::size_t got = std::fread(buffer, 1, static_cast<std::size_t>(n), fStdFile);
    if (got == 0 && std::ferror(fStdFile)) {
        int err = errno;
        std::clearerr(fStdFile);
        fPosition = -1;
        throwOSFailure(err);
    }
    if (fPosition >= 0)
        fPosition += static_cast<std::int64_t>(got);
    return static_cast<int>(got);
}

template <class Ctx>
int BasePkgFSFile<Ctx>::write(const void* buffer, int n) {
    if (n <= 0)
        return 0;
    if (hold(buffer, static_cast<std::size_t>(n)))
        return 0;
    release();
    switchTo(kWrite);
    std::size_t put = std::fwrite(buffer, 1, static_cast<std::size_t>(n), fStdFile);
    if (put != static_cast<std::size_t>(n)) {
        fPosition = -1;
        fEnd = -1;
        if (std::ferror(fStdFile)) {
            int err = errno;
            std::clearerr(fStdFile);
            throwOSFailure(err);
        }
        throw IOError(PkgErr_WriteFile);
    }
    if (fPosition >= 0)
        fPosition += n;
    if (fPosition < 0)
        fEnd = -1;
    else if (fEnd >= 0 && fPosition > fEnd)
        fEnd = fPosition;
    return 0;
}

template <class Ctx>
int BasePkgFSFile<Ctx>::seek(std::int64_t offset, int whence) {
    std::FILE* f = openStream();
    // The end once known is kept up to date by every write, and asks the kernel nothing.
    if (whence == SEEK_END && fEnd >= 0) {
        offset += fEnd;
        whence = SEEK_SET;
    } else if (whence == SEEK_CUR && fPosition >= 0) {
        offset += fPosition;
        whence = SEEK_SET;
    }
    if (!fHold.empty()) {
        // Within the bytes held (back to a header to fill in), only the position moves.
        if (whence == SEEK_SET && offset >= fHoldStart &&
            offset <= fHoldStart + static_cast<std::int64_t>(fHold.size())) {
            fPosition = offset;
            return 0;
        }
        release();
    }
    // Readers seek before every read; when the stream is there already, the C library would
    // still ask the kernel. Only the end-of-file mark has to go, as a seek would clear it.
    if (whence == SEEK_SET && offset == fPosition) {
        std::clearerr(f);
        return 0;
    }
    // A short step forward in a file being read (the next local header after an entry's data)
    // is taken by reading: the bytes are mostly in the C library's buffer already, while
    // fseeko would make a system call even when the target lies inside that buffer.
    if (whence == SEEK_SET && fPosition >= 0 && offset > fPosition &&
        offset - fPosition <= static_cast<std::int64_t>(kSkipByReading) && fLastOp != kWrite &&
        (fOpenMode & std::ios_base::in)) {
        char skipped[kSkipByReading];
        const std::size_t gap = static_cast<std::size_t>(offset - fPosition);
        const std::size_t got = std::fread(skipped, 1, gap, f);
        fLastOp = kRead;
        fPosition += static_cast<std::int64_t>(got);
        if (got == gap) {
            std::clearerr(f);
            return 0;
        }
        // Past the end of the file or a failed read: a real seek decides.
        std::clearerr(f);
    }
    if (::fseeko(f, static_cast<off_t>(offset), whence) != 0) {
        fPosition = -1;
        throwOSFailure(errno);
    }
    fLastOp = kNone;
    fPosition = whence == SEEK_SET ? offset : -1;
    if (whence == SEEK_END && offset == 0 && (fOpenMode & std::ios_base::out) != 0) {
        // The end learnt once by a writer, who goes there for every entry and is the only one
        // to move it; a reader asks each time, as the file may grow under it.
        const off_t end = ::ftello(f);
        if (end < 0)
            throwOSFailure(errno);
        fPosition = fEnd = static_cast<std::int64_t>(end);
    }
    return 0;
}

template <class Ctx>
std::int64_t BasePkgFSFile<Ctx>::tell() {
    std::FILE* f = openStream();
    if (fPosition >= 0)
        return fPosition;
    off_t pos = ::ftello(f);
    if (pos < 0)
        throwOSFailure(errno);
    fPosition = static_cast<std::int64_t>(pos);
    return fPosition;
}

template <class Ctx>
int BasePkgFSFile<Ctx>::flush() {
    std::FILE* f = openStream();
    release();
    if (std::fflush(f) != 0)
        throwOSFailure(errno);
    return 0;
}

template <class Ctx>
int BasePkgFSFile<Ctx>::truncate(std::int64_t length) {
    std::FILE* f = openStream();
    release();
    if (std::fflush(f) != 0 || ::ftruncate(::fileno(f), static_cast<off_t>(length)) != 0) {
        fEnd = -1;
        throwOSFailure(errno);
    }
    fEnd = length;
    return 0;
}

template <class Ctx>
int BasePkgFSFile<Ctx>::sync() {
    std::FILE* f = openStream();
    release();
    if (std::fflush(f) != 0 || ::fsync(::fileno(f)) != 0)
        throwOSFailure(errno);
    return 0;
}

template class BasePkgFileSystem<PkgAppContext>;
template class BasePkgFSFileName<PkgAppContext>;
template class BasePkgFSFile<PkgAppContext>;

} // namespace pkg
