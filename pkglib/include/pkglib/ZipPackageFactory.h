// BasePackageFactory and ZipPackageFactory: the process-wide factory of ZIP packages.
#pragma once

#include <pkglib/BaseAppContext.h>
#include <pkglib/IPackage.h>
#include <pkglib/IPkgFSFile.h>
#include <pkglib/IPkgFSFileName.h>
#include <pkglib/IPkgFileSystem.h>
#include <pkglib/IPkgPolicies.h>
#include <pkglib/IXMLParser.h>
#include <pkglib/PkgExport.h>

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <ios>

namespace pkg {

// BasePackageFactory holds the characters of the package path syntax and normalises paths.
template <class Ctx>
class PKGLIB_API BasePackageFactory {
public:
    typedef typename Ctx::String String;

    // sSep, sDot, sColon and sHash are "/", ".", ":" and "#" in the library's string type.
    static const String sSep;
    static const String sDot;
    static const String sColon;
    static const String sHash;

    // canonicalize normalises a package path: empty segments and "." vanish, ".." removes the
    // segment before it, from a segment holding "#" on the rest is kept verbatim, a trailing
    // "/" is kept; a path that keeps nothing is "/". A leading "/" is kept only with
    // keepLeadingSep. The empty path fails with PkgErr_BadArgument.
    static String canonicalize(const String& path, bool keepLeadingSep);

    // ~BasePackageFactory releases the factory.
    virtual ~BasePackageFactory() {}
};

// The library defines the factory's members, its strings among them, in its own sources once.
extern template class BasePackageFactory<PkgAppContext>;

namespace zip {

// ZipPackageFactory opens, creates and recognises ZIP-based packages. There is one per process
// (getInstance); the file system, parser and policies handed to it belong to the caller and
// must outlive every package made with them.
template <class Ctx>
class PKGLIB_API ZipPackageFactory : public BasePackageFactory<Ctx> {
public:
    typedef typename Ctx::String String;
    typedef std::ios_base::openmode openmode;
    typedef boost::shared_ptr<IPackage<Ctx>> PackagePtr;
    typedef boost::shared_ptr<IPkgFSFileName<Ctx>> FileNamePtr;
    typedef boost::shared_ptr<IPkgFSFile<Ctx>> FilePtr;

    // getInstance returns the single factory, creating it on first use (thread-safe): the
    // default file system is the library's own, there is no default XML parser.
    static ZipPackageFactory* getInstance();

    // openPackage opens the package file `name` (resolved with fs, or the default file system
    // when fs is null) with `mode`. Without in, or with trunc, a new empty package is made and
    // nothing is read. Failures: PkgErr_NotValidPackage, PkgErr_SplitZip, the reader's errors,
    // and under kConformanceStrict PkgErr_MissingMimetype / PkgErr_InvalidMimetype.
    virtual PackagePtr openPackage(const String& name, openmode mode, IPkgFileSystem<Ctx>* fs,
                                   const IPkgPolicies* policies, IXMLParser* parser);
    // openPackage(fileName, ...) opens the package file `fileName` with `mode`; a null parser
    // means the factory default.
    virtual PackagePtr openPackage(const FileNamePtr& fileName, openmode mode,
                                   const IPkgPolicies* policies, IXMLParser* parser);
    // openPackage(file, ...) builds a package around a file the caller already opened; its mode
    // is the file's own.
    virtual PackagePtr openPackage(const FilePtr& file, const IPkgPolicies* policies,
                                   IXMLParser* parser);
    // createConformingPackage makes the new, empty package `name` (out|trunc), begins an update
    // when beginUpdate is true, and writes `mimeType` as its "mimetype" entry.
    virtual PackagePtr createConformingPackage(const String& name, const String& mimeType,
                                               bool beginUpdate, IPkgFileSystem<Ctx>* fs,
                                               const IPkgPolicies* policies, IXMLParser* parser);
    // acceptPackage is true when the file `name` starts with a ZIP local header; a split
    // archive fails with PkgErr_SplitZip.
    virtual bool acceptPackage(const String& name, IPkgFileSystem<Ctx>* fs,
                               const IPkgPolicies* policies, IXMLParser* parser);
    // acceptPackage(fileName, ...) opens the file for reading, tests it and releases it again.
    // A file the file system refuses to read as a package (a device, FIFO or socket) is none:
    // false, without a byte read.
    virtual bool acceptPackage(const FileNamePtr& fileName, const IPkgPolicies* policies,
                               IXMLParser* parser);
    // acceptPackage(file, ...) reads four bytes at the file's position: fewer than four gives
    // false, 50 4B 07 08 fails with PkgErr_SplitZip, 50 4B 03 04 gives true. The position is
    // left after the four bytes.
    virtual bool acceptPackage(const FilePtr& file, const IPkgPolicies* policies,
                               IXMLParser* parser);
    // setDefaultFileSystem replaces the file system used when none is given.
    virtual void setDefaultFileSystem(IPkgFileSystem<Ctx>* fs);
    // setPackageXMLParser replaces the parser used when none is given.
    virtual void setPackageXMLParser(IXMLParser* parser);
    // ~ZipPackageFactory clears the instance pointer.
    virtual ~ZipPackageFactory();

    // getDefaultFileSystem returns the file system used when none is given.
    IPkgFileSystem<Ctx>* getDefaultFileSystem() const { return fDefaultFileSystem; }
    // getPackageXMLParser returns the parser used when none is given (may be null).
    IXMLParser* getPackageXMLParser() const { return fXMLParser; }

private:
    ZipPackageFactory();
    ZipPackageFactory(const ZipPackageFactory&) = delete;
    ZipPackageFactory& operator=(const ZipPackageFactory&) = delete;

    IPkgFileSystem<Ctx>* fDefaultFileSystem; // not owned
    IXMLParser* fXMLParser;                  // not owned, may be null

    static std::atomic<ZipPackageFactory*> sInstance;
};

} // namespace zip
} // namespace pkg
