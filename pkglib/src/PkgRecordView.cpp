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
    const zip::ZpRecordFields f = fStore->fields(i);
    PkgRecord r;
    r.name = f.fName;
    r.method = f.fCDH.fCompressionMethod;
    r.flags = f.fCDH.fFlags;
    r.size = f.fExtra.fUncompressedSize;
    r.compressedSize = f.fExtra.fCompressedSize;
    r.localHeaderOffset = f.fExtra.fLocalHeaderOffset;
    r.crc32 = f.fCDH.fCRC32;
    r.dosDate = f.fCDH.fLastModDate;
    r.dosTime = f.fCDH.fLastModTime;
    r.hostSystem = f.fCDH.fVersionMadeByHost;
    r.internalAttributes = f.fCDH.fInternalAttributes;
    r.externalAttributes = f.fCDH.fExternalAttributes;
    r.macTypeCreator = f.fExtra.fMacTypeCreator;
    return r;
}

} // namespace pkg
