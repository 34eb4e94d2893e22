// ZpCentralDirEntry.cpp: reading one central-directory record.
#include "ZpCentralDirEntry.h"

#include "BasePkgHexStrings.h"
#include "PkgPropertyMgr.h"

#include <pkglib/PackageException.h>

#include <cassert>
#include <climits>
#include <cstring>

namespace pkg {
namespace zip {

std::size_t readFully(IPkgFSFileCommon& file, void* buffer, std::size_t n) {
    std::uint8_t* out = static_cast<std::uint8_t*>(buffer);
    std::size_t got = 0;
    while (got < n) {
        const std::size_t want = n - got < static_cast<std::size_t>(INT_MAX) ? n - got : INT_MAX;
        const int count = file.read(out + got, static_cast<int>(want));
        if (count <= 0)
            break;
        got += static_cast<std::size_t>(count);
    }
    return got;
}

namespace {

// copyBuffer duplicates n bytes (plus a NUL when terminate is set), or gives null for n = 0.
template <class T>
std::unique_ptr<T[]> copyBuffer(const T* src, std::size_t n, bool terminate) {
    if (n == 0 || src == nullptr)
        return std::unique_ptr<T[]>();
    std::unique_ptr<T[]> out(new T[n + (terminate ? 1 : 0)]);
    std::memcpy(out.get(), src, n);
    if (terminate)
        out[n] = 0;
    return out;
}

// readBuffer reads n bytes (plus a NUL when terminate is set) from file, or throws code.
template <class Ctx, class T>
std::unique_ptr<T[]> readBuffer(IPkgFSFileCommon& file, std::size_t n, bool terminate,
                                PkgLib_Package_Error code) {
    if (n == 0)
        return std::unique_ptr<T[]>();
    std::unique_ptr<T[]> out(new T[n + (terminate ? 1 : 0)]);
    if (readFully(file, out.get(), n) != n)
        throw PackageIOException<typename Ctx::String>(code);
    if (terminate)
        out[n] = 0;
    return out;
}

} // namespace

template <class Ctx>
ZpCentralDirEntry<Ctx>::ZpCentralDirEntry()
    : fCDH(), fUncompressedSize(0), fCompressedSize(0), fLocalHeaderOffset(0) {}

template <class Ctx>
ZpCentralDirEntry<Ctx>::ZpCentralDirEntry(const ZpCentralDirEntry& other)
    : fCDH(other.fCDH), fFilename(copyBuffer(other.fFilename.get(), other.fCDH.fFilenameLen, true)),
      fExtraField(copyBuffer(other.fExtraField.get(), other.fCDH.fExtraFieldLen, false)),
      fFileComment(copyBuffer(other.fFileComment.get(), other.fCDH.fFileCommentLen, true)),
      fUncompressedSize(other.fUncompressedSize), fCompressedSize(other.fCompressedSize),
      fLocalHeaderOffset(other.fLocalHeaderOffset) {}

template <class Ctx>
ZpCentralDirEntry<Ctx>& ZpCentralDirEntry<Ctx>::operator=(const ZpCentralDirEntry& other) {
    if (this != &other) {
        ZpCentralDirEntry copy(other);
        fCDH = copy.fCDH;
        fFilename.swap(copy.fFilename);
        fExtraField.swap(copy.fExtraField);
        fFileComment.swap(copy.fFileComment);
        fUncompressedSize = copy.fUncompressedSize;
        fCompressedSize = copy.fCompressedSize;
        fLocalHeaderOffset = copy.fLocalHeaderOffset;
    }
    return *this;
}

template <class Ctx>
ZpCentralDirEntry<Ctx>::~ZpCentralDirEntry() {}

template <class Ctx>
typename ZpCentralDirEntry<Ctx>::String ZpCentralDirEntry<Ctx>::getName() const {
    return Ctx::fromUTF8(fFilename.get());
}

template <class Ctx>
void ZpCentralDirEntry<Ctx>::setFilename(const char* utf8, std::size_t len) {
    assert(len <= kMaxCommentLength);
    fFilename = copyBuffer(utf8, len, true);
    fCDH.fFilenameLen = static_cast<std::uint16_t>(fFilename ? len : 0);
}

template <class Ctx>
void ZpCentralDirEntry<Ctx>::setExtraField(const std::uint8_t* data, std::size_t len) {
    assert(len <= kMaxCommentLength);
    fExtraField = copyBuffer(data, len, false);
    fCDH.fExtraFieldLen = static_cast<std::uint16_t>(fExtraField ? len : 0);
}

template <class Ctx>
void ZpCentralDirEntry<Ctx>::setFileComment(const char* text, std::size_t len) {
    assert(len <= kMaxCommentLength);
    fFileComment = copyBuffer(text, len, true);
    fCDH.fFileCommentLen = static_cast<std::uint16_t>(fFileComment ? len : 0);
}

template <class Ctx>
void ZpCentralDirEntry<Ctx>::readCDH(IPkgFSFileCommon& file, PkgPropertyMgr<Ctx>& props) {
    typedef PackageIOException<String> IOError;

    std::uint8_t raw[CentralDirHeader::kSize];
    if (readFully(file, raw, sizeof(raw)) != sizeof(raw))
        throw IOError(PkgErr_CDHShortRead);
    ByteReader r(raw, sizeof(raw));
    fCDH = CentralDirHeader::read(r);
    if (fCDH.fSignature != CentralDirHeader::kSignature)
        throw IOError(PkgErr_BadCDHSignature);

    fFilename = readBuffer<Ctx, char>(file, fCDH.fFilenameLen, true, PkgErr_ReadFileName);
    fExtraField =
        readBuffer<Ctx, std::uint8_t>(file, fCDH.fExtraFieldLen, false, PkgErr_ReadExtraField);
    fFileComment = readBuffer<Ctx, char>(file, fCDH.fFileCommentLen, true, PkgErr_ReadFileComment);

    fUncompressedSize = fCDH.fUncompressedSize;
    fCompressedSize = fCDH.fCompressedSize;
    fLocalHeaderOffset = fCDH.fLocalHeaderOffset;

    const CentralDirHeader& h = fCDH;
    String macTypeCreator;
    walkExtraField(fExtraField.get(), fCDH.fExtraFieldLen, [&](ExtraBlock& block) {
        if (block.fID == kExtraZip64ID) {
            // The central form holds only the values whose 32-bit fields are saturated, in
            // this order; a value is taken only when its 8 bytes lie inside the field.
            ByteReader& d = block.fData;
            if (h.fUncompressedSize == kZip64Marker32 && d.remaining() >= 8)
                fUncompressedSize = d.u64();
            if (h.fCompressedSize == kZip64Marker32 && d.remaining() >= 8)
                fCompressedSize = d.u64();
            if (h.fLocalHeaderOffset == kZip64Marker32 && d.remaining() >= 8)
                fLocalHeaderOffset = d.u64();
        } else if (block.fID == kExtra2705ID &&
                   block.fData.remaining() >= ExtraData_2705::kDataSize) {
            const std::uint8_t* d = block.fData.current();
            if (std::memcmp(d, ExtraData_2705::kSignature, 4) == 0)
                macTypeCreator = BasePkgHexStrings<Ctx>::getInstance()->encodeHexString(d + 4, 8);
        }
        return true;
    });
    if (!macTypeCreator.empty())
        props.setZipProperty(getName(), kPropMacTypeCreator, macTypeCreator, true);
}

template class ZpCentralDirEntry<PkgAppContext>;

} // namespace zip
} // namespace pkg
