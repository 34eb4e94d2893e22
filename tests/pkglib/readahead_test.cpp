// Tests of the buffered forward reader the central directory is read through.
#include "ReadAheadFile.h"
#include "ZpCentralDir.h"
#include "crafted_zip_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace craftedzip;

// pattern is n bytes that differ from block to block, so a byte from the wrong place shows.
Bytes pattern(std::size_t n) {
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<std::uint8_t>((i * 7 + i / 251) & 0xFF);
    return out;
}

// Runs of reads of one size, across block boundaries and past the end, give the bytes, the
// counts and the end that reading the file directly gives; finish leaves the file after the
// last byte handed out.
TEST(ReadAheadFile, ReadsWhatTheFileHolds) {
    const std::size_t kSize = 2 * ReadAheadFile::kBlockSize + 1000;
    const Bytes data = pattern(kSize);
    const std::size_t sizes[] = {1,
                                 46,
                                 4095,
                                 ReadAheadFile::kBlockSize - 1,
                                 ReadAheadFile::kBlockSize,
                                 3 * ReadAheadFile::kBlockSize};
    for (std::size_t size : sizes) {
        MemFile file(data);
        file.seek(5, 0);
        ReadAheadFile ahead(file);
        Bytes got;
        std::vector<std::uint8_t> buffer(size);
        std::size_t count;
        while ((count = readFully(ahead, buffer.data(), size)) != 0) {
            got.insert(got.end(), buffer.begin(), buffer.begin() + count);
            EXPECT_EQ(ahead.tell(), static_cast<std::int64_t>(5 + got.size())) << size;
            if (count < size)
                break;
        }
        EXPECT_EQ(got, Bytes(data.begin() + 5, data.end())) << size;
        EXPECT_EQ(readFully(ahead, buffer.data(), size), 0u) << size;
        ahead.finish();
        EXPECT_EQ(file.position(), kSize) << size;
    }

    // Stopped in the middle of a block, the file is put where the reader stands.
    MemFile file(data);
    ReadAheadFile ahead(file);
    std::uint8_t bytes[100];
    ASSERT_EQ(readFully(ahead, bytes, sizeof(bytes)), sizeof(bytes));
    EXPECT_GT(file.position(), sizeof(bytes));
    ahead.finish();
    EXPECT_EQ(file.position(), sizeof(bytes));
    // Seeking goes to the file; reading continues from there.
    ahead.seek(1000, 0);
    ASSERT_EQ(readFully(ahead, bytes, 1), 1u);
    EXPECT_EQ(bytes[0], data[1000]);
    ahead.finish();
    EXPECT_EQ(file.position(), 1001u);
}

// Reading the central directory leaves the file after its last header, as reading each header
// straight from the file did, and a truncated directory still fails with the short read.
TEST(ReadAheadFile, CentralDirectoryLeavesTheFileAfterItsLastHeader) {
    Builder b;
    std::vector<std::string> names;
    for (int i = 0; i < 3000; ++i)
        names.push_back("dir/entry-" + std::to_string(i) + ".txt");
    const std::uint64_t cdStart = b.size();
    for (const std::string& n : names) {
        CentralDirHeader h;
        h.fVersionNeeded = 10;
        b.cdh(h, n);
    }
    const std::uint64_t cdEnd = b.size();
    b.ecd(static_cast<std::uint16_t>(names.size()), static_cast<std::uint32_t>(cdEnd - cdStart),
          static_cast<std::uint32_t>(cdStart));

    Props props(nullptr);
    ZpCentralDir<PkgAppContext> dir(true);
    MemFile file(b.out);
    dir.readECD(file, props);
    dir.readZip64Data(file);
    dir.readCDEntries(file, props);
    ASSERT_EQ(dir.fEntries.size(), names.size());
    EXPECT_EQ(dir.fEntries.back()->getName(), names.back());
    EXPECT_EQ(file.position(), cdEnd);

    // The same directory cut inside its last header.
    Bytes cut(b.out.begin(), b.out.begin() + static_cast<std::ptrdiff_t>(cdEnd - 10));
    Props cutProps(nullptr);
    ZpCentralDir<PkgAppContext> cutDir(true);
    cutDir.fTotalEntries = names.size();
    cutDir.fCDOffset = cdStart;
    cutDir.fCDSize = cdEnd - cdStart;
    MemFile cutFile(cut);
    EXPECT_EQ(codeOf([&] { cutDir.readCDEntries(cutFile, cutProps); }), pkg::PkgErr_ReadFileName);
    EXPECT_EQ(cutDir.fEntries.size(), names.size() - 1);
}

} // namespace
