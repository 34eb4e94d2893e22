// ZpCentralDirEntry.cpp: reading one central-directory record.
#include "ZpCentralDirEntry.h"

#include "BasePkgHexStrings.h"
#include "PkgPropertyMgr.h"
#include "ZpRecordStore.h"

#include <pkglib/PackageException.h>

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstring>
#include <vector>

namespace pkg {
namespace zip {

// The loop adds up partial reads until n bytes are in or read gives 0 or less. An end of file and
// a failed read look the same to the caller, who compares the result with n and throws a code of
// its own.
std::size_t readFully(IPkgFSFileCommon& file, void* buffer, std::size_t n) {
    std::uint8_t* out = static_cast<std::uint8_t*>(buffer);
    std::size_t got = 0;
    while (got < n) {
        // IPkgFSFileCommon::read takes an int count, so a larger request is split into pieces of
        // at most INT_MAX bytes. The subtraction cannot wrap because got < n holds here.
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
    // A null source counts as empty whatever n says. The setters below rely on this: they look at
    // the returned pointer to decide which length to store.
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
    // A zero length reads nothing and leaves the file position alone, so an absent part is null
    // and not an empty buffer.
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

// The buffer sizes come from the header's length fields and not from the text, so those lengths
// must match the buffers of other. The NUL behind name and comment is added anew.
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
        // Everything that allocates happens in this temporary, so running out of memory leaves the
        // record as it was. The swaps then hand the old buffers to copy, which frees them at the
        // end of the block.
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

// Only the pointer is passed on, so the conversion depends on the NUL that is kept behind the
// name.
template <class Ctx>
typename ZpCentralDirEntry<Ctx>::String ZpCentralDirEntry<Ctx>::getName() const {
    return Ctx::fromUTF8(fFilename.get());
}

template <class Ctx>
void ZpCentralDirEntry<Ctx>::setFilename(const char* utf8, std::size_t len) {
    assert(len <= kMaxCommentLength);
    // The copy is complete before the old buffer is released, so utf8 may point into the current
    // name.
    fFilename = copyBuffer(utf8, len, true);
    // The length follows the buffer: a null utf8 stores 0 even when len is not 0. The cast is why
    // len may be at most 65,535, as 65,536 would be stored as 0.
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

// The parts are read in the order they have in the file, which leaves the position at the next
// record, so consecutive headers can be read by calling this in a row. The fixed header comes
// first because its lengths size the three reads after it.
template <class Ctx>
void ZpCentralDirEntry<Ctx>::readCDH(IPkgFSFileCommon& file, PkgPropertyMgr<Ctx>& props) {
    readHeader<Ctx>(file, fCDH, PkgErr_BadCDHSignature);

    fFilename = readBuffer<Ctx, char>(file, fCDH.fFilenameLen, true, PkgErr_ReadFileName);
    fExtraField =
        readBuffer<Ctx, std::uint8_t>(file, fCDH.fExtraFieldLen, false, PkgErr_ReadExtraField);
    fFileComment = readBuffer<Ctx, char>(file, fCDH.fFileCommentLen, true, PkgErr_ReadFileComment);

    // fCDH keeps its 32-bit fields as read, markers included. Code that needs a size or an offset
    // must use the three 64-bit members set here.
    const CentralExtra extra = CentralExtra::read(fCDH, fExtraField.get(), fCDH.fExtraFieldLen);
    fUncompressedSize = extra.fUncompressedSize;
    fCompressedSize = extra.fCompressedSize;
    fLocalHeaderOffset = extra.fLocalHeaderOffset;
    // The eight raw bytes are stored as hex text, which HeaderProperties::read decodes again for
    // writing. The name must already be read, since it is the key of the property.
    if (!extra.fMacTypeCreator.empty())
        props.setZipProperty(
            getName(), kPropMacTypeCreator,
            BasePkgHexStrings<Ctx>::getInstance()->encodeHexString(
                reinterpret_cast<const std::uint8_t*>(extra.fMacTypeCreator.data()),
                extra.fMacTypeCreator.size()),
            true);
}

// The ZIP64 values arrive decoded in f.fExtra, so the extra field is not parsed again, and unlike
// readCDH this records no property. The sizes of fName and fComment must agree with the lengths in
// f.fCDH, because later copies and writes go by the header.
template <class Ctx>
void ZpCentralDirEntry<Ctx>::assign(const ZpRecordFields& f) {
    fCDH = f.fCDH;
    fFilename = copyBuffer(f.fName.data(), f.fName.size(), true);
    fExtraField = copyBuffer(f.fExtraField, f.fCDH.fExtraFieldLen, false);
    fFileComment = copyBuffer(f.fComment.data(), f.fComment.size(), true);
    fUncompressedSize = f.fExtra.fUncompressedSize;
    fCompressedSize = f.fExtra.fCompressedSize;
    fLocalHeaderOffset = f.fExtra.fLocalHeaderOffset;
}

// A property that is not set leaves its flag false, and the header writers then keep the date or
// time the header already has.
template <class Ctx>
HeaderProperties<Ctx> HeaderProperties<Ctx>::read(PkgPropertyMgr<Ctx>& props,
                                                  const typename Ctx::String& name) {
    typedef typename Ctx::String String;
    IPkgHexStrings<Ctx>* hex = BasePkgHexStrings<Ctx>::getInstance();
    HeaderProperties result;
    // The DOS date and time are each a 16-bit value in hex, taken only when the property is set.
    auto readHex16 = [&](PkgPropertyName key, bool& has, std::uint16_t& value) {
        const String text = props.getZipProperty(name, key);
        if (text.empty())
            return;
        unsigned short v = 0;
        hex->hexStringToI(text, v);
        has = true;
        value = v;
    };
    readHex16(kPropDOSDate, result.fHasDate, result.fDate);
    readHex16(kPropDOSTime, result.fHasTime, result.fTime);
    const String typeCreator = props.getZipProperty(name, kPropMacTypeCreator);
    if (!typeCreator.empty()) {
        // The first four bytes are the type and the next four the creator. The buffer starts
        // zeroed, so a byte the decoder does not fill has a defined value.
        std::uint8_t bytes[FileTypeAndCreator_2705::kSize] = {};
        unsigned long size = sizeof(bytes);
        hex->decodeHexString(typeCreator, bytes, size);
        std::memcpy(result.fTypeCreator.fType, bytes, 4);
        std::memcpy(result.fTypeCreator.fCreator, bytes + 4, 4);
        result.fHasTypeCreator = true;
    }
    return result;
}

namespace {

// appendBytes adds n bytes to out.
void appendBytes(std::vector<std::uint8_t>& out, const std::uint8_t* data, std::size_t n) {
    // An entry without a name, extra field or comment passes null with n = 0, which inserts
    // nothing.
    out.insert(out.end(), data, data + n);
}

// appendMacBlock adds a 16-byte Mac type and creator block.
void appendMacBlock(std::vector<std::uint8_t>& out, const FileTypeAndCreator_2705& tc) {
    std::uint8_t block[ExtraData_2705::kSize];
    ByteWriter w(block, sizeof(block));
    ExtraData_2705(tc).write(w);
    appendBytes(out, block, sizeof(block));
}

} // namespace

// The whole record is encoded before the file is touched, so an exception from encodeCDH writes
// nothing. One record is at most 46 + 3 * 65,535 = 196,651 bytes, which fits the int that write
// takes.
template <class Ctx>
std::size_t ZpCentralDirEntry<Ctx>::writeCDH(IPkgFSFileCommon& file, PkgPropertyMgr<Ctx>& props) {
    const std::vector<std::uint8_t> out = encodeCDH(props);
    file.write(out.data(), static_cast<int>(out.size()));
    return out.size();
}

// The order matters: properties and 64-bit values settle the header fields, then the extra field
// is rebuilt, and the header is serialized last because it states the new extra length.
template <class Ctx>
std::vector<std::uint8_t> ZpCentralDirEntry<Ctx>::encodeCDH(PkgPropertyMgr<Ctx>& props) {
    HeaderProperties<Ctx> hp;
    // Without a name there is no key to look properties up by. hp then stays empty, so date and
    // time are kept and an existing Mac block is dropped below.
    if (fCDH.fFilenameLen != 0) {
        hp = HeaderProperties<Ctx>::read(props, getName());
        if (hp.fHasDate)
            fCDH.fLastModDate = hp.fDate;
        if (hp.fHasTime)
            fCDH.fLastModTime = hp.fTime;
    }

    // The 32-bit fields follow the 64-bit values and hold the marker exactly when a value does
    // not fit, so that the ZIP64 block below carries every saturated value and only those.
    struct Wide {
        std::uint32_t field;
        std::uint64_t value;
    } wide[3] = {{fCDH.fUncompressedSize, fUncompressedSize},
                 {fCDH.fCompressedSize, fCompressedSize},
                 {fCDH.fLocalHeaderOffset, fLocalHeaderOffset}};
    std::uint8_t zip64[ExtraDataHeader::kSize + 3 * 8];
    ByteWriter zw(zip64, sizeof(zip64));
    zw.u16(kExtraZip64ID);
    zw.u16(0); // data size, patched below
    // The block does not say which values it holds; a reader infers that from the saturated fields
    // and this fixed order of uncompressed size, compressed size and offset.
    for (Wide& w : wide) {
        // A size of 5,000,000,000 is clamped to 0xFFFFFFFF and goes into the block, while
        // 4,294,967,294 stays in its field. A value of exactly 0xFFFFFFFF goes into the block too,
        // as the field alone would read as the marker.
        w.field = static_cast<std::uint32_t>(std::min<std::uint64_t>(w.value, kZip64Marker32));
        if (w.field == kZip64Marker32)
            zw.u64(w.value);
    }
    const std::size_t zip64Data = zw.position() - ExtraDataHeader::kSize;
    // The data size is 0, 8, 16 or 24, so the low byte is enough; the high byte is still 0 from
    // the placeholder.
    zip64[2] = static_cast<std::uint8_t>(zip64Data);
    fCDH.fUncompressedSize = wide[0].field;
    fCDH.fCompressedSize = wide[1].field;
    fCDH.fLocalHeaderOffset = wide[2].field;

    // The ZIP64 block stands where the first one stood, or first; the Mac block where the
    // first one stood, or last; every other block is kept as it is.
    std::vector<std::uint8_t> extra;
    // Starting as done means that no block is wanted, and the walk below then drops the old ones
    // of that kind.
    bool zip64Done = zip64Data == 0;
    bool macDone = !hp.fHasTypeCreator;
    bool zip64Seen = false, macSeen = false;
    if (!zip64Done) {
        bool hasZip64 = false;
        // This walk only looks for a ZIP64 block and stops at the first. The answer is needed
        // before anything is copied, since without such a block the new one has to go in front.
        walkExtraField(fExtraField.get(), fCDH.fExtraFieldLen, [&](ExtraBlock& b) {
            hasZip64 = hasZip64 || b.fID == kExtraZip64ID;
            return !hasZip64;
        });
        if (!hasZip64) {
            appendBytes(extra, zip64, zw.position());
            zip64Done = true;
        }
    }
    walkExtraField(fExtraField.get(), fCDH.fExtraFieldLen, [&](ExtraBlock& b) {
        if (b.fID == kExtraZip64ID) {
            if (!zip64Seen && !zip64Done)
                appendBytes(extra, zip64, zw.position());
            // Setting both flags makes any further ZIP64 block fall away, so the result holds at
            // most one.
            zip64Seen = zip64Done = true;
        } else if (isMacBlock(b)) {
            if (!macSeen && !macDone)
                appendMacBlock(extra, hp.fTypeCreator);
            macSeen = macDone = true;
        } else {
            // fDataOffset points at the block's data, so stepping back by the header size copies
            // ID and size as well. remaining() counts the bytes present, which keeps a last block
            // cut short by the field's end within bounds.
            appendBytes(extra, fExtraField.get() + b.fDataOffset - ExtraDataHeader::kSize,
                        ExtraDataHeader::kSize + b.fData.remaining());
        }
        return true;
    });
    if (!macDone)
        appendMacBlock(extra, hp.fTypeCreator);
    // A new block can push a nearly full field over the limit: 65,530 bytes plus a ZIP64 block
    // with one value (12 bytes) makes 65,542.
    if (extra.size() > kMaxCommentLength)
        throw PackageException<String>(PkgErr_BadArgument);
    // The version is only raised. An entry that asks for more keeps its value, and one that no
    // longer needs ZIP64 is not lowered.
    if (zip64Data != 0 && fCDH.fVersionNeeded < kZipVersion45)
        fCDH.fVersionNeeded = kZipVersion45;

    setExtraField(extra.data(), extra.size());
    std::vector<std::uint8_t> out(CentralDirHeader::kSize);
    ByteWriter hw(out.data(), out.size());
    // The header must be written before the appends below, because they may reallocate out and
    // leave hw pointing at freed memory.
    fCDH.write(hw);
    appendBytes(out, reinterpret_cast<const std::uint8_t*>(fFilename.get()), fCDH.fFilenameLen);
    appendBytes(out, fExtraField.get(), fCDH.fExtraFieldLen);
    appendBytes(out, reinterpret_cast<const std::uint8_t*>(fFileComment.get()),
                fCDH.fFileCommentLen);
    return out;
}

// The member bodies live in this source file, so each context in use needs its instantiation here.
// ZpLocalFileEntry.cpp links against the HeaderProperties one.
template class ZpCentralDirEntry<PkgAppContext>;
template struct HeaderProperties<PkgAppContext>;

} // namespace zip
} // namespace pkg
