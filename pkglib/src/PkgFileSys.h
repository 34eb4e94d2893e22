// BasePkgFileSystem, BasePkgFSFileName and BasePkgFSFile: the package file system over the C
// library, with 64-bit positions and uniquely named temporary files in the user's
// temporary-items folder.
#pragma once

#include "PkgMutex.h"

#include <pkglib/IPkgFileSystem.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/types.h>
#include <vector>

namespace pkg {

// userCachesFolder returns the user's caches folder from the source given to
// setCachesFolderSource (defaultCachesFolder when none was given).
std::string userCachesFolder();

// getTemporaryItemsDir stores in `out` the path (UTF-8, without a trailing "/") of the folder
// "TemporaryItems" in userCachesFolder(), creating it (and a missing caches folder, both
// with mode 0700) when it does not exist. A caches folder or TemporaryItems that belongs to
// another user or can be written by group or others is not used: the folder then is the one in
// privateCachesFolder(), on the same terms, and when somebody else holds that name,
// a fresh folder made for this process alone (removed at exit when empty). When the path exists
// but is not a folder, the folder cannot be created, or no private one is to be had, `out` is
// left unchanged. It never throws.
template <class String>
void getTemporaryItemsDir(String& out);

// pkgFormatTempName returns the file name part of a temporary file: "pkg%05X%04X" of the
// process ID and the counter value rotated right by 4 bits (within 16) and XORed with seed.
std::string pkgFormatTempName(std::int32_t processID, std::uint16_t counter, std::uint16_t seed);

// pkgStdOpenMode returns the C library mode for a package open mode ("rb", "wb", "r+b" or
// "w+b"; ate and binary are ignored), or null when the mode is not supported.
const char* pkgStdOpenMode(std::ios_base::openmode mode);

template <class Ctx>
class BasePkgFSFile;

// BasePkgFileSystem is the file system over the C library. The process-wide instance comes
// from getInstance(); private instances (with a chosen temporary folder and naming state) can
// be made for tools and tests and are never registered as the instance.
template <class Ctx>
class BasePkgFileSystem : public IPkgFileSystem<Ctx> {
public:
    typedef typename Ctx::String String;
    typedef typename IPkgFileSystem<Ctx>::FilePtr FilePtr;
    typedef typename IPkgFileSystem<Ctx>::NamePtr NamePtr;

    // getInstance returns the process-wide file system, creating it on first use; it lives
    // until the process exits.
    static BasePkgFileSystem* getInstance();

    // BasePkgFileSystem makes a private file system whose temporary files go to
    // `tempDirectory` (a "/" is appended when missing; empty means no temporary folder), named
    // from processID, the running counter and seed (0 becomes 0xFFFF).
    BasePkgFileSystem(const String& tempDirectory, std::int32_t processID, std::uint16_t counter,
                      std::uint16_t seed);
    ~BasePkgFileSystem() override;

    BasePkgFileSystem(const BasePkgFileSystem&) = delete;
    BasePkgFileSystem& operator=(const BasePkgFileSystem&) = delete;

    FilePtr openFile(const NamePtr& name, std::ios_base::openmode mode) override;
    FilePtr createTempFile() override;
    FilePtr reopenTempFileByName(const NamePtr& name, std::ios_base::openmode mode) override;
    void deleteTempFileByName(const NamePtr& name) override;
    NamePtr getFSFileName(const String& path) override;
    NamePtr getFSFileNameOfOpenFile(int descriptor, const String& path) override;
    FilePtr createFileExclusive(const NamePtr& name) override;
    void syncFolderOf(const NamePtr& name) override;
    FilePtr openPrivateLocked(const NamePtr& name, IPkgFSFileCommon& owner, bool& busy) override;
    bool lockExclusive(IPkgFSFileCommon& file) override;

    // getTempDirectory returns the temporary folder, ending in "/", or "" when there is none.
    const String& getTempDirectory() const { return fTempDirectory; }

private:
    struct InstanceTag {};
    explicit BasePkgFileSystem(InstanceTag);

    std::int32_t fProcessID;
    std::uint16_t fTempCounter;
    std::uint16_t fTempSeed;
    String fTempDirectory;

    static std::atomic<BasePkgFileSystem*> fInstance;
    static PkgMutualExclusion fMutex;
};

// BasePkgFSFileName is a full path in a BasePkgFileSystem; for a temporary file it also knows the
// device and inode that createTempFile made, so that the file is reopened only if it is still
// that same file. A name made for an open file holds a descriptor of it, through which every
// opening goes instead of the path.
template <class Ctx>
class BasePkgFSFileName : public IPkgFSFileName<Ctx> {
public:
    typedef typename Ctx::String String;

    // BasePkgFSFileName names `path` in `owner` (not owned).
    BasePkgFSFileName(IPkgFileSystem<Ctx>* owner, const String& path)
        : fOwnerFS(owner), fPathName(path) {}
    // BasePkgFSFileName names the file open on `descriptor`, which it owns from then on, shown
    // as `path`.
    BasePkgFSFileName(IPkgFileSystem<Ctx>* owner, const String& path, int descriptor)
        : fOwnerFS(owner), fPathName(path), fDescriptor(descriptor) {}
    // ~BasePkgFSFileName closes the descriptor it holds, if any.
    ~BasePkgFSFileName() override;
    BasePkgFSFileName(const BasePkgFSFileName&) = delete;
    BasePkgFSFileName& operator=(const BasePkgFSFileName&) = delete;

    IPkgFileSystem<Ctx>* getFileSystem() const override { return fOwnerFS; }
    String getName() const override { return fPathName; }

    // setIdentity records the device and inode of the file made under this name.
    void setIdentity(dev_t device, ino_t inode) {
        fDevice = device;
        fInode = inode;
        fHasIdentity = true;
    }
    // isFileMadeHere tells whether `device` and `inode` are those recorded; true when none was.
    bool isFileMadeHere(dev_t device, ino_t inode) const {
        return !fHasIdentity || (device == fDevice && inode == fInode);
    }
    // getDescriptor returns the descriptor of the open file this name stands for, or -1.
    int getDescriptor() const { return fDescriptor; }

private:
    IPkgFileSystem<Ctx>* fOwnerFS;
    String fPathName;
    int fDescriptor = -1;
    dev_t fDevice = 0;
    ino_t fInode = 0;
    bool fHasIdentity = false;
};

// BasePkgFSFile is an open C library stream. Every failing call throws PackageIOException with
// the system's text and PkgErr_Unknown; a short write without a system error throws
// PkgErr_WriteFile. Switching between reading and writing repositions the stream as the C
// library requires, so callers may alternate freely.
template <class Ctx>
class BasePkgFSFile : public IPkgFSFile<Ctx> {
public:
    typedef boost::shared_ptr<IPkgFSFileName<Ctx>> NamePtr;

    // BasePkgFSFile takes over the open stream `file` (opened with `mode`) for `name`.
    BasePkgFSFile(IPkgFileSystem<Ctx>* owner, const NamePtr& name, std::ios_base::openmode mode,
                  std::FILE* file);
    // ~BasePkgFSFile closes the stream unless close() did; a failure there is ignored.
    ~BasePkgFSFile() override;

    BasePkgFSFile(const BasePkgFSFile&) = delete;
    BasePkgFSFile& operator=(const BasePkgFSFile&) = delete;

    std::ios_base::openmode getMode() const override { return fOpenMode; }
    int close() override;
    int read(void* buffer, int n) override;
    int write(const void* buffer, int n) override;
    int seek(std::int64_t offset, int whence) override;
    std::int64_t tell() override;
    int flush() override;
    int truncate(std::int64_t length) override;
    int sync() override;
    std::int64_t copyRange(IPkgFSFileCommon& source, std::int64_t offset, std::int64_t n) override;
    std::uint32_t getCapabilities() override { return 31; }
    IPkgFileSystem<Ctx>* getFileSystem() const override { return fOwnerFS; }
    NamePtr getName() const override { return fFSName; }
    // descriptor returns the descriptor of the open stream, for positioned reads that leave the
    // stream's position and buffer alone, once every byte written is handed to the system;
    // -1 once the file is closed.
    int descriptor() const;

private:
    enum LastOp { kNone, kRead, kWrite };
    // kSkipByReading is the longest forward seek that seek() takes by reading (the C library's
    // usual buffer size).
    static const std::size_t kSkipByReading = 4096;
    // kHoldLimit is how many bytes written in a row write() holds back at most: room for many
    // small entries, each with its header, while a large one streams out as it comes.
    static constexpr std::size_t kHoldLimit = 64 * 1024;
    std::FILE* openStream() const;
    void switchTo(LastOp op);
    // hold keeps `n` bytes written at the known position in fHold when they join or overwrite
    // what is held there; false when they cannot be held.
    bool hold(const void* buffer, std::size_t n);
    // release hands the bytes held back to the stream, which is then at fPosition again.
    void release();

    IPkgFileSystem<Ctx>* fOwnerFS;
    NamePtr fFSName;
    std::ios_base::openmode fOpenMode;
    std::FILE* fStdFile;
    bool fIsOpen;
    LastOp fLastOp;
    std::int64_t fPosition; // the stream's position as far as it is known, else -1
    std::int64_t fEnd = -1; // the file's length counting the bytes held, as far as known, else -1
    // Bytes written from fHoldStart on that the stream has not seen yet. A writer that fills
    // in a header after the data behind it (every entry of a package) would otherwise cost
    // the C library a flush and two seeks, each a system call, per entry.
    std::vector<unsigned char> fHold;
    std::int64_t fHoldStart = 0;
};

} // namespace pkg
