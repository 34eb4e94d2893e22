// Tests of the compression methods beyond deflate, read through every path that decodes (entry
// streams, the extraction engine, pkgtool cat and test): archives from 7-Zip and Info-ZIP, and
// zstd and xz entries built here with those tools' command-line programs. Damaged data of each
// method fails naming the entry, and a recorded size or a dictionary that lies gets no more than
// the limits allow.
#include "package_test_support.h"

#include "../common/ZipBuilder.h"

#include <pkglib/EntryContent.h>
#include <pkglib/PkgContextException.h>
#include <pkglib/PkgExtractor.h>
#include <pkglib/PkgMethods.h>

namespace {

using namespace pkgtest;

// kText is the content of every fixture's "a.txt": 2 MB, more than the extraction engine's
// buffers, so that decoding takes many steps.
const std::string& text() {
    static const std::string t = [] {
        std::string s;
        for (int i = 0; s.size() < (2u << 20); ++i)
            s += "line " + std::to_string(i * 7919 % 100003) + " of a text that compresses\n";
        return s;
    }();
    return t;
}

// Fixture makes `zip` holding "a.txt" (kText) and "b.txt" in the sandbox; false when its tool
// is missing.
struct Fixture {
    const char* name;
    const char* tool;
    std::uint16_t method;
    bool (*make)(const Sandbox& box, const std::string& zip);
};

bool shell(const Sandbox& box, const std::string& command) {
    return run("cd " + quote(box.dir().string()) + " && { " + command + "; } >/dev/null 2>&1") == 0;
}

bool writeInputs(const Sandbox& box) {
    writeFile(box.path("a.txt"), text());
    writeFile(box.path("b.txt"), "small\n");
    return true;
}

// built writes an archive with the ZIP builder whose entries hold the output of `compressor`
// (a command that reads the content on its standard input) under `method`.
bool built(const Sandbox& box, const std::string& zip, std::uint16_t method,
           const std::string& compressor) {
    writeInputs(box);
    ziptest::ZipBuilder b;
    for (const char* name : {"a.txt", "b.txt"}) {
        const std::string packed = box.path(std::string(name) + ".packed");
        if (!shell(box, compressor + " < " + name + " > " + quote(packed)))
            return false;
        const std::string content = readFile(box.path(name));
        ziptest::Member m;
        m.name = name;
        m.stored = readFile(packed);
        m.method = method;
        m.crc = ziptest::crc(content);
        m.compressedSize = static_cast<std::uint32_t>(m.stored.size());
        m.size = static_cast<std::uint32_t>(content.size());
        b.add(m);
    }
    writeFile(zip, b.finish());
    return true;
}

// Headers locates the local and central headers of the entry `name` in an archive's bytes.
struct Headers {
    std::size_t local = std::string::npos, central = std::string::npos;
    Headers(const std::string& bytes, const std::string& name) {
        for (std::size_t p = bytes.find("PK\x03\x04"); p != std::string::npos;
             p = bytes.find("PK\x03\x04", p + 4))
            if (bytes.compare(p + 30, name.size(), name) == 0 && local == std::string::npos)
                local = p;
        for (std::size_t p = bytes.find("PK\x01\x02"); p != std::string::npos;
             p = bytes.find("PK\x01\x02", p + 4))
            if (bytes.compare(p + 46, name.size(), name) == 0)
                central = p;
    }
    // dataStart is where the entry's data begins behind its local header.
    std::size_t dataStart(const std::string& bytes) const {
        return local + 30 + field(bytes, local + 26, 2) + field(bytes, local + 28, 2);
    }
    static std::uint32_t field(const std::string& bytes, std::size_t at, int width) {
        std::uint32_t v = 0;
        for (int i = width - 1; i >= 0; --i)
            v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
        return v;
    }
    static void set(std::string& bytes, std::size_t at, std::uint32_t value, int width) {
        for (int i = 0; i < width; ++i)
            bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
};

// clearEndMarkerFlag says in both headers of a.txt that its LZMA data ends at the recorded size
// (the data still has its end marker, behind that size).
bool clearEndMarkerFlag(const std::string& zip) {
    std::string bytes = readFile(zip);
    const Headers h(bytes, "a.txt");
    bytes[h.local + 6] = static_cast<char>(bytes[h.local + 6] & ~2);
    bytes[h.central + 8] = static_cast<char>(bytes[h.central + 8] & ~2);
    writeFile(zip, bytes);
    return true;
}

const Fixture kFixtures[] = {
    {"SevenZipBzip2", "7z", 12,
     [](const Sandbox& box, const std::string& zip) {
         return writeInputs(box) &&
                shell(box, "7z a -tzip -mm=BZip2 " + quote(zip) + " a.txt b.txt");
     }},
    {"SevenZipLzma", "7z", 14,
     [](const Sandbox& box, const std::string& zip) {
         return writeInputs(box) &&
                shell(box, "7z a -tzip -mm=LZMA " + quote(zip) + " a.txt b.txt");
     }},
    {"SevenZipLzmaEndingAtItsSize", "7z", 14,
     [](const Sandbox& box, const std::string& zip) {
         return writeInputs(box) &&
                shell(box, "7z a -tzip -mm=LZMA " + quote(zip) + " a.txt b.txt") &&
                clearEndMarkerFlag(zip);
     }},
    {"InfoZipBzip2", "zip", 12,
     [](const Sandbox& box, const std::string& zip) {
         return writeInputs(box) && shell(box, "zip -q -Z bzip2 " + quote(zip) + " a.txt b.txt");
     }},
    {"BuiltBzip2", "bzip2", 12,
     [](const Sandbox& box, const std::string& zip) { return built(box, zip, 12, "bzip2 -c"); }},
    {"BuiltZstd", "zstd", 93,
     [](const Sandbox& box, const std::string& zip) { return built(box, zip, 93, "zstd -q -c"); }},
    {"BuiltXz", "xz", 95,
     [](const Sandbox& box, const std::string& zip) {
         return built(box, zip, 95, "xz -q -c --check=crc64");
     }},
};

class Codecs : public ::testing::TestWithParam<Fixture> {
protected:
    // make writes the fixture into the sandbox, or skips the test without its tool.
    std::string make() {
        const Fixture& f = GetParam();
        if (run(std::string("command -v ") + f.tool + " >/dev/null") != 0)
            return std::string();
        const std::string zip = box.path("fixture.zip");
        EXPECT_TRUE(f.make(box, zip)) << f.name;
        return zip;
    }

    // extractTo extracts `zip` into the folder `dir` of the sandbox; it returns the problem of
    // the failure (-1: none) and the entry it names.
    int extractTo(const std::string& zip, const std::string& dir, std::string* entry = nullptr) {
        fs::create_directories(box.path(dir));
        pkg::PkgPackagePtr package = openRead(zip);
        try {
            pkg::extractPackage(*package, box.path(dir), pkg::PkgExtractOptions());
        } catch (const pkg::PkgExtractException& e) {
            if (entry != nullptr)
                *entry = e.getEntry();
            package->close();
            return e.isDamagedData() ? 1000 : e.getProblem();
        }
        package->close();
        return -1;
    }

    // streamed reads a.txt through an entry stream: the bytes it delivered and the error that
    // ended it (-1: none).
    std::pair<std::string, int> streamed(const std::string& zip) {
        pkg::PkgPackagePtr package = openRead(zip);
        std::string bytes;
        int error = -1;
        try {
            bytes = pkg::readEntry(*package, "a.txt");
        } catch (const pkg::PkgException& e) {
            error = e.getErrorCode();
            pkg::PkgStreamPtr in = package->getFile("a.txt", true)->open(std::ios_base::in, false);
            char buffer[4096];
            try {
                for (;;) {
                    in->read(buffer, sizeof buffer);
                    if (in->gcount() <= 0)
                        break;
                    bytes.append(buffer, static_cast<std::size_t>(in->gcount()));
                }
            } catch (...) {
            }
        }
        package->close();
        return {bytes, error};
    }

    Sandbox box;
};

const int kDamaged = 1000; // extractTo: a failure that is damaged data

TEST_P(Codecs, ReadEveryWayThatDecodes) {
    const std::string zip = make();
    if (zip.empty())
        GTEST_SKIP() << GetParam().tool << " is missing";
    const std::string name = pkg::pkgMethodName(GetParam().method);

    const std::pair<std::string, int> stream = streamed(zip);
    EXPECT_EQ(stream.second, -1);
    EXPECT_TRUE(stream.first == text()) << "the entry stream delivers other bytes";

    ASSERT_EQ(extractTo(zip, "out"), -1);
    EXPECT_TRUE(readFile(box.path("out/a.txt")) == text()) << "extraction wrote other bytes";
    EXPECT_EQ(readFile(box.path("out/b.txt")), "small\n");

    const ToolResult cat = runPkgTool(box, "cat fixture.zip a.txt");
    EXPECT_EQ(cat.status, 0) << cat.err;
    EXPECT_TRUE(cat.out == text()) << "pkgtool cat printed other bytes";
    const ToolResult test = runPkgTool(box, "test fixture.zip");
    EXPECT_EQ(test.status, 0) << test.err;
    EXPECT_EQ(test.out, "fixture.zip: 2 files tested, 0 damaged\n");
    const ToolResult list = runPkgTool(box, "list fixture.zip");
    EXPECT_EQ(list.out.substr(0, name.size() + 1), name + "\t") << list.out;
}

TEST_P(Codecs, DamagedDataFailsNamingTheEntry) {
    const std::string zip = make();
    if (zip.empty())
        GTEST_SKIP() << GetParam().tool << " is missing";
    std::string bytes = readFile(zip);
    const Headers h(bytes, "a.txt");
    const std::size_t start = h.dataStart(bytes);
    const std::size_t length = Headers::field(bytes, h.central + 20, 4);
    for (std::size_t at = start + length / 2; at < start + length / 2 + 16; ++at)
        bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
    writeFile(zip, bytes);

    EXPECT_EQ(streamed(zip).second, pkg::PkgErr_Decompress);
    std::string entry;
    EXPECT_EQ(extractTo(zip, "out", &entry), kDamaged);
    EXPECT_EQ(entry, "a.txt");
    EXPECT_FALSE(fs::exists(box.path("out/a.txt")));
    const ToolResult test = runPkgTool(box, "test fixture.zip");
    EXPECT_EQ(test.status, 2);
    EXPECT_NE(test.err.find("fixture.zip: a.txt: "), std::string::npos) << test.err;
    const ToolResult cat = runPkgTool(box, "cat fixture.zip a.txt");
    EXPECT_EQ(cat.status, 2);
    EXPECT_NE(cat.err.find("a.txt"), std::string::npos) << cat.err;
}

// A bomb: the records say a.txt is 1000 bytes. No reader gets or writes more than that.
TEST_P(Codecs, ARecordedSizeThatLiesBoundsWhatIsDecoded) {
    const std::string zip = make();
    if (zip.empty())
        GTEST_SKIP() << GetParam().tool << " is missing";
    std::string bytes = readFile(zip);
    const Headers h(bytes, "a.txt");
    Headers::set(bytes, h.local + 22, 1000, 4);
    Headers::set(bytes, h.central + 24, 1000, 4);
    writeFile(zip, bytes);

    const std::pair<std::string, int> stream = streamed(zip);
    EXPECT_EQ(stream.second, pkg::PkgErr_Decompress);
    EXPECT_LE(stream.first.size(), 1000u);
    EXPECT_EQ(stream.first, text().substr(0, stream.first.size()));
    std::string entry;
    EXPECT_EQ(extractTo(zip, "out", &entry), kDamaged);
    EXPECT_EQ(entry, "a.txt");
    EXPECT_FALSE(fs::exists(box.path("out/a.txt")));
    EXPECT_EQ(runPkgTool(box, "test fixture.zip").status, 2);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Codecs, ::testing::ValuesIn(kFixtures),
                         [](const ::testing::TestParamInfo<Fixture>& info) {
                             return std::string(info.param.name);
                         });

// Data that asks for a larger dictionary or window than a decoder may take is refused as
// damaged, however well formed: LZMA properties, a zstd frame header and an xz block header
// asking for 2 to 4 GB.
TEST(Codecs, DataAskingForTooMuchMemoryIsRefused) {
    struct Case {
        const char* name;
        const char* tool;
        std::uint16_t method;
        bool (*make)(const Sandbox& box, const std::string& zip);
    };
    const Case cases[] = {
        {"lzma", "7z", 14,
         [](const Sandbox& box, const std::string& zip) {
             if (!writeInputs(box) || !shell(box, "7z a -tzip -mm=LZMA " + quote(zip) + " a.txt"))
                 return false;
             std::string bytes = readFile(zip);
             // The dictionary size: behind version (2), properties size (2) and lc/lp/pb (1).
             Headers::set(bytes, Headers(bytes, "a.txt").dataStart(bytes) + 5, 0xF0000000, 4);
             writeFile(zip, bytes);
             return true;
         }},
        {"zstd", "true", 93,
         [](const Sandbox&, const std::string& zip) {
             // A frame with no content size and a 2 GB window, holding one raw block.
             std::string frame = "\x28\xB5\x2F\xFD";
             frame += '\x00';                            // frame header descriptor
             frame += static_cast<char>((31 - 10) << 3); // window 2^31
             const std::string content = "hello";
             ziptest::le(frame, 1 | (content.size() << 3), 3); // last raw block
             frame += content;
             ziptest::Member m = ziptest::stored("a.txt", frame);
             m.method = 93;
             m.crc = ziptest::crc(content);
             m.size = static_cast<std::uint32_t>(content.size());
             ziptest::ZipBuilder b;
             b.add(m);
             writeFile(zip, b.finish());
             return true;
         }},
        {"xz", "xz", 95,
         [](const Sandbox& box, const std::string& zip) {
             if (!built(box, zip, 95, "xz -q -c --check=crc64"))
                 return false;
             std::string bytes = readFile(zip);
             const std::size_t block = Headers(bytes, "a.txt").dataStart(bytes) + 12;
             const std::size_t size = (static_cast<unsigned char>(bytes[block]) + 1) * 4;
             // One filter, no sizes: LZMA2 (0x21) with one byte of properties, the dictionary.
             if (bytes[block + 1] != 0 || bytes[block + 2] != 0x21)
                 return false;
             bytes[block + 4] = 40; // 4 GB
             Headers::set(bytes, block + size - 4, ziptest::crc(bytes.substr(block, size - 4)), 4);
             writeFile(zip, bytes);
             return true;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (run(std::string("command -v ") + c.tool + " >/dev/null") != 0)
            continue;
        Sandbox box;
        const std::string zip = box.path("fixture.zip");
        ASSERT_TRUE(c.make(box, zip));
        pkg::PkgPackagePtr package = openRead(zip);
        EXPECT_EQ(errorCode([&] { pkg::readEntry(*package, "a.txt"); }), pkg::PkgErr_Decompress);
        fs::create_directories(box.path("out"));
        try {
            pkg::extractPackage(*package, box.path("out"), pkg::PkgExtractOptions());
            ADD_FAILURE() << "extracted";
        } catch (const pkg::PkgExtractException& e) {
            EXPECT_TRUE(e.isDamagedData()) << e.what();
            EXPECT_EQ(e.getEntry(), "a.txt");
        }
        package->close();
    }
}

// Encrypted data and a method without a codec stay refused; every method is named.
TEST(Codecs, WhatCannotBeDecodedIsSaidAndNamed) {
    EXPECT_TRUE(pkg::pkgCanDecode(0, 0));
    EXPECT_TRUE(pkg::pkgCanDecode(8, 0));
    EXPECT_FALSE(pkg::pkgCanDecode(8, 1));
    EXPECT_FALSE(pkg::pkgCanDecode(12, 1));
    EXPECT_FALSE(pkg::pkgCanDecode(9, 0));
    EXPECT_FALSE(pkg::pkgCanDecode(99, 0));
    for (std::uint16_t method : {12, 14, 93, 95})
        EXPECT_TRUE(pkg::pkgCanDecode(method, 2)) << method;
    EXPECT_EQ(pkg::pkgMethodName(95), "xz");
    EXPECT_EQ(pkg::pkgMethodName(99), "method-99");
    EXPECT_EQ(pkg::pkgMethodListName(8), "Defl:N");
    EXPECT_EQ(pkg::pkgMethodListName(99), "Unk:099");
}

} // namespace
