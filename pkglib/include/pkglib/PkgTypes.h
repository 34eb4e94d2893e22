// PkgTypes.h: names for the one instantiation of the package interfaces, over the library's
// application context.
#pragma once

#include <pkglib/BaseAppContext.h>
#include <pkglib/IPackage.h>
#include <pkglib/IPkgEntry.h>
#include <pkglib/IPkgEntryIterator.h>
#include <pkglib/IPkgStream.h>
#include <pkglib/SPRefType.h>
#include <pkglib/ZipPackageFactory.h>

#include <boost/shared_ptr.hpp>

namespace pkg {

typedef IPackage<PkgAppContext> PkgPackage;
typedef boost::shared_ptr<PkgPackage> PkgPackagePtr;
typedef IPkgEntry<PkgAppContext> PkgEntry;
typedef IPkgFile<PkgAppContext> PkgFile;
typedef IPkgDirectory<PkgAppContext> PkgDirectory;
typedef IPkgStream<PkgAppContext> PkgStream;
typedef boost::shared_ptr<PkgStream> PkgStreamPtr;
typedef BasePkgEntryIterator<PkgAppContext> PkgEntryIterator;
typedef zip::ZipPackageFactory<PkgAppContext> PkgFactory;

// PkgEntryPtr, PkgFilePtr and PkgDirectoryPtr are the handles through which entries are held.
typedef SPRefType<PkgEntry> PkgEntryPtr;
typedef SPRefType<PkgFile> PkgFilePtr;
typedef SPRefType<PkgDirectory> PkgDirectoryPtr;

} // namespace pkg
