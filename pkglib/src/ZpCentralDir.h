// ZpCentralDir: the end records and the central directory of one package, read once when
// the package is opened and built anew by an update.
#ifndef PKGLIB_ZPCENTRALDIR_H
#define PKGLIB_ZPCENTRALDIR_H

#include "ZipRecords.h"
#include "ZpCentralDirEntry.h"
#include "ZpRecordList.h"

#include <pkglib/IPkgFSFile.h>

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace pkg {

template <class Ctx>
class PkgPropertyMgr;

namespace zip {

// kMaxCDEntries is the largest entry count a central directory may claim.
constexpr std::uint64_t kMaxCDEntries = 0x1FFFFFFF;

// ZpCentralDir holds the classic and ZIP64 end records, the archive comment, the 64-bit
// directory values and the entries in file order. Open a package by calling readECD, then
// readZip64Data, then readCDEntries; every failure throws a package exception and leaves the
// state partly filled, to be discarded by the caller.
template <class Ctx>
class ZpCentralDir {
public:
    typedef typename Ctx::String String;
    typedef ZpCentralDirEntry<Ctx> Entry;
    typedef boost::shared_ptr<Entry> EntryPtr;
    typedef ZpRecordList<Ctx> EntryList;

    // ZpCentralDir starts with signature-only end records, zero values and no entries; with
    // reserve set it makes room for 10 entries.
    explicit ZpCentralDir(bool reserve);
    virtual ~ZpCentralDir();

    ZpCentralDir(const ZpCentralDir&) = delete;
    ZpCentralDir& operator=(const ZpCentralDir&) = delete;

    // readECD finds the classic end record, nearest the end of the file, and reads the archive
    // comment that follows it into fComment and into props as the package's comment property.
    // A file that cannot seek fails with PkgErr_ReadECD, a file without the record with
    // PkgErr_FindECD, and one shorter than the record with the file system's error for the
    // seek before its start (PkgErr_Unknown with the system's text).
    void readECD(IPkgFSFileCommon& file, PkgPropertyMgr<Ctx>& props);

    // readZip64Data reads the ZIP64 locator in front of the end record and the ZIP64 end
    // record it points to when the classic record has a saturated field, and takes the three
    // 64-bit values from it. The locator is looked for only where the end record and its
    // comment end the file: with bytes behind them it fails with PkgErr_BadZip64ECDLSignature.
    // An archive of exactly 65,535 entries needs no ZIP64 records: when only the count is
    // saturated and no locator is there (nor in front of the record), the classic values stand.
    void readZip64Data(IPkgFSFileCommon& file);

    // readCDEntries reads every counted central header from the directory offset into one
    // ZpRecordStore, which fEntries then lists (each record's object is made when it is first
    // used), and records each entry's DOS date and time and Mac type and creator in props. A
    // count above kMaxCDEntries fails with PkgErr_TooManyCDEntries before anything is read.
    void readCDEntries(IPkgFSFileCommon& file, PkgPropertyMgr<Ctx>& props);

    // addEntry appends a record built for writing and counts it: one more entry and its
    // header's length (46 plus name, extra field and comment) more directory bytes.
    void addEntry(const EntryPtr& entry);

    // addCarried appends record `index` of `store` (the store fEntries uses from then on),
    // carried unchanged to a new file where its entry now starts at `offset`, or kept in the
    // package file itself where its entry starts at `offset`, and counts it as addEntry does.
    void addCarried(const typename EntryList::StorePtr& store, std::size_t index,
                    std::uint64_t offset);

    // dropCarried removes the first carried record named `name` (see addCarried), when there
    // is one, and uncounts it: its entry is being written anew.
    void dropCarried(std::string_view name);
    // setCarrying marks the time the archived entries are carried or written in turn: an
    // entry written then through its object was not carried, and dropCarried does nothing.
    void setCarrying(bool carrying) { fCarrying = carrying; }

    // writeDirectory writes every record with writeCDH at the current position of file,
    // which becomes fCDOffset, sets fCDSize to the bytes written and fTotalEntries to the
    // records written, and then writes the end records with writeECD. The size is counted as
    // written because writing a header may change its extra field.
    void writeDirectory(IPkgFSFileCommon& file, PkgPropertyMgr<Ctx>& props);

    // writeECD writes the end records for the directory described by fTotalEntries, fCDSize
    // and fCDOffset at the current position of file: the ZIP64 end record and locator when
    // the count reaches 0xFFFF or the size or offset 0xFFFFFFFF, then the classic record
    // (saturated where the values do not fit) and the package's comment property, which
    // becomes fComment. A comment longer than 65,535 bytes throws PkgErr_BadArgument before
    // anything is written.
    void writeECD(IPkgFSFileCommon& file, PkgPropertyMgr<Ctx>& props);

    // checkCommentFits throws PkgErr_BadArgument when the package's comment property is
    // longer than the 65,535 bytes an end record can announce.
    void checkCommentFits(PkgPropertyMgr<Ctx>& props) const;

    // needsZip64 is true when the directory's values need ZIP64 end records.
    bool needsZip64() const;

    // getCommentLength returns the length of fComment (0 when there is none).
    std::uint16_t getCommentLength() const { return fCommentLen; }

    EndCentralDirectory fECD;
    Zip64EndCentralDirectory fZip64ECD;
    Zip64EndCentralDirectoryLocator fZip64Locator;
    // fComment holds the archive comment and a NUL; null until one is read.
    std::unique_ptr<char[]> fComment;
    std::uint64_t fTotalEntries;
    std::uint64_t fCDSize;
    std::uint64_t fCDOffset;
    EntryList fEntries;

private:
    std::uint16_t fCommentLen;
    std::uint64_t fFileSize;  // length of the file readECD searched
    std::uint64_t fECDOffset; // where readECD found the classic end record
    // How many records addCarried appended, and the sorted hashes of their names, made on the
    // first dropCarried after one was added: most names written anew were never carried.
    std::size_t fCarried = 0;
    bool fCarrying = false;
    std::vector<std::size_t> fCarriedHashes;
};

} // namespace zip
} // namespace pkg

#endif // PKGLIB_ZPCENTRALDIR_H
