// ReadAheadFile: reading a run of small records from a file through one large buffer.
#pragma once

#include <pkglib/IPkgFSFile.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pkg {
namespace zip {

// ReadAheadFile reads a seekable file forward from its current position through a buffer of
// kBlockSize bytes: each small read() is served from the buffer, which is refilled with one
// read of the file. The central directory is read as a few hundred thousand reads of a few
// dozen bytes; through the file's own read each costs a virtual call and a C library call.
// Reads give exactly the bytes, the counts and the end of the file that the file itself would.
// Seeking, writing and the other operations drop what is buffered and act on the file at the
// logical position. finish() puts the file where reading it directly would have left it; a
// ReadAheadFile must be finished (or abandoned after a failure) before the file is used again.
class ReadAheadFile : public IPkgFSFileCommon {
public:
    // kBlockSize is the size of each read of the file.
    static const std::size_t kBlockSize = 64 * 1024;

    // ReadAheadFile reads `file` (seekable, not owned) from its current position.
    explicit ReadAheadFile(IPkgFSFileCommon& file);
    ~ReadAheadFile() override {}

    ReadAheadFile(const ReadAheadFile&) = delete;
    ReadAheadFile& operator=(const ReadAheadFile&) = delete;

    // finish seeks the file to the logical position, after the last byte handed out.
    void finish();

    std::ios_base::openmode getMode() const override { return fFile.getMode(); }
    int close() override;
    int read(void* buffer, int n) override;
    int write(const void* buffer, int n) override;
    int seek(std::int64_t offset, int whence) override;
    std::int64_t tell() override { return fPosition; }
    int flush() override;
    int truncate(std::int64_t length) override;
    std::uint32_t getCapabilities() override { return fFile.getCapabilities(); }

private:
    // dropBuffer forgets what is buffered and puts the file at the logical position.
    void dropBuffer();

    IPkgFSFileCommon& fFile;
    std::vector<std::uint8_t> fBuffer;
    std::size_t fNext;      // next unread byte in fBuffer
    std::size_t fEnd;       // end of the buffered bytes
    std::int64_t fPosition; // logical position: the file offset of fBuffer[fNext]
    bool fAtEnd;            // the last refill found the end of the file
};

} // namespace zip
} // namespace pkg
