// EntryDecoder: reading one entry's data from the package file and writing it into a file.
#pragma once

#include "ExtractJob.h"
#include "PackageSource.h"

#include "Codec.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace pkg {
namespace zip {

// EntryDecoder belongs to one thread. It reads local headers and entry data from the package
// that is open through its PackageSource (positioned reads, which threads share), decodes
// into one output buffer through the method's codec and writes that buffer straight into the
// target descriptor. Memory is fixed: the two buffers and one decoder per method met, each made
// once and started again for every entry. Data is read as the entry streams read it: a stored
// entry is at most as long as both its sizes, compressed data may not produce more than its
// recorded size nor end before its stream does (PkgErr_Decompress, as PackageException).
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
    // decodeOnce decodes the data once from its start; kAgain when the codec asks for it again.
    DecodeStatus decodeOnce(Decoder& decoder, const ExtractJob& job, std::uint64_t start, int fd,
                            Written& written, std::uint32_t& crc);
    // nextInput makes the next compressed bytes of [next, end) available in fIn (at most one
    // input buffer), advances `next` past them and returns their count; a package cut short
    // inside the data is damaged data (PkgErr_Decompress).
    std::size_t nextInput(std::uint64_t& next, std::uint64_t end);
    // decoderFor returns the thread's decoder of `method`, made on first use.
    Decoder& decoderFor(std::uint16_t method);
    void put(int fd, const std::uint8_t* bytes, std::size_t n, Written& written);
    void checkCancel() const;

    PackageSource& fSource;
    std::uint64_t fFileSize;
    const std::atomic<bool>* fCancel;
    std::unique_ptr<std::uint8_t[]> fIn;
    std::unique_ptr<std::uint8_t[]> fOut;
    std::uint64_t fInOffset = 0; // file offset of fIn[0]
    std::size_t fInLength = 0;   // valid bytes in fIn
    std::vector<std::pair<std::uint16_t, std::unique_ptr<Decoder>>> fDecoders;
};

} // namespace zip
} // namespace pkg
