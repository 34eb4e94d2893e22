// Tests of the record view: the central records as read when a package was opened, every
// field of them, without entry objects, and the methods pkgtool list names from them.
#include "package_test_support.h"

namespace {

using namespace pkgtest;

// kMethods writes an archive with Python's zipfile whose central records then get methods and
// flags it cannot write itself: an entry of each method pkgtool names, an encrypted one, and
// a Mac type and creator block.
const char kMethods[] = R"(
import struct, zipfile
z = zipfile.ZipFile('methods.zip', 'w')
def add(name, data, method=zipfile.ZIP_STORED, extra=b''):
    i = zipfile.ZipInfo(name, (2024, 5, 6, 7, 8, 10))
    i.compress_type = method
    i.extra = extra
    i.external_attr = 0o100640 << 16
    z.writestr(i, data)
add('stored.txt', b'stored\n')
add('deflated.txt', b'deflated ' * 50, zipfile.ZIP_DEFLATED)
add('bzip2.txt', b'bzip2 ' * 50, zipfile.ZIP_BZIP2)
add('lzma.txt', b'lzma ' * 50, zipfile.ZIP_LZMA)
add('odd.bin', b'odd')
add('secret.txt', b'secret')
add('mac.txt', b'mac', extra=struct.pack('<HH', 0x2705, 12) + b'ZPITTEXTttxt')
add('dir/', b'')
z.close()
data = bytearray(open('methods.zip', 'rb').read())
at = data.rfind(b'PK\x05\x06')
p = struct.unpack('<I', data[at + 16:at + 20])[0]
while data[p:p + 4] == b'PK\x01\x02':
    n, x, c = struct.unpack('<HHH', data[p + 28:p + 34])
    name = bytes(data[p + 46:p + 46 + n])
    if name == b'odd.bin':
        data[p + 10:p + 12] = struct.pack('<H', 99)
    if name == b'secret.txt':
        data[p + 8:p + 10] = struct.pack('<H', struct.unpack('<H', data[p + 8:p + 10])[0] | 1)
    p += 46 + n + x + c
open('methods.zip', 'wb').write(data)
)";

TEST(RecordView, GivesEveryFieldOfTheRecordsAsRead) {
    Sandbox box;
    runPython(box, kMethods);
    pkg::PkgPackagePtr package = openRead(box.path("methods.zip"));
    const pkg::PkgRecordView view(*package);
    ASSERT_EQ(8u, view.size());
    struct Expected {
        const char* name;
        std::uint16_t method;
        bool encrypted;
        std::uint64_t size;
    };
    const Expected expected[] = {
        {"stored.txt", 0, false, 7},   {"deflated.txt", 8, false, 450},
        {"bzip2.txt", 12, false, 300}, {"lzma.txt", 14, false, 250},
        {"odd.bin", 99, false, 3},     {"secret.txt", 0, true, 6},
        {"mac.txt", 0, false, 3},      {"dir/", 0, false, 0},
    };
    std::size_t i = 0;
    for (const pkg::PkgRecord record : view) {
        const Expected& e = expected[i++];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.name, record.name);
        EXPECT_EQ(e.method, record.method);
        EXPECT_EQ(e.encrypted, record.encrypted());
        EXPECT_EQ(e.size, record.size);
        EXPECT_EQ(record.name.back() == '/', record.isDirectory());
        EXPECT_EQ((44u << 9) | (5 << 5) | 6, record.dosDate); // 2024-05-06
        EXPECT_EQ((7u << 11) | (8 << 5) | 5, record.dosTime); // 07:08:10
        EXPECT_EQ(3u, record.hostSystem);
        EXPECT_EQ(std::string(record.name == "mac.txt" ? "TEXTttxt" : ""), record.macTypeCreator);
        if (!record.isDirectory()) {
            EXPECT_EQ(0100640u, record.externalAttributes >> 16);
        }
    }
    // The entries' own view of a record agrees with it.
    pkg::SPRefType<pkg::PkgFile> file = package->getFile("deflated.txt", true);
    EXPECT_EQ(file->getCRC32(), view[1].crc32);
    EXPECT_EQ(static_cast<std::uint64_t>(file->getCompressedSize64()), view[1].compressedSize);

    // The records stay as read: a removal does not show, and the view outlives the package.
    package->getFile("stored.txt", true)->remove();
    package->close();
    EXPECT_EQ(8u, view.size());
    EXPECT_EQ("stored.txt", view[0].name);
    EXPECT_EQ(pkg::PkgErr_IllegalState, errorCode([&] { pkg::PkgRecordView closed(*package); }));
}

TEST(RecordView, ANewPackageHasNoRecords) {
    Sandbox box;
    pkg::PkgPackagePtr package = factory()->createConformingPackage(
        box.path("new.pkg"), "text/x-test", true, nullptr, nullptr, nullptr);
    EXPECT_EQ(0u, pkg::PkgRecordView(*package).size());
    package->endUpdate();
    package->close();
}

TEST(RecordView, PkgtoolListNamesEveryMethod) {
    Sandbox box;
    runPython(box, kMethods);
    const std::string out = box.path("list.txt");
    ASSERT_EQ(0, run("'" + kPkgTool + "' list '" + box.path("methods.zip") + "' > '" + out + "'"));
    std::istringstream lines(readFile(out));
    std::string line;
    std::vector<std::string> methods;
    while (std::getline(lines, line))
        methods.push_back(line.substr(0, line.find('\t')));
    EXPECT_EQ((std::vector<std::string>{"stored", "deflated", "bzip2", "lzma", "method-99",
                                        "encrypted", "stored", "dir"}),
              methods);
}

// A name with a NUL in it is known by its bytes before the NUL, in lookups as in the listing,
// also beyond the first records (where a lookup scans the stored lengths).
TEST(RecordView, ANameWithANulIsItsBytesBeforeTheNul) {
    Sandbox box;
    runPython(box, R"(
import zipfile
z = zipfile.ZipFile('nul.zip', 'w')
for i in range(10):
    z.writestr('filler%d.txt' % i, 'x')
z.writestr('xAy', 'first')
z.writestr('x', 'second')
z.writestr('d/Az', '')
z.close()
data = open('nul.zip', 'rb').read().replace(b'xAy', b'x\x00y').replace(b'd/Az', b'd/\x00z')
open('nul.zip', 'wb').write(data)
)");
    pkg::PkgPackagePtr package = openRead(box.path("nul.zip"));
    const pkg::PkgRecordView view(*package);
    ASSERT_EQ(13u, view.size());
    EXPECT_EQ(std::string("x\0y", 3), view[10].name);
    EXPECT_EQ("x", view[10].entryName());
    // A record whose name is a folder's up to the NUL is the folder's, as every reader takes it.
    EXPECT_EQ("d/", view[12].entryName());
    EXPECT_TRUE(view[12].isDirectory());
    EXPECT_EQ("first", readAll(package->getFile("x", true)->open(std::ios_base::in, false)));
    EXPECT_EQ(pkg::PkgEntry_None, package->entryExists("xy"));
    package->close();
    const std::string out = box.path("list.txt");
    ASSERT_EQ(0, run("'" + kPkgTool + "' list '" + box.path("nul.zip") + "' > '" + out + "'"));
    EXPECT_NE(std::string::npos, readFile(out).find("\tx\nstored\t6\t6\t"));
}

} // namespace
