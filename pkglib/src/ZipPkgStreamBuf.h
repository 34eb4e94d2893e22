// ZipPkgStreamBuf: the stream buffer behind an entry stream.
#pragma once

#include "ZipPkgStreamData.h"

#include <boost/scoped_ptr.hpp>

#include <cstdint>
#include <ios>
#include <streambuf>
#include <string>

namespace pkg {
namespace zip {

template <class Ctx>
class ZipPkgFile;

// ZipPkgStreamBuf reads an entry's bytes from the package file (decoding compressed data
// through its method's codec), or
// from the entry's staging file once it holds the content; or writes them into the update's
// output (deflating, keeping the CRC-32) or into the staging file. It has a 6-byte get buffer
// with 4 bytes of put-back and no put area, so every byte written reaches xsputn or overflow.
// Failures are thrown as package exceptions; the standard stream turns them into its bad state.
// A read stream on compressed data that is asked to seek switches for good to the staging file,
// which is filled once per entry; a seek to the end or beyond needs only the recorded size and
// decodes nothing (the stream then reads nothing until it is sought back to where decoding
// stands). A decoded read of the archive's data checks the record's CRC-32 once the content
// has been delivered from its start to its end: a mismatch fails that read and every later
// one with PkgErr_Decompress, as a PkgContextException naming the entry.
template <class Ctx>
class ZipPkgStreamBuf : public std::streambuf {
public:
    typedef boost::shared_ptr<IPkgFSFile<Ctx>> FilePtr;

    // ZipPkgStreamBuf sets up reading (mode with in) or writing (mode with out) of `file`;
    // `raw` moves the stored bytes as they are.
    ZipPkgStreamBuf(ZipPkgFile<Ctx>* file, std::ios_base::openmode mode, bool raw);
    ~ZipPkgStreamBuf() override;

    ZipPkgStreamBuf(const ZipPkgStreamBuf&) = delete;
    ZipPkgStreamBuf& operator=(const ZipPkgStreamBuf&) = delete;

    // finish ends decoding or zlib, forgets the file and, for writes, completes the entry's
    // records. It clears the open flag also when it throws (PkgErr_ClosePackageFile when zlib
    // could not be ended cleanly).
    void finish();

    // isOpen is true from construction until finish.
    bool isOpen() const { return fOpen; }
    // getMode returns the open mode.
    std::ios_base::openmode getMode() const { return fMode; }
    // getFile returns the entry.
    ZipPkgFile<Ctx>* getFile() const { return fFile; }
    // copyRawFrom writes what is left of the raw read `in` (an entry's data in the package
    // file) into this raw write straight from file to file, and returns true; false, having
    // done nothing, when either is not such a stream (a staging file, decoded data).
    bool copyRawFrom(ZipPkgStreamBuf& in);
    // isUsingTempFile is true while the data comes from or goes to the staging file.
    bool isUsingTempFile() const { return fUsingTempFile; }

protected:
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction,
                     std::ios_base::openmode which) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override;
    std::streamsize xsgetn(char_type* buffer, std::streamsize n) override;
    int_type underflow() override;
    std::streamsize xsputn(const char_type* buffer, std::streamsize n) override;
    int_type overflow(int_type c) override;

private:
    static const int kPutBack = 4;
    static const int kGetSize = 6;

    void setUpStagingFile();
    void setUpReading();
    void setUpWriting();
    void switchToStagingFile();
    void keepPutBack(const char* delivered, std::int64_t count);
    bool directTargetAlive() const;
    std::int64_t currentPosition() const;
    bool seekInDecodedData(std::int64_t target);
    int readData(char* buffer, int n);
    void checkContent(const char* bytes, int got, std::int64_t at);
    [[noreturn]] void failContent();
    void writeLocalHeaderOnce();
    void finishDirectWrite();

    ZipPkgStreamData<Ctx> fData;
    boost::scoped_ptr<ZipDecodeState> fDecode;
    boost::scoped_ptr<ZipZState> fDeflate;
    ZipPkgFile<Ctx>* fFile;
    std::ios_base::openmode fMode;
    bool fRaw;
    bool fOpen;
    bool fUsingTempFile;
    bool fHeaderWritten;
    char fGetArea[kPutBack + kGetSize];
    std::int64_t fPosition;
    std::int64_t fSize;
    // A compressed read stream sought to its end or beyond stays where decoding stands and
    // reports fParkedAt as its position.
    bool fParked = false;
    std::int64_t fParkedAt = 0;
    // Checking a decoded read of the archive's data: the CRC-32 of the content's first
    // fCheckedUpTo bytes, against the record's CRC-32 once fRecordedSize bytes are read or the
    // data ends.
    bool fCheckContent = false;
    bool fContentFailed = false;
    std::uint32_t fContentCRC = 0;
    std::int64_t fCheckedUpTo = 0;
    std::uint32_t fRecordedCRC = 0;
    std::int64_t fRecordedSize = 0;
    std::string fContentFailure;
};

} // namespace zip
} // namespace pkg
