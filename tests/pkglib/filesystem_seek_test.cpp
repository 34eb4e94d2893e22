// Tests of seeking in package files: short forward seeks in a file being read are taken by
// reading through the C library's buffer, and must land exactly where a real seek would; a
// writer's seeks back into the bytes it holds and to the end it knows must land there too.
#include "PkgFileSys.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

typedef pkg::BasePkgFileSystem<pkg::PkgAppContext> FileSystem;
using std::ios_base;

using testfiles::Sandbox;

// pattern is the byte at offset i of the test files: every position has a recognisable value.
char pattern(std::int64_t i) {
    return static_cast<char>('a' + (i * 7 + i / 251) % 26);
}

std::string patternFile(const Sandbox& box, std::int64_t size) {
    const std::string path = box.path("pattern");
    std::ofstream out(path, std::ios::binary);
    for (std::int64_t i = 0; i < size; ++i)
        out.put(pattern(i));
    return path;
}

TEST(PkgFileSeek, ForwardSeeksOfEverySizeLandWhereTheyShould) {
    Sandbox box;
    FileSystem fs(box.dir().string(), 1, 0, 1);
    const std::int64_t size = 64 * 1024;
    const std::string path = patternFile(box, size);
    // From, then to: steps inside one buffer, across its end, exactly the longest step taken
    // by reading, one byte more, and far ahead.
    const struct {
        std::int64_t from, to;
    } cases[] = {{0, 1},       {10, 110},   {100, 4096},           {0, 4096},  {5000, 9096},
                 {5000, 9097}, {30, 40000}, {size - 10, size - 1}, {100, 100}, {8000, 3000}};
    for (const auto& c : cases) {
        FileSystem::FilePtr file = fs.openFile(fs.getFSFileName(path), ios_base::in);
        file->seek(c.from, 0);
        char first;
        ASSERT_EQ(1, file->read(&first, 1)) << c.from;
        EXPECT_EQ(pattern(c.from), first) << c.from;
        file->seek(c.to, 0);
        EXPECT_EQ(c.to, file->tell()) << c.from << " -> " << c.to;
        char buf[5];
        const int got = file->read(buf, sizeof buf);
        ASSERT_EQ(static_cast<int>(std::min<std::int64_t>(5, size - c.to)), got) << c.to;
        for (int i = 0; i < got; ++i)
            EXPECT_EQ(pattern(c.to + i), buf[i]) << c.from << " -> " << c.to << " + " << i;
        EXPECT_EQ(c.to + got, file->tell());
    }
}

TEST(PkgFileSeek, PastTheEndAndAfterWritesASeekStillDecides) {
    Sandbox box;
    FileSystem fs(box.dir().string(), 1, 0, 1);
    const std::string path = patternFile(box, 100);
    char buf[8];

    // A short step beyond the end: the position is the target, and reading gives nothing.
    FileSystem::FilePtr reader = fs.openFile(fs.getFSFileName(path), ios_base::in);
    reader->seek(90, 0);
    reader->seek(150, 0);
    EXPECT_EQ(150, reader->tell());
    EXPECT_EQ(0, reader->read(buf, sizeof buf));

    // Data appended after the reader met the end is seen by a later short forward seek.
    reader->seek(96, 0);
    EXPECT_EQ(4, reader->read(buf, sizeof buf));
    EXPECT_EQ(0, reader->read(buf, sizeof buf));
    {
        std::ofstream append(path, std::ios::binary | std::ios::app);
        append << "XYZW";
    }
    reader->seek(102, 0);
    ASSERT_EQ(2, reader->read(buf, sizeof buf));
    EXPECT_EQ("ZW", std::string(buf, 2));

    // After a write the step forward is a real seek: the written bytes and the old ones beyond
    // them read back in place.
    FileSystem::FilePtr both =
        fs.openFile(fs.getFSFileName(path), ios_base::in | ios_base::out | ios_base::binary);
    both->seek(0, 0);
    both->write("1234", 4);
    both->seek(10, 0);
    ASSERT_EQ(2, both->read(buf, 2));
    EXPECT_EQ(pattern(10), buf[0]);
    EXPECT_EQ(pattern(11), buf[1]);
    both->seek(0, 0);
    ASSERT_EQ(4, both->read(buf, 4));
    EXPECT_EQ("1234", std::string(buf, 4));
}

// A writer fills in each header after the data behind it, as an entry's CRC and sizes are
// written: the bytes held back take the patch, and a reader of the file (through the file, or
// by its descriptor), a truncation and the end all see every byte where it belongs. The
// entries are smaller and larger than what is held at once, and the last one is cut off.
TEST(PkgFileSeek, HeadersFilledInAfterTheirDataLandWhereTheyBelong) {
    Sandbox box;
    FileSystem fs(box.dir().string(), 1, 0, 1);
    const std::string path = box.path("written");
    FileSystem::FilePtr file = fs.openFile(
        fs.getFSFileName(path), ios_base::in | ios_base::out | ios_base::trunc | ios_base::binary);
    std::string expected;
    std::int64_t at = 0;
    for (std::int64_t size : {10, 3000, 40000, 70000, 200000, 5, 1 << 20, 1}) {
        const std::string header(16, '0');
        std::string data;
        for (std::int64_t i = 0; i < size; ++i)
            data += pattern(at + i);
        file->seek(0, 2);
        ASSERT_EQ(at, file->tell());
        file->write(header.data(), static_cast<int>(header.size()));
        file->write(data.data(), static_cast<int>(data.size()));
        const std::string filled = "size" + std::to_string(1000000 + size);
        file->seek(at + 4, 0);
        file->write(filled.data(), static_cast<int>(filled.size()));
        file->seek(0, 2);
        expected += header.substr(0, 4) + filled + header.substr(4 + filled.size()) + data;
        at = static_cast<std::int64_t>(expected.size());
        ASSERT_EQ(at, file->tell()) << size;
    }
    auto* own = dynamic_cast<pkg::BasePkgFSFile<pkg::PkgAppContext>*>(file.get());
    ASSERT_NE(nullptr, own);
    std::string seen(expected.size() + 1, '\0');
    ASSERT_EQ(static_cast<ssize_t>(expected.size()),
              ::pread(own->descriptor(), &seen[0], seen.size(), 0));
    seen.resize(expected.size());
    EXPECT_TRUE(seen == expected);

    file->seek(0, 0);
    std::string back(expected.size(), '\0');
    ASSERT_EQ(static_cast<int>(expected.size()),
              file->read(&back[0], static_cast<int>(back.size())));
    EXPECT_TRUE(back == expected);

    // Cut short, the file ends where it was cut, and what follows is written there.
    file->truncate(1000);
    file->seek(0, 2);
    EXPECT_EQ(1000, file->tell());
    file->write("END", 3);
    file->close();
    EXPECT_TRUE(testfiles::readFile(path) == expected.substr(0, 1000) + "END");
}

} // namespace
