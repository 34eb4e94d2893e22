// IPkgFileSystem: how the package library opens package and staging files (the extraction
// engine writes its destination through descriptors of its own, see PkgExtractor.h).
#pragma once

#include <pkglib/BaseAppContext.h>
#include <pkglib/IPkgFSFile.h>
#include <pkglib/IPkgFSFileName.h>
#include <pkglib/PkgExport.h>

#include <boost/shared_ptr.hpp>

#include <ios>

namespace pkg {

// IPkgFileSystem opens files by name and open mode and makes uniquely named temporary files.
// Open modes are the standard stream bits; `ate` and `binary` are ignored, and the four modes
// in, out (or out|trunc), in|out and in|out|trunc are supported. Failures throw
// PackageIOException.
template <class Ctx>
class PKGLIB_API IPkgFileSystem {
public:
    typedef typename Ctx::String String;
    typedef boost::shared_ptr<IPkgFSFile<Ctx>> FilePtr;
    typedef boost::shared_ptr<IPkgFSFileName<Ctx>> NamePtr;

    // openFile opens the file `name` with `mode`; any other mode (one with app, say) throws
    // PkgErr_UnsupportedOperation and opens nothing.
    virtual FilePtr openFile(const NamePtr& name, std::ios_base::openmode mode) = 0;
    // createTempFile creates, exclusively and empty, a new temporary file open for reading and
    // writing (mode in|out|trunc); its name comes from getName(). Without a temporary folder it
    // throws PkgErr_CreateTempFile before touching the disk.
    virtual FilePtr createTempFile() = 0;
    // reopenTempFileByName opens a temporary file again like openFile; the library's own file
    // system never opens a link there (the system's error) nor any file other than the one
    // createTempFile made under that name (PkgErr_OpenTempFile).
    virtual FilePtr reopenTempFileByName(const NamePtr& name, std::ios_base::openmode mode) = 0;
    // deleteTempFileByName removes the file `name` from disk; it never throws.
    virtual void deleteTempFileByName(const NamePtr& name) = 0;
    // getFSFileName returns a name object for the UTF-8 path `path`; nothing on disk is touched.
    virtual NamePtr getFSFileName(const String& path) = 0;
    // ~IPkgFileSystem releases the file system.
    virtual ~IPkgFileSystem() {}
    // getFSFileNameOfOpenFile returns a name object for the file the caller already has open on
    // `descriptor`, shown as the UTF-8 path `path`: openFile with it (and so an update or saveAs
    // into it, or a package opened from it) works on that very file through a duplicate of the
    // descriptor, and never opens `path`, which may name another file by then. The caller keeps
    // `descriptor`. A file system that has no descriptors returns an empty handle.
    virtual NamePtr getFSFileNameOfOpenFile(int /*descriptor*/, const String& /*path*/) {
        return NamePtr();
    }
    // createFileExclusive creates the file `name` for reading and writing, private to its
    // owner, and fails when anything (a link too) already has that name. A file system without
    // exclusive creation opens it as openFile with in|out|trunc does.
    virtual FilePtr createFileExclusive(const NamePtr& name) {
        return openFile(name, std::ios_base::in | std::ios_base::out | std::ios_base::trunc |
                                  std::ios_base::binary);
    }
    // syncFolderOf has the operating system put the folder that holds `name` on the disk, so
    // that a file made or removed there stays made or removed after a crash; a file system
    // without folders does nothing.
    virtual void syncFolderOf(const NamePtr& /*name*/) {}
    // openPrivateLocked opens the file `name` for reading once, never through a link and never
    // waiting on a FIFO, and takes an exclusive lock on it without waiting. It returns the file,
    // locked until it is closed, only when it is a regular file with one link, owned by the
    // owner of `owner` (an open file of this file system) and writable by nobody else; when such
    // a file is locked by another open of it, `busy` is set and the handle is empty. Anything
    // else (no file, another kind, a removed one) gives an empty handle with `busy` false; a
    // failure to lock throws. A file system that cannot tell returns an empty handle.
    virtual FilePtr openPrivateLocked(const NamePtr& /*name*/, IPkgFSFileCommon& /*owner*/,
                                      bool& busy) {
        busy = false;
        return FilePtr();
    }
    // lockExclusive takes an exclusive lock, without waiting, on `file` (an open file of this
    // file system), held until the file is closed; false when another open of the file holds
    // one or the file has been removed. A file system without locks returns true.
    virtual bool lockExclusive(IPkgFSFileCommon& /*file*/) { return true; }
};

} // namespace pkg
