// PackageSource: the bytes of the package that is open, read at any offset from any thread.
#pragma once

#include <pkglib/BaseAppContext.h>
#include <pkglib/IPkgFSFile.h>

#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace pkg {
namespace zip {

// PackageSource reads the file a package was opened on, never its name again: a package renamed,
// removed or replaced after it was opened still reads as it was opened, and a package on a
// caller's own file system reads through that file system. The library's own files are read with
// positioned reads on their descriptor (threads share it without sharing a position, and the
// package's own stream keeps its place); any other file through its seek and read, one thread at
// a time, its position put back afterwards.
class PackageSource {
public:
    typedef boost::shared_ptr<IPkgFSFile<PkgAppContext>> FilePtr;

    // open returns the source of `file`, the open package file. A file of the library's own
    // file system must be a regular file (PkgErr_NotValidPackage); any other must be seekable
    // (PkgErr_UnsupportedOperation). Failures of the system throw PackageIOException.
    static std::unique_ptr<PackageSource> open(const FilePtr& file);

    virtual ~PackageSource() = default;

    // size returns the file's length when the source was made.
    std::uint64_t size() const { return fSize; }

    // readAt reads up to `n` bytes at `offset` into `buffer` and returns their count, fewer only
    // at the end of the file. Safe to call from several threads at once; a failure of the system
    // throws PackageIOException.
    virtual std::size_t readAt(void* buffer, std::size_t n, std::uint64_t offset) = 0;

protected:
    explicit PackageSource(std::uint64_t size) : fSize(size) {}

private:
    std::uint64_t fSize;
};

} // namespace zip
} // namespace pkg
