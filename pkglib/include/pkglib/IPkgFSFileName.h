// IPkgFSFileName: the name of a file in a package file system.
#pragma once

#include <pkglib/BaseAppContext.h>
#include <pkglib/PkgExport.h>

namespace pkg {

template <class Ctx>
class IPkgFileSystem;

// IPkgFSFileName names one file of the file system that made it. Making a name touches
// nothing on disk.
template <class Ctx>
class PKGLIB_API IPkgFSFileName {
public:
    typedef typename Ctx::String String;

    // ~IPkgFSFileName releases the name; the file it names is left alone.
    virtual ~IPkgFSFileName() {}
    // getFileSystem returns the file system that made the name (not owned).
    virtual IPkgFileSystem<Ctx>* getFileSystem() const = 0;
    // getName returns a copy of the full path (UTF-8).
    virtual String getName() const = 0;
};

} // namespace pkg
