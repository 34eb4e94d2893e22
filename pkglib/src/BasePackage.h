// BasePackage: the state every package shares, whatever its container format.
#pragma once

#include <pkglib/IPackage.h>
#include <pkglib/IPkgFileSystem.h>
#include <pkglib/IPkgPolicies.h>
#include <pkglib/IXMLParser.h>

#include <boost/scoped_ptr.hpp>
#include <boost/shared_ptr.hpp>

namespace pkg {

template <class Ctx>
class PkgPropertyMgr;

// BasePackage holds the open modes, the default compression method, the package file and its
// name, the file system, parser and policies (not owned), the modified and open flags and the
// property manager (owned, made with the package). The getters of IPackage it implements fail
// with PkgErr_IllegalState while the package is not open; getPolicies and getPolicy do not.
template <class Ctx>
class BasePackage : public IPackage<Ctx> {
public:
    typedef typename IPackage<Ctx>::String String;
    typedef typename IPackage<Ctx>::openmode openmode;
    typedef typename IPackage<Ctx>::FilePtr FilePtr;
    typedef typename IPackage<Ctx>::FileNamePtr FileNamePtr;

    // ~BasePackage destroys the property manager and releases the package file (closing it).
    ~BasePackage() override;

    openmode getOpenMode(bool opened) const override;
    void setDefaultCompressionMethod(CompressionMethod method) override;
    CompressionMethod getDefaultCompressionMethod() const override;
    bool isModified() const override;
    String getName() const override;
    FilePtr getFSFile() const override;
    const IPkgPolicies* getPolicies() override;
    unsigned long getPolicy(IPkgPolicies::Policies key) const override;

    // isOpen is true between a successful init() and close().
    bool isOpen() const { return fOpen; }
    // checkOpen fails with PkgErr_IllegalState unless the package is open.
    void checkOpen() const;
    // getFileSystem returns the package's file system (not owned).
    IPkgFileSystem<Ctx>* getFileSystem() const { return fFileSystem; }
    // getXMLParser returns the package's XML parser (not owned), or null.
    IXMLParser* getXMLParser() const { return fXMLParser; }
    // getPropertyMgr returns the package's property manager.
    PkgPropertyMgr<Ctx>* getPropertyMgr() const { return fPropertyMgr.get(); }
    // getPackageFile returns the open package file without the open check (empty when none).
    const FilePtr& getPackageFile() const { return fPackageFile; }
    // setModified sets the package's modified flag.
    void setModified(bool modified) { fModified = modified; }

protected:
    // BasePackage makes a package that is not open: default compression deflated, no file
    // yet, the given name, file system, parser and policies, a new property manager.
    BasePackage(const FileNamePtr& fileName, IPkgFileSystem<Ctx>* fs, IXMLParser* parser,
                const IPkgPolicies* policies);

    openmode fOpenMode;
    openmode fUpdateMode;
    CompressionMethod fDefaultCompression;
    FilePtr fPackageFile;
    FileNamePtr fPackageFileName;
    IPkgFileSystem<Ctx>* fFileSystem; // not owned
    IXMLParser* fXMLParser;           // not owned, may be null
    bool fModified;
    bool fOpen;
    boost::scoped_ptr<PkgPropertyMgr<Ctx>> fPropertyMgr;
    const IPkgPolicies* fPolicies; // not owned, may be null

private:
    BasePackage(const BasePackage&) = delete;
    BasePackage& operator=(const BasePackage&) = delete;
};

} // namespace pkg
