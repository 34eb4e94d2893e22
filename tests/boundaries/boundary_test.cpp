// The 4 GiB boundaries: entries of exactly 0xFFFFFFFE, 0xFFFFFFFF and 0x100000000 bytes (deflated
// zeros, so the packages stay small), and an entry whose local header starts beyond 0x100000000
// (after a stored 4 GiB entry written as holes of a sparse file). The library writes them; the
// library and Python's zipfile must agree on every size, CRC and offset and on the bytes.
#include "FaultFileSystem.h"
#include "InteropSupport.h"

#include <sys/stat.h>

namespace interop {
namespace {

const std::ios_base::openmode kRead = std::ios_base::in | std::ios_base::binary;
const char* const kMimeType = "application/vnd.orvex.vumo";

// zerosCrc returns the CRC-32 of `size` zero bytes.
std::uint32_t zerosCrc(std::uint64_t size) {
    static const std::string block(1 << 20, '\0');
    uLong crc = crc32(0, nullptr, 0);
    for (std::uint64_t left = size; left > 0;) {
        uInt n = static_cast<uInt>(std::min<std::uint64_t>(left, block.size()));
        crc = crc32(crc, reinterpret_cast<const Bytef*>(block.data()), n);
        left -= n;
    }
    return static_cast<std::uint32_t>(crc);
}

// writeZeros writes `size` zero bytes into the entry `name` of `package`. The size is announced
// first: a local header gets room for 64-bit sizes only when the entry is known to need them.
void writeZeros(const pkg::PkgPackagePtr& package, const std::string& name, std::uint64_t size,
                bool stored) {
    static const std::string block(1 << 20, '\0');
    pkg::SPRefType<pkg::PkgFile> file = package->getFile(name, false);
    if (stored)
        file->setCompressionMethod(pkg::stored);
    file->setExpectedSize(static_cast<std::int64_t>(size));
    pkg::PkgStreamPtr out = file->open(std::ios_base::out, false);
    out->exceptions(std::ios_base::badbit);
    for (std::uint64_t left = size; left > 0;) {
        std::streamsize n =
            static_cast<std::streamsize>(std::min<std::uint64_t>(left, block.size()));
        out->write(block.data(), n);
        left -= static_cast<std::uint64_t>(n);
    }
    out->close();
}

// readBack reads the entry `name` of `path` with the library: its size, CRC and whether every
// byte was zero (the count of bytes comes back in `delivered`).
struct ReadBack {
    std::int64_t size = -1;
    std::int64_t compressedSize = -1;
    std::uint32_t crc = 0;
    std::uint64_t delivered = 0;
    bool allZero = true;
    std::string text;
};

ReadBack readBack(const std::string& path, const std::string& name, bool content,
                  robust::FaultFileSystem* fs = nullptr) {
    ReadBack r;
    pkg::PkgPackagePtr package = pkg::PkgFactory::getInstance()->openPackage(
        pkg::PkgString(path), kRead, fs, nullptr, nullptr);
    pkg::SPRefType<pkg::PkgFile> file = package->getFile(name, true);
    r.size = file->getSize64();
    r.compressedSize = file->getCompressedSize64();
    r.crc = file->getCRC32();
    if (content) {
        pkg::PkgStreamPtr in = file->open(std::ios_base::in, false);
        in->exceptions(std::ios_base::badbit);
        std::string buffer(1 << 20, '\0');
        while (in->read(&buffer[0], static_cast<std::streamsize>(buffer.size())).gcount() > 0) {
            size_t n = static_cast<size_t>(in->gcount());
            if (r.allZero && buffer.compare(0, n, std::string(n, '\0')) != 0)
                r.allZero = false;
            if (r.text.size() < 4096)
                r.text.append(buffer.data(), std::min<size_t>(n, 4096));
            r.delivered += n;
        }
        in->close();
    }
    package->close();
    return r;
}

// localNameAt returns the name of the local header at `offset` of the file `path`, or "" when
// no local header starts there.
std::string localNameAt(const std::string& path, std::int64_t offset) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return "";
    unsigned char header[30];
    std::string name;
    if (fseeko(f, offset, SEEK_SET) == 0 && std::fread(header, 1, 30, f) == 30 &&
        header[0] == 'P' && header[1] == 'K' && header[2] == 3 && header[3] == 4) {
        name.resize(header[26] | (header[27] << 8));
        if (std::fread(&name[0], 1, name.size(), f) != name.size())
            name.clear();
    }
    std::fclose(f);
    return name;
}

class EntrySizes : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(EntrySizes, AnEntryOfThisSizeRoundTripsAndZipfileAgrees) {
    const std::uint64_t size = GetParam();
    Sandbox box;
    std::string path = box.path("zeros.vumo");
    {
        pkg::PkgPackagePtr package = pkg::PkgFactory::getInstance()->createConformingPackage(
            path, kMimeType, true, nullptr, nullptr, nullptr);
        writeZeros(package, "zeros.bin", size, false);
        pkg::PkgStreamPtr out =
            package->getFile("after.txt", false)->open(std::ios_base::out, false);
        out->write("after", 5);
        out->close();
        package->endUpdate();
        package->close();
    }
    const std::uint32_t crc = zerosCrc(size);
    ReadBack ours = readBack(path, "zeros.bin", true);
    EXPECT_EQ(ours.size, static_cast<std::int64_t>(size));
    EXPECT_EQ(ours.delivered, size);
    EXPECT_TRUE(ours.allZero);
    EXPECT_EQ(ours.crc, crc);
    EXPECT_EQ(readBack(path, "after.txt", true).text, "after");

    bool tested = false;
    Listing theirs = pythonListing(box, path, &tested);
    EXPECT_TRUE(tested) << "zipfile's CRC test failed";
    ASSERT_TRUE(theirs.count("zeros.bin"));
    EXPECT_EQ(theirs["zeros.bin"].size, static_cast<std::int64_t>(size));
    EXPECT_EQ(theirs["zeros.bin"].compressedSize, ours.compressedSize);
    EXPECT_EQ(theirs["zeros.bin"].crc, crc);
    EXPECT_EQ(localNameAt(path, theirs["zeros.bin"].offset), "zeros.bin");
    EXPECT_EQ(localNameAt(path, theirs["after.txt"].offset), "after.txt");
    EXPECT_GT(theirs["after.txt"].offset,
              theirs["zeros.bin"].offset + theirs["zeros.bin"].compressedSize);
}

INSTANTIATE_TEST_SUITE_P(FourGiB, EntrySizes,
                         ::testing::Values(0xFFFFFFFEull, 0xFFFFFFFFull, 0x100000000ull),
                         [](const ::testing::TestParamInfo<std::uint64_t>& info) {
                             char name[32];
                             std::snprintf(name, sizeof name, "Size0x%llX",
                                           static_cast<unsigned long long>(info.param));
                             return std::string(name);
                         });

TEST(LocalHeaderOffsets, AnEntryWhoseLocalHeaderStartsBeyond4GiBIsFoundByBothReaders) {
    // A stored entry of 0x100000000 zero bytes first; its data becomes holes of a sparse file.
    Sandbox box;
    std::string path = box.path("far.vumo");
    robust::FaultFileSystem fs;
    robust::FaultPlan sparse;
    sparse.kind = robust::FaultKind::Sparse;
    sparse.target = [path](const std::string& name) { return name == path; };
    fs.setPlan(sparse);
    {
        pkg::PkgPackagePtr package = pkg::PkgFactory::getInstance()->createConformingPackage(
            path, kMimeType, true, &fs, nullptr, nullptr);
        writeZeros(package, "pad.bin", 0x100000000ull, true);
        pkg::PkgStreamPtr out = package->getFile("far.txt", false)->open(std::ios_base::out, false);
        out->write("beyond four gibibytes", 21);
        out->close();
        package->endUpdate();
        package->close();
    }
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_GT(st.st_size, 0x100000000ll);

    ReadBack far = readBack(path, "far.txt", true);
    EXPECT_EQ(far.text, "beyond four gibibytes");
    EXPECT_EQ(far.size, 21);
    EXPECT_EQ(far.crc, crcOf("beyond four gibibytes"));
    ReadBack pad = readBack(path, "pad.bin", false);
    EXPECT_EQ(pad.size, 0x100000000ll);
    EXPECT_EQ(pad.compressedSize, 0x100000000ll);
    EXPECT_EQ(pad.crc, zerosCrc(0x100000000ull));

    bool tested = false;
    Listing theirs = pythonListing(box, path, &tested);
    EXPECT_TRUE(tested) << "zipfile's CRC test failed";
    ASSERT_TRUE(theirs.count("far.txt") && theirs.count("pad.bin"));
    EXPECT_GE(theirs["far.txt"].offset, 0x100000000ll);
    EXPECT_EQ(theirs["far.txt"].size, 21);
    EXPECT_EQ(theirs["far.txt"].crc, far.crc);
    EXPECT_EQ(theirs["pad.bin"].size, pad.size);
    EXPECT_EQ(theirs["pad.bin"].compressedSize, pad.compressedSize);
    EXPECT_EQ(theirs["pad.bin"].crc, pad.crc);
    // Both offsets point at the right local headers, the far one after all of the pad's data.
    EXPECT_EQ(localNameAt(path, theirs["pad.bin"].offset), "pad.bin");
    EXPECT_EQ(localNameAt(path, theirs["far.txt"].offset), "far.txt");
    EXPECT_GE(theirs["far.txt"].offset, theirs["pad.bin"].offset + 30 + 7 + 0x100000000ll);
}

} // namespace
} // namespace interop
