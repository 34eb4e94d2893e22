// Entries copied as they are stored: data the library cannot decode (other compression methods,
// encryption) is refused when read and copied intact when saved, and header properties changed
// on an unchanged entry reach both of its headers, whichever way the package is written.
#include "package_test_support.h"

#include "../common/ZipHeaderCheck.h"

namespace {

using namespace pkgtest;

// 3018 bytes; stored with zip's password encryption they take 3030, as a 12-byte header precedes
// the data.
const std::string kSecret = std::string(3000, 's') + "the content itself";

// Undecodable is an archive with one entry "secret.txt" the library cannot decode.
struct Undecodable {
    const char* name;
    int method;
    bool encrypted;
    const char* reason; // why it cannot be read decoded
    const char* tool;
    // command makes `out` from the folder `in`, which holds secret.txt and plain.txt.
    std::string (*command)(const std::string& in, const std::string& out);
    // test checks a copy with its own tool; it returns the command's exit status.
    std::string (*test)(const std::string& copy);
};

// Builds a shell command around a Python one-liner: the shell's double quotes enclose the script
// and the single quotes inside it delimit Python strings, so neither path may contain a quote.
// plain.txt gets zipfile's default method, stored, which the test relies on when it expects method
// 0.
std::string pythonWith(const char* method, const std::string& in, const std::string& out) {
    return "cd '" + in + "' && python3 -c \"import zipfile as z; f=z.ZipFile('" + out +
           "','w'); f.write('secret.txt',compress_type=z." + method +
           "); f.write('plain.txt'); f.close()\"";
}

// withMethod99 writes secret.txt deflated and then gives both its headers method 99, which no
// codec decodes.
std::string withMethod99(const std::string& in, const std::string& out) {
    return pythonWith("ZIP_DEFLATED", in, out) + " && python3 -c \"d=bytearray(open('" + out +
           "','rb').read()); i=d.find(b'PK\\x03\\x04'); d[i+8]=99; i=d.find(b'PK\\x01\\x02'); "
           "d[i+10]=99; open('" +
           out + "','wb').write(d)\"";
}

// method99Test checks that the copy's secret.txt still says method 99 and holds the deflated
// bytes of the content.
std::string method99Test(const std::string& copy) {
    return "python3 -c \"import struct,sys,zipfile,zlib; i=zipfile.ZipFile('" + copy +
           "').getinfo('secret.txt'); f=open('" + copy +
           "','rb'); f.seek(i.header_offset+26); n,x=struct.unpack('<HH',f.read(4)); "
           "f.seek(i.header_offset+30+n+x); d=zlib.decompress(f.read(i.compress_size),-15); "
           "sys.exit(not (i.compress_type==99 and d.endswith(b'the content itself')))\"";
}

std::string unzipTest(const std::string& copy) {
    return "unzip -qq -P password -t '" + copy + "'";
}

const Undecodable kUndecodables[] = {
    {"UnknownMethod", 99, false, "compressed with method-99 (method 99)", "python3",
     [](const std::string& in, const std::string& out) { return withMethod99(in, out); },
     method99Test},
    {"EncryptedDeflated", 8, true, "encrypted", "zip",
     [](const std::string& in, const std::string& out) {
         return "cd '" + in + "' && zip -q -P password '" + out + "' secret.txt && zip -q '" + out +
                "' plain.txt";
     },
     unzipTest},
    {"EncryptedStored", 0, true, "encrypted", "zip",
     [](const std::string& in, const std::string& out) {
         // Stored and encrypted: the data is longer than the content by the encryption header.
         return "cd '" + in + "' && zip -q -0 -P password '" + out + "' secret.txt && zip -q '" +
                out + "' plain.txt";
     },
     unzipTest},
};

// Gives the entry's bytes as they lie in the archive: the true passed to open asks for raw data,
// so this works where decoding is refused.
std::string rawBytes(const pkg::PkgPackagePtr& package, const std::string& name) {
    pkg::PkgStreamPtr in = package->getFile(name, true)->open(std::ios_base::in, true);
    std::string bytes = readAll(in);
    in->close();
    return bytes;
}

class UndecodableEntries : public ::testing::TestWithParam<Undecodable> {};

TEST_P(UndecodableEntries, AreRefusedWhenReadAndCopiedIntact) {
    const Undecodable& u = GetParam();
    if (run(std::string("command -v ") + u.tool + " >/dev/null") != 0)
        GTEST_SKIP() << u.tool << " is missing";
    Sandbox box;
    fs::create_directories(box.path("in"));
    writeFile(box.path("in/secret.txt"), kSecret);
    writeFile(box.path("in/plain.txt"), "plain");
    const std::string path = box.path("undecodable.zip");
    ASSERT_EQ(run(u.command(box.path("in"), path) + " >/dev/null 2>&1"), 0);

    pkg::PkgPackagePtr package = openRead(path);
    pkg::SPRefType<pkg::PkgFile> secret = package->getFile("secret.txt", true);
    EXPECT_EQ(secret->getArchivedMethod(), u.method);
    EXPECT_EQ(secret->isEncrypted(), u.encrypted);
    EXPECT_EQ(errorCode([&] { secret->open(std::ios_base::in, false); }),
              pkg::PkgErr_UnsupportedOperation);
    // The refusal names the entry and the reason, as pkgtool does.
    EXPECT_EQ(pkg::undecodableReason(*secret), u.reason);
    try {
        pkg::readEntry(*package, "secret.txt");
        ADD_FAILURE() << "read decoded";
    } catch (const pkg::PkgContextException& e) {
        EXPECT_EQ(e.getErrorCode(), pkg::PkgErr_UnsupportedOperation);
        EXPECT_EQ(e.entryName(), "secret.txt");
        EXPECT_EQ(std::string(e.what()).rfind(path + ": secret.txt: " + u.reason + ", ", 0), 0u)
            << e.what();
    }
    const std::string raw = rawBytes(package, "secret.txt");
    EXPECT_EQ(static_cast<std::int64_t>(raw.size()), secret->getCompressedSize64());
    EXPECT_EQ(content(package, "plain.txt"), "plain");
    EXPECT_FALSE(package->getFile("plain.txt", true)->isEncrypted());
    EXPECT_EQ(package->getFile("plain.txt", true)->getArchivedMethod(), 0);

    const std::string copy = box.path("copy.zip");
    package->saveAs(copy, kNewFile);
    package->close();
    EXPECT_EQ(run(u.test(copy) + " >/dev/null 2>&1"), 0) << "the copy's entry no longer decodes";
    for (const zipcheck::Problem& p : zipcheck::headerProblems(readFile(copy)))
        ADD_FAILURE() << p.text();
    EXPECT_EQ(rawBytes(openRead(copy), "secret.txt"), raw);
}

INSTANTIATE_TEST_SUITE_P(Kinds, UndecodableEntries, ::testing::ValuesIn(kUndecodables),
                         [](const ::testing::TestParamInfo<Undecodable>& info) {
                             // Becomes the last part of the test's name, so it must be unique
                             // within the table and hold only letters, digits and underscores.
                             return std::string(info.param.name);
                         });

// A plain TEST may share this suite name because the parameterized tests are registered as
// Kinds/UndecodableEntries.
TEST(UndecodableEntries, ANewFileHasNoArchivedMethodYet) {
    Sandbox box;
    pkg::PkgPackagePtr package = factory()->createConformingPackage(
        box.path("new.zip"), "x/y", true, nullptr, nullptr, nullptr);
    pkg::SPRefType<pkg::PkgFile> file = package->getFile("a.txt", false);
    // -1 and not 0, since 0 is a real method, stored.
    EXPECT_EQ(file->getArchivedMethod(), -1);
    EXPECT_FALSE(file->isEncrypted());
}

TEST(RawCopies, AnnouncedSizesAndCRCsDoNotChangeWhatAnUnchangedEntryHolds) {
    // Only the entry's record describes data that is copied as it is.
    Sandbox box;
    const std::string path = pyZip(box, "plain.zip", "z.writestr('a.txt', 'aaa' * 1000)\n");
    pkg::PkgPackagePtr package = openRead(path);
    pkg::SPRefType<pkg::PkgFile> file = package->getFile("a.txt", true);
    // Both values are false for the 3000 bytes of 'a' in the entry. If the save put them in a
    // header, unzip's test of the copy would fail.
    file->setExpectedSize(7);
    file->setExpectedCRC32(0x12345678);
    const std::string copy = box.path("copy.zip");
    package->saveAs(copy, kNewFile);
    package->close();
    EXPECT_EQ(run("unzip -tqq '" + copy + "' >/dev/null 2>&1"), 0);
    EXPECT_EQ(content(openRead(copy), "a.txt"), std::string(3000, 'a'));
}

TEST(RawCopies, AnotherToolsMacBlockStaysInBothHeaders) {
    // A 0x2705 block without the "ZPIT" signature is not the library's to rebuild or drop.
    Sandbox box;
    const std::string path = pyZip(box, "foreign.zip",
                                   "i = zipfile.ZipInfo('a.txt')\n"
                                   "i.extra = b'\\x05\\x27\\x04\\x00ABCD'\n"
                                   "z.writestr(i, 'aaa')\n");
    pkg::PkgPackagePtr package = openRead(path);
    const std::string copy = box.path("copy.zip");
    package->saveAs(copy, kNewFile);
    package->close();
    const std::string bytes = readFile(copy);
    // The length is given because the block holds a NUL, at which the string would otherwise end.
    // The literal is split because A to D are hex digits and would be read as part of the \x00
    // escape.
    const std::string block("\x05\x27\x04\x00"
                            "ABCD",
                            8);
    // Local headers lie ahead of the central directory, so the first match is the local header's
    // block; the next search starts one byte later and has to find the central one.
    const std::size_t local = bytes.find(block);
    ASSERT_NE(local, std::string::npos) << "gone from the local header";
    EXPECT_NE(bytes.find(block, local + 1), std::string::npos) << "gone from the central record";
    for (const zipcheck::Problem& p : zipcheck::headerProblems(bytes))
        ADD_FAILURE() << p.text();
}

typedef std::function<void(const pkg::PkgPackagePtr&)> Change;

// Writing is one way of committing a package with a changed DOS date on an unchanged entry.
struct Writing {
    const char* name;
    // Opens the archive at path, applies change, writes, and returns the path of the result: path
    // itself for the two ways that write to the same file, a new file for SaveAs.
    std::string (*commit)(const Sandbox& box, const std::string& path, const Change& change);
};

const Writing kWritings[] = {
    {"UpdateAppended",
     [](const Sandbox&, const std::string& path, const Change& change) {
         pkg::PkgPackagePtr p = factory()->openPackage(path, kInOut, nullptr, nullptr, nullptr);
         p->beginUpdate();
         change(p);
         p->endUpdate();
         p->close();
         return path;
     }},
    {"RewriteInPlace",
     [](const Sandbox&, const std::string& path, const Change& change) {
         pkg::PkgPackagePtr p = factory()->openPackage(path, kInOut, nullptr, nullptr, nullptr);
         change(p);
         p->doUNSAFEUpdateInPlace();
         p->close();
         return path;
     }},
    {"SaveAs",
     [](const Sandbox& box, const std::string& path, const Change& change) {
         pkg::PkgPackagePtr p = openRead(path);
         change(p);
         p->saveAs(box.path("saved.zip"), kNewFile);
         p->close();
         return box.path("saved.zip");
     }},
};

class HeaderProperties : public ::testing::TestWithParam<Writing> {};

TEST_P(HeaderProperties, AChangedDateOfAnUnchangedEntryReachesBothHeaders) {
    Sandbox box;
    const std::string path =
        pyZip(box, "dated.zip",
              "z.writestr(zipfile.ZipInfo('a.txt', (2001, 2, 3, 4, 5, 6)), 'a' * 100)\n"
              "z.writestr(zipfile.ZipInfo('b.txt', (2001, 2, 3, 4, 5, 6)), 'b' * 100)\n");
    // 2021-06-15: ((2021 - 1980) << 9) | (6 << 5) | 15 = 0x52CF, least significant byte first.
    const std::string written = GetParam().commit(box, path, [](const pkg::PkgPackagePtr& p) {
        // Only a.txt is touched and only its date; b.txt is there to show that a neighbour
        // survives each way of writing.
        p->getFile("a.txt", true)->setProperty(pkg::kPropDOSDate, "CF52");
    });
    for (const zipcheck::Problem& p : zipcheck::headerProblems(readFile(written)))
        ADD_FAILURE() << p.text();
    // zipfile takes the date from the central record. The Python comparison is True on a mismatch,
    // so exit status 0 means that the date arrived.
    EXPECT_EQ(run("python3 -c \"import sys,zipfile; i=zipfile.ZipFile('" + written +
                  "').getinfo('a.txt'); sys.exit(i.date_time[:3] != (2021, 6, 15))\""),
              0);
    pkg::PkgPackagePtr reread = openRead(written);
    EXPECT_EQ(content(reread, "a.txt"), std::string(100, 'a'));
    EXPECT_EQ(content(reread, "b.txt"), std::string(100, 'b'));
}

INSTANTIATE_TEST_SUITE_P(Ways, HeaderProperties, ::testing::ValuesIn(kWritings),
                         [](const ::testing::TestParamInfo<Writing>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
