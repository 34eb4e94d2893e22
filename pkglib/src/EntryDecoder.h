// EntryDecoder: reading one entry's data from the package file and writing it into a file.
#pragma once

#include "ExtractJob.h"
#include "PackageSource.h"

#include <zlib.h>

#include <atomic>
#include <cstdint>
#include <memory>

struct inflate_state;

namespace pkg {
namespace zip {

// EntryDecoder belongs to one thread. It reads local headers and entry data from the package
// that is open through its PackageSource (positioned reads, which threads share),
// inflates into one output buffer and writes that buffer straight into the target descriptor.
// ISA-L inflates (an entry that fits the buffers in one call, larger ones as a stream), and zlib
// has the last word on data ISA-L refuses or decodes to a wrong CRC-32, so damaged data fails as
// it does in the entry streams. Memory is fixed: the two buffers, one ISA-L state and one zlib
// stream, each made once and reset for every entry (making ISA-L's 87 KB state per entry costs
// more than small entries' decoding). Data is read as the entry streams read it: a stored entry
// is at most as long as both its sizes, deflated data may not produce more than its recorded
// size nor end before its stream does (PkgErr_Decompress, as PackageException).
class EntryDecoder {
public:
    // kInputSize and kOutputSize are the sizes of the two buffers.
    static const std::size_t kInputSize = 256 * 1024;
    static const std::size_t kOutputSize = 1024 * 1024;
    // kReadAhead is the least a read of the package asks for.
    static const std::size_t kReadAhead = 64 * 1024;

    // Written is told the number of bytes just written into the target.
    class Written {
    public:
        virtual void written(std::uint64_t n) = 0;

    protected:
        ~Written() = default;
    };

    // EntryDecoder reads the package through `source` (not owned); `cancel`, when set, is
    // polled between blocks. Its memory is asked for without throwing (in the plug-in the heap
    // is the host's, which answers with null): PkgErr_OutOfMemory.
    EntryDecoder(PackageSource& source, const std::atomic<bool>* cancel);
    ~EntryDecoder();

    EntryDecoder(const EntryDecoder&) = delete;
    EntryDecoder& operator=(const EntryDecoder&) = delete;

    // locate reads the entry's local header and returns where its data begins. The first bytes
    // of the data come with the header in the same read. Failures are those of the library's
    // local header reader (PkgErr_CDHShortRead, PkgErr_BadLFHSignature, PkgErr_ReadFileName,
    // PkgErr_ReadExtraField, PkgErr_FileSizeTooBig).
    std::uint64_t locate(const ExtractJob& job);

    // dataEnd returns the end of the bytes the entry's data is read from, once located.
    std::uint64_t dataEnd(const ExtractJob& job, std::uint64_t start) const;

    // copy writes the data of the located entry into `fd` (an empty file; -1: nowhere, the data
    // is only decoded) and returns the CRC-32 of the bytes written, telling `written` after
    // each block. A failing write throws
    // PkgExtractException (PkgExtract_System); a set cancel flag PkgExtract_Interrupted.
    std::uint32_t copy(const ExtractJob& job, std::uint64_t start, int fd, Written& written);

private:
    // fill makes the bytes from `offset` available in fIn, reading up to `want` of them, and
    // returns how many there are (fewer at the end of the file).
    std::size_t fill(std::uint64_t offset, std::size_t want);
    std::uint32_t copyStored(const ExtractJob& job, std::uint64_t start, int fd, Written& written);
    // inflateWhole decodes an entry whose data fits the input buffer and whose content fits the
    // output buffer in one call.
    std::uint32_t inflateWhole(const ExtractJob& job, std::uint64_t start, int fd,
                               Written& written);
    // nextInput makes the next compressed bytes of [next, end) available in fIn (at most one
    // input buffer), advances `next` past them and returns their count; a package cut short
    // inside the data is damaged data (PkgErr_Decompress).
    std::size_t nextInput(std::uint64_t& next, std::uint64_t end);
    std::uint32_t inflateIsal(const ExtractJob& job, std::uint64_t start, int fd, Written& written);
    std::uint32_t inflateZlib(const ExtractJob& job, std::uint64_t start, int fd, Written& written);
    // isalState returns the thread's one ISA-L state, made on first use.
    inflate_state& isalState();
    void put(int fd, const std::uint8_t* bytes, std::size_t n, Written& written);
    void checkCancel() const;

    PackageSource& fSource;
    std::uint64_t fFileSize;
    const std::atomic<bool>* fCancel;
    std::unique_ptr<std::uint8_t[]> fIn;
    std::unique_ptr<std::uint8_t[]> fOut;
    std::uint64_t fInOffset = 0; // file offset of fIn[0]
    std::size_t fInLength = 0;   // valid bytes in fIn
    std::unique_ptr<inflate_state> fIsal;
    z_stream fZlib;
    bool fZlibReady = false;
};

} // namespace zip
} // namespace pkg
