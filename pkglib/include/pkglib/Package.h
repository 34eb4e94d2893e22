// Package.h: everything a client of the package library needs: the interfaces and factory,
// names for their one instantiation, and the conveniences built on them.
#pragma once

#include <pkglib/BaseAppContext.h>
#include <pkglib/EntryContent.h>
#include <pkglib/EntryProperties.h>
#include <pkglib/EntryRange.h>
#include <pkglib/IPackage.h>
#include <pkglib/IPkgEntry.h>
#include <pkglib/IPkgEntryIterator.h>
#include <pkglib/IPkgPolicies.h>
#include <pkglib/IPkgStream.h>
#include <pkglib/IXMLParser.h>
#include <pkglib/PackageException.h>
#include <pkglib/PackageFile.h>
#include <pkglib/PkgCRC32.h>
#include <pkglib/PkgContextException.h>
#include <pkglib/PkgEntryTypes.h>
#include <pkglib/PkgErrorText.h>
#include <pkglib/PkgExtractor.h>
#include <pkglib/PkgLibErrors.h>
#include <pkglib/PkgPropertyName.h>
#include <pkglib/PkgRecordView.h>
#include <pkglib/PkgTypes.h>
#include <pkglib/SPRefType.h>
#include <pkglib/StagingFiles.h>
#include <pkglib/UndecodableReason.h>
#include <pkglib/ZipPackageFactory.h>
