// Packages written by the package library, checked by other tools: Info-ZIP's unzip -t and
// zipinfo, Python's zipfile, bsdtar and 7-Zip must accept every one and find the same names and
// bytes. The writers cover a new package, an update of the package file, a save under a new
// name, a rewrite in place, data descriptors on every entry, and ZIP64 end records.
#include "InteropSupport.h"

#include "../common/ZipHeaderCheck.h"

#include <functional>
#include <set>

namespace interop {
namespace {

const std::ios_base::openmode kInOut =
    std::ios_base::in | std::ios_base::out | std::ios_base::binary;
const std::ios_base::openmode kNewFile =
    std::ios_base::out | std::ios_base::trunc | std::ios_base::binary;
const char* const kMimeType = "application/vnd.orvex.vumo";
const char* const kUtf8Name = "images/\xC3\xA9t\xC3\xA9-\xE6\x97\xA5.txt";

// Contents maps file names to their bytes; directories are names ending in "/" (no bytes).
typedef std::map<std::string, std::string> Contents;

// DescriptorPolicy answers a fixed data-descriptor policy.
class DescriptorPolicy : public pkg::IPkgPolicies {
public:
    explicit DescriptorPolicy(unsigned long dataDescriptor) : fDataDescriptor(dataDescriptor) {}
    unsigned long getPolicy(pkg::IPkgPolicies::Policies key) const override {
        return key == kDataDescriptorPolicy ? fDataDescriptor : 0;
    }

private:
    unsigned long fDataDescriptor;
};

std::string pattern(size_t size, std::uint32_t seed) {
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 23);
    }
    return bytes;
}

std::string text(size_t size) {
    std::string t;
    for (int i = 0; t.size() < size; ++i)
        t += "<path id=\"p" + std::to_string(i) + "\" d=\"M0 0 L10 10\"/>\n";
    return t;
}

void writeEntry(const pkg::PkgPackagePtr& package, const std::string& name,
                const std::string& bytes, bool stored = false) {
    pkg::SPRefType<pkg::PkgFile> file = package->getFile(name, false);
    if (stored)
        file->setCompressionMethod(pkg::stored);
    pkg::PkgStreamPtr out = file->open(std::ios_base::out, false);
    out->exceptions(std::ios_base::badbit);
    out->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out->close();
}

// standardContents is what the new-package writer puts in.
Contents standardContents() {
    return {{"mimetype", kMimeType},
            {"META-INF/container.xml", "<container vumos:packageVersion=\"1\"/>\n"},
            {"artwork.kvx", text(120 * 1024)},
            {"images/", ""},
            {"images/noise.bin", pattern(40 * 1024, 3)},
            {kUtf8Name, "accented\n"},
            {"empty.txt", ""}};
}

// writeNew makes `path` as a new package holding `contents` ("mimetype" comes from the
// factory; "images/noise.bin" is stored, the rest deflated).
void writeNew(const std::string& path, const Contents& contents,
              const pkg::IPkgPolicies* policies = nullptr) {
    pkg::PkgPackagePtr package = pkg::PkgFactory::getInstance()->createConformingPackage(
        path, kMimeType, true, nullptr, policies, nullptr);
    for (const auto& [name, bytes] : contents) {
        if (name == "mimetype")
            continue;
        if (name.back() == '/')
            package->getDirectory(name, false)->create();
        else
            writeEntry(package, name, bytes, name == "images/noise.bin");
    }
    package->endUpdate();
    package->close();
}

// change applies the edits every updating writer makes, to the package and to `contents`.
void change(const pkg::PkgPackagePtr& package, Contents& contents) {
    writeEntry(package, "artwork.kvx", text(50 * 1024) + "changed");
    contents["artwork.kvx"] = text(50 * 1024) + "changed";
    package->getFile("empty.txt", true)->remove();
    contents.erase("empty.txt");
    writeEntry(package, "added/late.txt", "added later\n");
    contents["added/late.txt"] = "added later\n";
}

// Writer makes a package in the sandbox and returns its path; `contents` is what it holds.
struct Writer {
    const char* name;
    std::function<std::string(const Sandbox&, Contents&)> write;
};

const Writer kWriters[] = {
    {"New",
     [](const Sandbox& box, Contents& contents) {
         contents = standardContents();
         writeNew(box.path("new.vumo"), contents);
         return box.path("new.vumo");
     }},
    {"NewWithDataDescriptors",
     [](const Sandbox& box, Contents& contents) {
         contents = standardContents();
         DescriptorPolicy always(2);
         writeNew(box.path("dd.vumo"), contents, &always);
         return box.path("dd.vumo");
     }},
    {"Updated",
     [](const Sandbox& box, Contents& contents) {
         contents = standardContents();
         std::string path = box.path("updated.vumo");
         writeNew(path, contents);
         pkg::PkgPackagePtr package =
             pkg::PkgFactory::getInstance()->openPackage(path, kInOut, nullptr, nullptr, nullptr);
         package->beginUpdate();
         change(package, contents);
         package->endUpdate();
         package->close();
         return path;
     }},
    {"SavedAs",
     [](const Sandbox& box, Contents& contents) {
         contents = standardContents();
         writeNew(box.path("original.vumo"), contents);
         pkg::PkgPackagePtr package = pkg::PkgFactory::getInstance()->openPackage(
             box.path("original.vumo"), std::ios_base::in | std::ios_base::binary, nullptr, nullptr,
             nullptr);
         change(package, contents);
         package->saveAs(box.path("saved.vumo"), kNewFile);
         package->close();
         return box.path("saved.vumo");
     }},
    {"RewrittenInPlace",
     [](const Sandbox& box, Contents& contents) {
         contents = standardContents();
         std::string path = box.path("inplace.vumo");
         writeNew(path, contents);
         pkg::PkgPackagePtr package =
             pkg::PkgFactory::getInstance()->openPackage(path, kInOut, nullptr, nullptr, nullptr);
         change(package, contents);
         package->doUNSAFEUpdateInPlace();
         package->close();
         return path;
     }},
    {"SavedAsFromForeignZip64",
     [](const Sandbox& box, Contents& contents) {
         // A package read with ZIP64 extra fields (zipfile's force_zip64) and saved anew.
         contents = {{"mimetype", kMimeType}, {"a.txt", text(5000)}, {"b.bin", pattern(3000, 9)}};
         std::string source = box.path("zip64-source.zip");
         writeFile(box.path("a"), contents["a.txt"]);
         writeFile(box.path("b"), contents["b.bin"]);
         run("python3 -c " +
             quote("import sys,zipfile\n"
                   "z=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED)\n"
                   "z.writestr(zipfile.ZipInfo('mimetype'),sys.argv[2],zipfile.ZIP_STORED)\n"
                   "for n,p in (('a.txt',sys.argv[3]),('b.bin',sys.argv[4])):\n"
                   "  with z.open(n,'w',force_zip64=True) as w: w.write(open(p,'rb').read())\n"
                   "z.close()\n") +
             " " + quote(source) + " " + quote(kMimeType) + " " + quote(box.path("a")) + " " +
             quote(box.path("b")));
         pkg::PkgPackagePtr package = pkg::PkgFactory::getInstance()->openPackage(
             source, std::ios_base::in | std::ios_base::binary, nullptr, nullptr, nullptr);
         writeEntry(package, "c.txt", "new beside ZIP64 records");
         contents["c.txt"] = "new beside ZIP64 records";
         package->saveAs(box.path("resaved.vumo"), kNewFile);
         package->close();
         return box.path("resaved.vumo");
     }},
    {"SavedAsFromForeignEmptyDeflated",
     [](const Sandbox& box, Contents& contents) {
         // zipfile deflates empty content into two bytes; the unchanged entry is copied as it
         // is stored, and must keep its method and compressed size (it used to be recorded as
         // stored and empty, with its two bytes left in between, which unzip refuses).
         contents = {{"mimetype", kMimeType}, {"empty.txt", ""}, {"a.txt", text(3000)}};
         std::string source = box.path("empty-deflated.zip");
         writeFile(box.path("a"), contents["a.txt"]);
         run("python3 -c " +
             quote("import sys,zipfile\n"
                   "z=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED)\n"
                   "z.writestr(zipfile.ZipInfo('mimetype'),sys.argv[2],zipfile.ZIP_STORED)\n"
                   "z.writestr('empty.txt','')\n"
                   "z.write(sys.argv[3],'a.txt')\n"
                   "z.close()\n") +
             " " + quote(source) + " " + quote(kMimeType) + " " + quote(box.path("a")));
         pkg::PkgPackagePtr package = pkg::PkgFactory::getInstance()->openPackage(
             source, std::ios_base::in | std::ios_base::binary, nullptr, nullptr, nullptr);
         package->saveAs(box.path("resaved-empty.vumo"), kNewFile);
         package->close();
         return box.path("resaved-empty.vumo");
     }},
};

// Checker runs one tool on the package `path` and compares what it finds with `contents`.
struct Checker {
    const char* name;
    const char* tool;
    std::function<void(const Sandbox&, const std::string&, const Contents&, bool extract)> check;
};

// isAscii is true when `name` has no byte above 0x7F.
bool isAscii(const std::string& name) {
    for (unsigned char c : name)
        if (c > 0x7F)
            return false;
    return true;
}

// fileNames returns the file names of `contents`. Info-ZIP's unzip 6.0 shows the names of an
// archive made on a FAT host (ours, like zipfile's with create_system 0) in their code page 437
// reading even when flag bit 11 marks them UTF-8, so its checks pass `asciiOnly`.
std::set<std::string> fileNames(const Contents& contents, bool asciiOnly = false) {
    std::set<std::string> names;
    for (const auto& [name, bytes] : contents)
        if (name.back() != '/' && (!asciiOnly || isAscii(name)))
            names.insert(name);
    return names;
}

// asciiLines keeps the lines of `lines` without bytes above 0x7F.
std::set<std::string> asciiLines(const std::set<std::string>& lines) {
    std::set<std::string> kept;
    for (const std::string& line : lines)
        if (isAscii(line))
            kept.insert(line);
    return kept;
}

std::set<std::string> linesOf(const std::string& text, bool filesOnly) {
    std::set<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && (!filesOnly || line.back() != '/'))
            lines.insert(line);
    return lines;
}

// compareExtracted compares the files below `dir` with `contents`.
void compareExtracted(const std::string& dir, const Contents& contents, bool asciiOnly = false) {
    for (const auto& [name, bytes] : contents) {
        if (name.back() == '/' || (asciiOnly && !isAscii(name)))
            continue;
        std::string got = readFile(dir + "/" + name);
        EXPECT_TRUE(got == bytes) << name << ": " << got.size() << " bytes, expected "
                                  << bytes.size();
    }
}

const Checker kCheckers[] = {
    {"HeaderAgreement", "true",
     [](const Sandbox&, const std::string& path, const Contents&, bool) {
         for (const zipcheck::Problem& problem : zipcheck::headerProblems(readFile(path)))
             ADD_FAILURE() << problem.text();
     }},
    {"UnzipTest", "unzip",
     [](const Sandbox& box, const std::string& path, const Contents& contents, bool extract) {
         int status = 0;
         std::string said = output("unzip -t " + quote(path) + " 2>&1", &status);
         EXPECT_EQ(status, 0) << said;
         EXPECT_NE(said.find("No errors detected"), std::string::npos) << said;
         if (!extract)
             return;
         ASSERT_EQ(run("unzip -qq -o " + quote(path) + " -d " + quote(box.path("unzip")) + " 2>&1"),
                   0);
         compareExtracted(box.path("unzip"), contents, true);
     }},
    {"Zipinfo", "zipinfo",
     [](const Sandbox&, const std::string& path, const Contents& contents, bool) {
         int status = 0;
         std::string names = output("zipinfo -1 " + quote(path) + " 2>&1", &status);
         EXPECT_EQ(status, 0) << names;
         std::set<std::string> listed = linesOf(names, true);
         EXPECT_EQ(listed.size(), fileNames(contents).size()) << names;
         EXPECT_EQ(asciiLines(listed), fileNames(contents, true)) << names;
     }},
    {"PythonZipfile", "python3",
     [](const Sandbox& box, const std::string& path, const Contents& contents, bool extract) {
         bool tested = false;
         Listing listing = pythonListing(box, path, &tested);
         EXPECT_TRUE(tested);
         std::set<std::string> files;
         for (const auto& [name, e] : listing)
             if (!e.directory)
                 files.insert(name);
         EXPECT_EQ(files, fileNames(contents));
         for (const auto& [name, bytes] : contents)
             if (name.back() != '/' && listing.count(name)) {
                 EXPECT_EQ(listing[name].size, static_cast<std::int64_t>(bytes.size())) << name;
                 EXPECT_EQ(listing[name].crc, crcOf(bytes)) << name;
             }
         if (!extract)
             return;
         ASSERT_EQ(run("python3 -c " +
                       quote("import sys,zipfile\nzipfile.ZipFile(sys.argv[1]).extractall("
                             "sys.argv[2])\n") +
                       " " + quote(path) + " " + quote(box.path("py"))),
                   0);
         compareExtracted(box.path("py"), contents);
     }},
    {"BsdtarList", "bsdtar",
     [](const Sandbox& box, const std::string& path, const Contents& contents, bool extract) {
         int status = 0;
         std::string names = output("bsdtar -tf " + quote(path) + " 2>&1", &status);
         EXPECT_EQ(status, 0) << names;
         EXPECT_EQ(linesOf(names, true), fileNames(contents)) << names;
         if (!extract)
             return;
         std::string dir = box.path("bsdtar");
         fs::create_directories(dir);
         ASSERT_EQ(run("bsdtar -xf " + quote(path) + " -C " + quote(dir) + " 2>&1"), 0);
         compareExtracted(dir, contents);
     }},
    {"SevenZipTest", "7z",
     [](const Sandbox& box, const std::string& path, const Contents& contents, bool extract) {
         int status = 0;
         std::string said = output("7z t " + quote(path) + " 2>&1", &status);
         EXPECT_EQ(status, 0) << said;
         EXPECT_NE(said.find("Everything is Ok"), std::string::npos) << said;
         if (!extract)
             return;
         ASSERT_EQ(run("7z x -bso0 -bsp0 -y -o" + quote(box.path("7z")) + " " + quote(path)), 0);
         compareExtracted(box.path("7z"), contents);
     }},
};

struct Cell {
    const Writer* writer;
    const Checker* checker;
};

std::vector<Cell> allCells() {
    std::vector<Cell> cells;
    for (const Writer& w : kWriters)
        for (const Checker& c : kCheckers)
            cells.push_back({&w, &c});
    return cells;
}

class WriterChecker : public ::testing::TestWithParam<Cell> {};

TEST_P(WriterChecker, TheToolAcceptsThePackageWithTheSameContents) {
    const Cell& cell = GetParam();
    if (!hasTool(cell.checker->tool))
        GTEST_SKIP() << cell.checker->tool << " is not installed (scripts/setup-deps.sh)";
    Sandbox box;
    Contents contents;
    std::string path;
    try {
        path = cell.writer->write(box, contents);
    } catch (const pkg::PkgException& e) {
        FAIL() << "writing threw " << e.what() << " (code " << e.getErrorCode() << ")";
    }
    ASSERT_FALSE(path.empty());
    cell.checker->check(box, path, contents, true);
    // And our own reader agrees.
    Listing ours = ourListing(path);
    for (const auto& [name, bytes] : contents)
        if (name.back() != '/') {
            EXPECT_TRUE(ours.count(name) && ours[name].bytes == bytes) << name;
        }
}

INSTANTIATE_TEST_SUITE_P(Matrix, WriterChecker, ::testing::ValuesIn(allCells()),
                         [](const ::testing::TestParamInfo<Cell>& info) {
                             return std::string(info.param.writer->name) + "_" +
                                    info.param.checker->name;
                         });

TEST(Zip64EndRecords, APackageOf70000EntriesIsAcceptedByEveryTool) {
    // 0xFFFF entries or more need the ZIP64 end record and locator.
    Sandbox box;
    std::string path = box.path("many.vumo");
    Contents contents = {{"mimetype", kMimeType}};
    {
        pkg::PkgPackagePtr package = pkg::PkgFactory::getInstance()->createConformingPackage(
            path, kMimeType, true, nullptr, nullptr, nullptr);
        for (int i = 0; i < 70000; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "d%02d/e%05d.txt", i % 50, i);
            std::string bytes = "entry " + std::to_string(i) + "\n";
            writeEntry(package, name, bytes, i % 2 == 0);
            contents[name] = bytes;
        }
        package->endUpdate();
        package->close();
    }
    std::string bytes = readFile(path);
    EXPECT_NE(bytes.find(std::string("PK\x06\x06", 4)), std::string::npos) << "no ZIP64 end";
    EXPECT_NE(bytes.find(std::string("PK\x06\x07", 4)), std::string::npos) << "no locator";
    for (const Checker& checker : kCheckers) {
        if (!hasTool(checker.tool))
            continue;
        SCOPED_TRACE(checker.name);
        Sandbox scratch;
        // Listing and testing are enough here; extracting 70,000 files proves nothing more.
        checker.check(scratch, path, contents, false);
    }
}

} // namespace
} // namespace interop
