// EntryStreamHost: what an entry stream needs of the package it reads from and writes into.
#pragma once

#include <pkglib/IPkgFSFile.h>
#include <pkglib/IPkgFileSystem.h>

#include <boost/shared_ptr.hpp>

#include <string>

namespace pkg {

template <class Ctx>
class PkgPropertyMgr;

namespace zip {

template <class Ctx>
class ZipPkgFile;

// EntryStreamHost is the package as an entry's stream buffer sees it: the files it reads from
// and writes into, whether it may write into the update's output, the file system of the
// staging files, the properties its local headers carry and the name its errors give. The
// package implements it; the stream buffer reaches the package through nothing else.
template <class Ctx>
class EntryStreamHost {
public:
    typedef boost::shared_ptr<IPkgFSFile<Ctx>> FilePtr;

    // archiveFile returns the package file that archived entries are read from (empty when the
    // package has none).
    virtual const FilePtr& archiveFile() const = 0;
    // updateOutput returns the output of the update in progress (empty outside an update or
    // once a failure took it away).
    virtual const FilePtr& updateOutput() const = 0;
    // canWriteDirectly is true while an entry can be written straight into the update's output.
    virtual bool canWriteDirectly() const = 0;
    // isDirectWriter is true while an update is in progress and `file` writes into its output.
    virtual bool isDirectWriter(const ZipPkgFile<Ctx>* file) const = 0;
    // stagingFileSystem returns the file system that holds the entries' staging files.
    virtual IPkgFileSystem<Ctx>& stagingFileSystem() const = 0;
    // headerProperties returns the properties written into the entries' local headers.
    virtual PkgPropertyMgr<Ctx>& headerProperties() const = 0;
    // contextPath returns the package file's name for error reports, "" when there is none.
    virtual std::string contextPath() const = 0;

protected:
    ~EntryStreamHost() = default;
};

} // namespace zip
} // namespace pkg
