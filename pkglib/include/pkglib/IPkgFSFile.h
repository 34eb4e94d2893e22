// IPkgFSFileCommon and IPkgFSFile: an open file of a package file system.
#pragma once

#include <pkglib/BaseAppContext.h>
#include <pkglib/PkgExport.h>

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <ios>

namespace pkg {

template <class Ctx>
class IPkgFileSystem;
template <class Ctx>
class IPkgFSFileName;

// IPkgFSFileCommon is the byte I/O of an open file with 64-bit positions. Every failure of
// the operating system is thrown as PackageIOException (code PkgErr_Unknown, the system's
// text); nothing returns an error code.
class PKGLIB_API IPkgFSFileCommon {
public:
    // kCapSeekable is the capability bit that says seek and tell work.
    static const std::uint32_t kCapSeekable = 4;

    // ~IPkgFSFileCommon closes the file if it is still open; it never throws.
    virtual ~IPkgFSFileCommon() {}
    // getMode returns the open mode the file was opened with.
    virtual std::ios_base::openmode getMode() const = 0;
    // close closes the file and returns 0; the destructor then does nothing more.
    virtual int close() = 0;
    // read reads up to n bytes into buffer and returns the count; 0 at the end of the file.
    virtual int read(void* buffer, int n) = 0;
    // write writes all n bytes and returns 0; a short write throws PkgErr_WriteFile.
    virtual int write(const void* buffer, int n) = 0;
    // seek moves to offset from whence (0 start, 1 current, 2 end) and returns 0.
    virtual int seek(std::int64_t offset, int whence) = 0;
    // tell returns the current position.
    virtual std::int64_t tell() = 0;
    // flush hands buffered data to the operating system.
    virtual int flush() = 0;
    // truncate sets the file's length to `length` and returns 0.
    virtual int truncate(std::int64_t length) = 0;
    // copyRange writes the `n` bytes of `source` that start at `offset` at this file's position,
    // which then lies after them, and returns how many it wrote: fewer when the source ends
    // early. The position of `source` is left anywhere. Files of the library's own file system
    // copy in the kernel (copy_file_range: no bytes pass through the process, and the file
    // system shares blocks where it can); any other file reads and writes in blocks of 16 KiB.
    virtual std::int64_t copyRange(IPkgFSFileCommon& source, std::int64_t offset, std::int64_t n);
    // sync flushes the file and has the operating system put its bytes on the disk before it
    // returns 0 (a file system without a disk only flushes).
    virtual int sync() { return flush(); }
    // getCapabilities returns the capability bits; kCapSeekable is the only one callers use.
    virtual std::uint32_t getCapabilities() = 0;
    // isSeekable is true when kCapSeekable is set in getCapabilities().
    virtual bool isSeekable() { return (getCapabilities() & kCapSeekable) != 0; }
};

// IPkgFSFile is an open file that knows its file system and its name.
template <class Ctx>
class PKGLIB_API IPkgFSFile : public IPkgFSFileCommon {
public:
    // getFileSystem returns the file system that opened the file (not owned).
    virtual IPkgFileSystem<Ctx>* getFileSystem() const = 0;
    // getName returns the file's name.
    virtual boost::shared_ptr<IPkgFSFileName<Ctx>> getName() const = 0;
};

} // namespace pkg
