// Package.h: everything a client of the package library needs, with names for the one
// instantiation over the library's application context.
#pragma once

#include <pkglib/BaseAppContext.h>
#include <pkglib/IPackage.h>
#include <pkglib/IPkgEntry.h>
#include <pkglib/IPkgEntryIterator.h>
#include <pkglib/IPkgPolicies.h>
#include <pkglib/IPkgStream.h>
#include <pkglib/IXMLParser.h>
#include <pkglib/PackageException.h>
#include <pkglib/PkgErrorText.h>
#include <pkglib/PkgEntryTypes.h>
#include <pkglib/PkgLibErrors.h>
#include <pkglib/PkgPropertyName.h>
#include <pkglib/PkgRecordView.h>
#include <pkglib/SPRefType.h>
#include <pkglib/ZipPackageFactory.h>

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

} // namespace pkg
