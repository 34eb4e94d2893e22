// ZipPkgStreamData: the part of an entry stream that talks to the file, inflating and
// deflating on the way.
#pragma once

#include <pkglib/IPkgFSFile.h>

#include <boost/shared_ptr.hpp>

#include <zlib.h>

#include <cstdint>

namespace pkg {
namespace zip {

// ZipZState is one zlib stream with the last status zlib returned. For inflating, fLimit is
// the uncompressed size the central directory records: producing more than that is treated as
// damaged data, so a lying size cannot make a reader fill memory or the disk.
struct ZipZState {
    z_stream fStream;
    int fStatus = Z_OK;
    std::uint64_t fLimit = 0;    // inflating: most bytes that may come out
    std::uint64_t fProduced = 0; // inflating: bytes that came out so far
    bool fGotInput = false;      // deflating: some input was ever given
    ZipZState();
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

    // ZipPkgStreamData reads or writes `file` at [start, end) with `method` (8 deflated, 0
    // stored); `plain` marks a staging file.
    ZipPkgStreamData(const FilePtr& file, int method, bool plain, std::int64_t start,
                     std::int64_t end);
    virtual ~ZipPkgStreamData();

    ZipPkgStreamData(const ZipPkgStreamData&) = delete;
    ZipPkgStreamData& operator=(const ZipPkgStreamData&) = delete;

    // read delivers up to n uncompressed bytes into buffer and returns their count, 0 at the
    // end of the entry. Deflated data goes through `inflater` (required then); damaged or
    // truncated data, or more data than its limit, fails with PkgErr_Decompress now and on every
    // later read.
    int read(void* buffer, int n, ZipZState* inflater);

    // write takes n bytes: stored or plain data is written as it is; deflated data is fed to
    // `deflater` and every compressed chunk written as produced. It returns the number of
    // bytes taken; fewer than n means deflate stopped taking input.
    int write(const void* buffer, int n, ZipZState* deflater);

    // finishDeflate flushes the compressed data's end into the file and returns the first
    // status other than Z_STREAM_END seen (Z_OK when all went well).
    int finishDeflate(ZipZState* deflater);

    // isDeflated is true when data passes through zlib.
    bool isDeflated() const { return !fPlain && fMethod == 8; }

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
