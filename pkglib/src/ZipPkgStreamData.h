// ZipPkgStreamData: the part of an entry stream that talks to the file, decoding and
// deflating on the way.
#pragma once

#include <pkglib/IPkgFSFile.h>

#include <boost/shared_ptr.hpp>

#include "Codec.h"

#include <zlib.h>

#include <cstdint>

namespace pkg {
namespace zip {

// ZipZState is one zlib deflate stream with the last status zlib returned.
struct ZipZState {
    z_stream fStream;
    int fStatus = Z_OK;
    bool fGotInput = false; // some input was ever given
    ZipZState();
};

// ZipDecodeState is the decoding of one entry's compressed data: the method's decoder, the
// input it has not taken yet and the last status. fLimit is the uncompressed size the central
// directory records: producing more than that is treated as damaged data, so a lying size
// cannot make a reader fill memory or the disk.
struct ZipDecodeState {
    std::unique_ptr<Decoder> fDecoder;
    DecodeStatus fStatus = DecodeStatus::kGoing;
    const std::uint8_t* fNext = nullptr; // input not taken yet, in the data's buffer
    std::size_t fAvail = 0;
    std::uint64_t fLimit = 0;    // most bytes that may come out
    std::uint64_t fProduced = 0; // bytes that came out so far
    // failed is true once the data was found damaged.
    bool failed() const { return fStatus != DecodeStatus::kGoing && fStatus != DecodeStatus::kEnd; }
};

// ZipPkgStreamData reads and writes one entry's bytes in its file: the package file, the
// update's output or the entry's staging file. Offsets are absolute file positions; the entry's
// data lies in [start, end). Plain data (a staging file) starts at 0 and is never compressed.
template <class Ctx>
class ZipPkgStreamData {
public:
    typedef boost::shared_ptr<IPkgFSFile<Ctx>> FilePtr;

    // kBufferSize is the size of the compressed-data buffer and of every compressed chunk.
    static const int kBufferSize = 4096;

    // ZipPkgStreamData reads or writes `file` at [start, end) with `method` (0 stored, else
    // the ZIP method the data is compressed with; writing knows 8 only); `plain` marks a
    // staging file.
    ZipPkgStreamData(const FilePtr& file, int method, bool plain, std::int64_t start,
                     std::int64_t end);
    virtual ~ZipPkgStreamData();

    ZipPkgStreamData(const ZipPkgStreamData&) = delete;
    ZipPkgStreamData& operator=(const ZipPkgStreamData&) = delete;

    // read delivers up to n uncompressed bytes into buffer and returns their count, 0 at the
    // end of the entry. Compressed data goes through `decoding` (required then); damaged or
    // truncated data, or more data than its limit, fails with PkgErr_Decompress now and on every
    // later read.
    int read(void* buffer, int n, ZipDecodeState* decoding);

    // write takes n bytes: stored or plain data is written as it is; deflated data is fed to
    // `deflater` and every compressed chunk written as produced. It returns the number of
    // bytes taken; fewer than n means deflate stopped taking input.
    int write(const void* buffer, int n, ZipZState* deflater);

    // copyFrom writes the `n` bytes of `source` from `offset` on as they are (stored or plain
    // data only), through the file's own copy (IPkgFSFileCommon::copyRange), and returns how
    // many there were (fewer when the source ends early).
    std::int64_t copyFrom(IPkgFSFileCommon& source, std::int64_t offset, std::int64_t n);

    // finishDeflate flushes the compressed data's end into the file and returns the first
    // status other than Z_STREAM_END seen (Z_OK when all went well).
    int finishDeflate(ZipZState* deflater);

    // isCompressed is true when data passes through a codec (reading) or zlib (writing).
    bool isCompressed() const { return !fPlain && fMethod != 0; }

    FilePtr fFilePtr;
    int fMethod;
    bool fPlain;
    std::int64_t fStart;
    std::int64_t fFilePos;
    std::int64_t fEnd;
    unsigned char fInBuf[kBufferSize];

private:
    void seekToPos();
    void writeChunk(const unsigned char* bytes, int n);
};

} // namespace zip
} // namespace pkg
