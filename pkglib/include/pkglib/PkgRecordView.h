// PkgRecordView: a read-only walk of a package's central directory as read when it was opened.
#pragma once

#include <pkglib/BaseAppContext.h>
#include <pkglib/IPackage.h>
#include <pkglib/PkgExport.h>

#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace pkg {

namespace zip {
class ZpRecordStore;
} // namespace zip

// PkgRecord is one central-directory record as the archive holds it. Its views point into the
// record view's storage and stay valid as long as a view of the same package exists.
struct PKGLIB_API PkgRecord {
    // name is the name's bytes as stored: UTF-8 or not, possibly with NUL bytes in it (the
    // package's entries are named by the bytes before the first NUL).
    std::string_view name;
    // method is the ZIP compression method: 0 stored, 8 deflated, 12 bzip2, 14 LZMA, ...
    std::uint16_t method;
    // flags are the general purpose flags; bit 0 marks an encrypted entry.
    std::uint16_t flags;
    // size and compressedSize are the entry's sizes, localHeaderOffset where its local header
    // starts; ZIP64 values where the 32-bit fields are saturated.
    std::uint64_t size;
    std::uint64_t compressedSize;
    std::uint64_t localHeaderOffset;
    // crc32 is the CRC-32 of the uncompressed data as recorded.
    std::uint32_t crc32;
    // dosDate and dosTime are the DOS modification date and time.
    std::uint16_t dosDate;
    std::uint16_t dosTime;
    // hasExactTime is true when an extra block (Info-ZIP's "UT" or NTFS) records the
    // modification time in UTC: exactTime seconds since 1970 and exactTimeNanos past them.
    bool hasExactTime;
    std::int64_t exactTime;
    std::uint32_t exactTimeNanos;
    // hostSystem is the "made by" host (3: Unix, whose mode is externalAttributes >> 16).
    std::uint8_t hostSystem;
    // internalAttributes and externalAttributes are the attribute fields.
    std::uint16_t internalAttributes;
    std::uint32_t externalAttributes;
    // macTypeCreator is the Mac file type then creator (4 + 4 bytes), or empty.
    std::string_view macTypeCreator;

    // encrypted is true when the entry's data is encrypted (flag bit 0).
    bool encrypted() const { return (flags & 1) != 0; }
    // entryName is the name of the entry the record describes: the name up to its first NUL.
    std::string_view entryName() const { return name.substr(0, name.find('\0')); }
    // isDirectory is true when the entry's name (entryName) ends with "/".
    bool isDirectory() const {
        const std::string_view n = entryName();
        return !n.empty() && n.back() == '/';
    }
    // canDecode is true when the library reads the record's data decoded (pkgCanDecode).
    bool canDecode() const;
};

// PkgRecordView walks the central-directory records of a package in file order, exactly as
// they were read when the package was opened: no entry object is made and no local header is
// read, so a walk costs about what reading the directory did. Changes made to the package
// since (removals, updates, commits) do not show. A package made new has no records. The view
// shares the records with the package and stays valid after the package is closed.
class PKGLIB_API PkgRecordView {
public:
    // const_iterator walks the records by position.
    class const_iterator {
    public:
        typedef std::input_iterator_tag iterator_category;
        typedef PkgRecord value_type;
        typedef std::ptrdiff_t difference_type;
        typedef const PkgRecord* pointer;
        typedef PkgRecord reference;

        const_iterator(const PkgRecordView* view, std::size_t pos) : fView(view), fPos(pos) {}
        PkgRecord operator*() const { return (*fView)[fPos]; }
        const_iterator& operator++() {
            ++fPos;
            return *this;
        }
        bool operator==(const const_iterator& o) const { return fPos == o.fPos; }
        bool operator!=(const const_iterator& o) const { return fPos != o.fPos; }

    private:
        const PkgRecordView* fView;
        std::size_t fPos;
    };

    // PkgRecordView views the records of `package`, which must be open (else
    // PkgErr_IllegalState) and one of this library's ZIP packages (else
    // PkgErr_UnsupportedOperation).
    explicit PkgRecordView(const IPackage<PkgAppContext>& package);

    // size returns the number of records.
    std::size_t size() const;
    // operator[] returns record i; i must be below size().
    PkgRecord operator[](std::size_t i) const;
    // begin and end walk the records in file order.
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }

private:
    boost::shared_ptr<const zip::ZpRecordStore> fStore;
};

} // namespace pkg
