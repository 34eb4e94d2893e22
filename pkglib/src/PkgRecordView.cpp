// PkgRecordView.cpp: the public view of the records a package read when it was opened.
#include <pkglib/PkgRecordView.h>

#include "ZipPackage.h"
#include "ZpRecordStore.h"

#include <pkglib/PackageException.h>

namespace pkg {

PkgRecordView::PkgRecordView(const IPackage<PkgAppContext>& package) {
    typedef zip::ZipPackage<PkgAppContext> Zip;
    const Zip* zip = dynamic_cast<const Zip*>(&package);
    if (zip == nullptr)
        throw PackageException<PkgString>(PkgErr_UnsupportedOperation);
    zip->checkOpen();
    fStore = zip->getReadRecords();
}

std::size_t PkgRecordView::size() const {
    return fStore ? fStore->size() : 0;
}

PkgRecord PkgRecordView::operator[](std::size_t i) const {
    // A listing takes every record apart: the header in one copy, the extra field walked only
    // when there is one.
    const zip::CentralDirHeader h = fStore->header(i);
    const zip::CentralExtra e = zip::CentralExtra::read(
        h, fStore->hasExtraField(i) ? fStore->extraField(i) : nullptr, h.fExtraFieldLen);
    PkgRecord r;
    r.name = fStore->storedName(i);
    r.method = h.fCompressionMethod;
    r.flags = h.fFlags;
    r.size = e.fUncompressedSize;
    r.compressedSize = e.fCompressedSize;
    r.localHeaderOffset = e.fLocalHeaderOffset;
    r.crc32 = h.fCRC32;
    r.dosDate = h.fLastModDate;
    r.dosTime = h.fLastModTime;
    r.hasExactTime = e.fModified.fKnown;
    r.exactTime = e.fModified.fSeconds;
    r.exactTimeNanos = e.fModified.fNanos;
    r.hostSystem = h.fVersionMadeByHost;
    r.internalAttributes = h.fInternalAttributes;
    r.externalAttributes = h.fExternalAttributes;
    r.macTypeCreator = e.fMacTypeCreator;
    return r;
}

} // namespace pkg
