// IPackage: a ZIP-based container package as its clients see it.
#pragma once

#include <pkglib/IPkgEntry.h>
#include <pkglib/IPkgEntryIterator.h>
#include <pkglib/IPkgFSFile.h>
#include <pkglib/IPkgFSFileName.h>
#include <pkglib/IPkgPolicies.h>
#include <pkglib/PkgEntryTypes.h>
#include <pkglib/PkgExport.h>
#include <pkglib/PkgLibErrors.h>
#include <pkglib/PkgPropertyName.h>
#include <pkglib/SPRefType.h>

#include <boost/shared_ptr.hpp>

#include <ios>

namespace pkg {

// IPackage is an open package: lookups of its entries, its MIME type and properties, and the
// update protocol through which changes reach the file. Every operation except getPolicies,
// checkConformance and getPolicy fails with PkgErr_IllegalState while the package is not open.
// A package is used from one thread at a time.
template <class Ctx>
class PKGLIB_API IPackage {
public:
    typedef typename Ctx::String String;
    typedef std::ios_base::openmode openmode;
    typedef boost::shared_ptr<IPkgFSFileName<Ctx>> FileNamePtr;
    typedef boost::shared_ptr<IPkgFSFile<Ctx>> FilePtr;
    typedef boost::shared_ptr<IPkgEntryIteratorImpl<Ctx>> IteratorImplPtr;

    // ~IPackage destroys the package without committing anything.
    virtual ~IPackage() {}

    // getOpenMode returns the mode the package was opened with (true) or the mode recorded when
    // the current update began (false; meaningful only during an update).
    virtual openmode getOpenMode(bool opened) const = 0;
    // setDefaultCompressionMethod sets the method that new entries take.
    virtual void setDefaultCompressionMethod(CompressionMethod method) = 0;
    // getDefaultCompressionMethod returns the method that new entries take.
    virtual CompressionMethod getDefaultCompressionMethod() const = 0;
    // isModified is true when there are changes that no update has committed yet.
    virtual bool isModified() const = 0;

    // beginUpdate starts an update that writes into the package file itself.
    virtual void beginUpdate() = 0;
    // beginUpdate(name, mode) starts an update that writes every entry into the new file `name`.
    virtual void beginUpdate(const String& name, openmode mode) = 0;
    // beginUpdate(fileName, mode) starts an update that writes every entry into a new file.
    virtual void beginUpdate(const FileNamePtr& fileName, openmode mode) = 0;
    // doUNSAFEUpdateInPlace rewrites the package file in place and commits at once; a failure
    // midway leaves the file without a central directory.
    virtual void doUNSAFEUpdateInPlace() = 0;
    // endUpdate commits the update: remaining entries, central directory, end records.
    virtual void endUpdate() = 0;
    // cancelUpdate abandons the update; bytes already written stay in the output.
    virtual void cancelUpdate() = 0;
    // saveAs writes the package into the new file `name`, which becomes the package file.
    virtual void saveAs(const String& name, openmode mode) = 0;
    // saveAs(fileName, mode) is beginUpdate(fileName, mode) followed by endUpdate().
    virtual void saveAs(const FileNamePtr& fileName, openmode mode) = 0;
    // close closes the package without writing anything.
    virtual void close() = 0;
    // closeWithoutSave closes every open stream and staging file and the package file; nothing
    // is written and an update in progress is neither committed nor cancelled.
    virtual void closeWithoutSave() = 0;

    // entryExists returns the type of the entry at `path`, or PkgEntry_None when there is none
    // or it is deleted. Directories that occur only as prefixes of other names are not reported.
    virtual PkgEntryType entryExists(const String& path) = 0;
    // entryExists(path, directory) is entryExists of `path` relative to `directory`.
    virtual PkgEntryType entryExists(const String& path,
                                     const SPRefType<IPkgDirectory<Ctx>>& directory) = 0;
    // getFile returns the file at `path` (deleted ones included). With mustExist a name with no
    // record fails with PkgErr_EntryNotFound; without it a new, unwritten file is made.
    virtual SPRefType<IPkgFile<Ctx>> getFile(const String& path, bool mustExist) = 0;
    // getFile(path, directory, mustExist) is getFile of `path` relative to `directory`.
    virtual SPRefType<IPkgFile<Ctx>>
    getFile(const String& path, const SPRefType<IPkgDirectory<Ctx>>& directory, bool mustExist) = 0;
    // getDirectory returns the directory at `path` ("a" and "a/" name the same one).
    virtual SPRefType<IPkgDirectory<Ctx>> getDirectory(const String& path, bool mustExist) = 0;
    // getDirectory(path, directory, mustExist) is getDirectory relative to `directory`.
    virtual SPRefType<IPkgDirectory<Ctx>>
    getDirectory(const String& path, const SPRefType<IPkgDirectory<Ctx>>& directory,
                 bool mustExist) = 0;
    // getRootDirectory returns the root directory "/".
    virtual SPRefType<IPkgDirectory<Ctx>> getRootDirectory() const = 0;

    // getName returns the name of the package file.
    virtual String getName() const = 0;
    // getFSFile returns the open package file.
    virtual FilePtr getFSFile() const = 0;
    // setMIMEType writes the "mimetype" entry: stored, the type's bytes without a line end.
    virtual void setMIMEType(const String& type) = 0;
    // getMIMEType returns the first white-space delimited word of the "mimetype" entry, or ""
    // when there is no such file.
    virtual String getMIMEType() = 0;
    // getProperty returns the archive comment (kPropComment); other names are refused.
    virtual String getProperty(PkgPropertyName name) = 0;
    // setProperty sets the archive comment (fewer than 65535 UTF-8 bytes); other names go to
    // the package-properties document and are refused for the package itself.
    virtual void setProperty(PkgPropertyName name, const String& value) = 0;
    // getPolicies returns the policy object given at opening, or null.
    virtual const IPkgPolicies* getPolicies() = 0;
    // checkConformance returns PkgErr_None, PkgErr_InvalidMimetype or PkgErr_MissingMimetype
    // as found when the package was opened.
    virtual PkgLib_Package_Error checkConformance() = 0;
    // getPolicy returns the policy value for `key`, 0 without a policy object.
    virtual unsigned long getPolicy(IPkgPolicies::Policies key) const = 0;
    // initIterator stores into `impl` an iterator over the direct children of `directory`, or
    // over every entry when the handle is empty. Only the empty pattern is supported: any other
    // fails with PkgErr_NotImplemented after `impl` was stored.
    virtual void initIterator(IteratorImplPtr& impl, const SPRefType<IPkgDirectory<Ctx>>& directory,
                              const String& pattern) = 0;
};

} // namespace pkg
