// Round trips: archives made by other ZIP producers, changed or copied by the package library,
// then judged by independent readers. Every copy must pass unzip -t, 7z t, bsdtar -t and
// Python's zipfile, keep every original entry's bytes in the original order, and have local
// headers that agree with their central records (no disagreement the original did not have).
#include "InteropSupport.h"

#include "../common/ZipHeaderCheck.h"

#include <functional>
#include <set>

namespace interop {
namespace {

const std::ios_base::openmode kRead = std::ios_base::in | std::ios_base::binary;
const std::ios_base::openmode kInOut =
    std::ios_base::in | std::ios_base::out | std::ios_base::binary;
const std::ios_base::openmode kNewFile =
    std::ios_base::out | std::ios_base::trunc | std::ios_base::binary;

const char* const kAddedName = "added/late.txt";
const char* const kAddedBytes = "added by the package library\n";
const char* const kComment = "a comment the library set";

std::string pseudoRandom(std::size_t size, std::uint32_t seed) {
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    return bytes;
}

// writeInputs fills the folder `in` with what every producer packs: empty files at two
// depths, a small file, a compressible and an incompressible one, and an empty folder.
void writeInputs(const Sandbox& box) {
    std::string text;
    for (int line = 0; text.size() < 60000; ++line)
        text += "line " + std::to_string(line) + ": the quick brown fox\n";
    writeFile(box.path("in/empty.txt"), "");
    writeFile(box.path("in/hello.txt"), "hello, world\n");
    writeFile(box.path("in/dir/text.txt"), text);
    writeFile(box.path("in/dir/rand.bin"), pseudoRandom(70000, 7));
    writeFile(box.path("in/dir/sub/empty2.txt"), "");
    fs::create_directories(box.path("in/emptydir"));
}

const char* const kTopLevel = " empty.txt hello.txt dir emptydir";

std::string inFolder(const std::string& in, const std::string& rest) {
    return "cd " + quote(in) + " && " + rest;
}

std::string python(const std::string& script, const std::string& in, const std::string& out) {
    return "python3 -c " + quote(script) + " " + quote(in) + " " + quote(out);
}

// kPythonWalk packs the folder argv[1] into argv[2] with zipfile, folders included; COMPRESS
// is replaced by the method.
const char* const kPythonWalk = "import os,sys,zipfile\n"
                                "z=zipfile.ZipFile(sys.argv[2],'w',zipfile.COMPRESS)\n"
                                "os.chdir(sys.argv[1])\n"
                                "for d,s,f in sorted(os.walk('.')):\n"
                                "  if d!='.': z.write(d[2:])\n"
                                "  for n in sorted(f): z.write(os.path.join(d,n)[2:])\n"
                                "z.close()\n";

std::string pythonWalk(const char* method) {
    std::string script = kPythonWalk;
    script.replace(script.find("COMPRESS"), 8, method);
    return script;
}

// Producer writes the archive `out` from the folder `in`.
struct Producer {
    const char* name;
    const char* tool;
    std::function<std::string(const std::string& in, const std::string& out)> command;
};

const Producer kProducers[] = {
    {"InfoZipDeflated", "zip",
     [](const std::string& in, const std::string& out) {
         return inFolder(in, "zip -q -r " + quote(out) + kTopLevel);
     }},
    {"InfoZipStored", "zip",
     [](const std::string& in, const std::string& out) {
         return inFolder(in, "zip -q -r -0 " + quote(out) + kTopLevel);
     }},
    {"InfoZipForcedZip64", "zip",
     [](const std::string& in, const std::string& out) {
         return inFolder(in, "zip -q -r -fz " + quote(out) + kTopLevel);
     }},
    {"InfoZipForcedDescriptors", "zip",
     [](const std::string& in, const std::string& out) {
         return inFolder(in, "zip -q -r -fd " + quote(out) + kTopLevel);
     }},
    {"InfoZipToStandardOutput", "zip",
     [](const std::string& in, const std::string& out) {
         // Streamed output: data descriptors behind every entry.
         return inFolder(in, "zip -q -r -" + std::string(kTopLevel) + " | cat > " + quote(out));
     }},
    {"InfoZipStandardInput", "zip",
     [](const std::string& in, const std::string& out) {
         // Streamed input: one entry "-", a ZIP64 data descriptor.
         return "zip -q " + quote(out) + " - < " + quote(in + "/dir/text.txt");
     }},
    {"PythonStored", "python3",
     [](const std::string& in, const std::string& out) {
         return python(pythonWalk("ZIP_STORED"), in, out);
     }},
    {"PythonDeflated", "python3",
     [](const std::string& in, const std::string& out) {
         // Empty files become deflated entries of two bytes.
         return python(pythonWalk("ZIP_DEFLATED"), in, out);
     }},
    {"PythonForcedZip64", "python3",
     [](const std::string& in, const std::string& out) {
         return python(
             "import os,sys,zipfile\n"
             "z=zipfile.ZipFile(sys.argv[2],'w',zipfile.ZIP_DEFLATED)\n"
             "os.chdir(sys.argv[1])\n"
             "for d,s,f in sorted(os.walk('.')):\n"
             "  for n in sorted(f):\n"
             "    p=os.path.join(d,n)[2:]\n"
             "    with z.open(p,'w',force_zip64=True) as w: w.write(open(p,'rb').read())\n"
             "z.close()\n",
             in, out);
     }},
    {"JarLike", "python3",
     [](const std::string& in, const std::string& out) {
         // As jar tools write: "META-INF/" first with the 0xCAFE marker, a manifest, empty
         // deflated entries, all streamed (data descriptors).
         return python("import io,os,sys,zipfile\n"
                       "class Pipe(io.RawIOBase):\n"
                       "  def __init__(s,f): s.f=f\n"
                       "  def writable(s): return True\n"
                       "  def write(s,b): return s.f.write(b)\n"
                       "f=open(sys.argv[2],'wb')\n"
                       "z=zipfile.ZipFile(Pipe(f),'w',zipfile.ZIP_DEFLATED)\n"
                       "i=zipfile.ZipInfo('META-INF/'); i.extra=b'\\xfe\\xca\\x00\\x00'\n"
                       "z.writestr(i,b'')\n"
                       "z.writestr('META-INF/MANIFEST.MF','Manifest-Version: 1.0\\r\\n\\r\\n')\n"
                       "z.writestr('Empty.class',b'')\n"
                       "os.chdir(sys.argv[1])\n"
                       "for n in ('hello.txt','empty.txt','dir/text.txt','dir/rand.bin'):\n"
                       "  z.writestr(n,open(n,'rb').read())\n"
                       "z.close(); f.close()\n",
                       in, out);
     }},
    {"SevenZip", "7z",
     [](const std::string& in, const std::string& out) {
         return inFolder(in, "7z a -tzip -bso0 -bsp0 " + quote(out) + kTopLevel);
     }},
    {"Bsdtar", "bsdtar",
     [](const std::string& in, const std::string& out) {
         // Data descriptors, and empty files as deflated entries.
         return inFolder(in, "bsdtar -cf " + quote(out) + " --format zip" + kTopLevel);
     }},
};

// Expected is what an operation did: the name it removed and whether it added kAddedName.
struct Expected {
    std::string removed;
    bool added = false;
    bool comment = false;
};

pkg::PkgPackagePtr open(const std::string& path, std::ios_base::openmode mode) {
    return pkg::PkgFactory::getInstance()->openPackage(pkg::PkgString(path), mode, nullptr, nullptr,
                                                       nullptr);
}

void addEntry(const pkg::PkgPackagePtr& package) {
    pkg::PkgStreamPtr out = package->getFile(kAddedName, false)->open(std::ios_base::out, false);
    out->exceptions(std::ios_base::badbit);
    *out << kAddedBytes;
    out->close();
}

// secondEntry is the name of the second central record: the one removed (the first may be
// "mimetype" or "META-INF/", which some readers want first).
std::string secondEntry(const std::string& path) {
    std::vector<std::string> names = zipcheck::centralNames(readFile(path));
    return names.size() >= 2 ? names[1] : std::string();
}

void removeEntry(const pkg::PkgPackagePtr& package, const std::string& name) {
    if (name.back() == '/')
        package->getDirectory(name, true)->remove();
    else
        package->getFile(name, true)->remove();
}

// Operation changes or copies the archive `path` and returns the path of the result.
struct Operation {
    const char* name;
    std::function<std::string(const Sandbox&, const std::string& path, Expected&)> run;
};

const Operation kOperations[] = {
    {"SaveAs",
     [](const Sandbox& box, const std::string& path, Expected&) {
         pkg::PkgPackagePtr package = open(path, kRead);
         package->saveAs(pkg::PkgString(box.path("saved.zip")), kNewFile);
         package->close();
         return box.path("saved.zip");
     }},
    {"UpdateIntoNewFile",
     [](const Sandbox& box, const std::string& path, Expected& expected) {
         pkg::PkgPackagePtr package = open(path, kRead);
         package->beginUpdate(pkg::PkgString(box.path("updated.zip")), kNewFile);
         addEntry(package);
         expected.added = true;
         package->endUpdate();
         package->close();
         return box.path("updated.zip");
     }},
    {"UpdateInPlaceAdd",
     [](const Sandbox&, const std::string& path, Expected& expected) {
         pkg::PkgPackagePtr package = open(path, kInOut);
         package->beginUpdate();
         addEntry(package);
         expected.added = true;
         package->endUpdate();
         package->close();
         return path;
     }},
    {"UpdateInPlaceRemove",
     [](const Sandbox&, const std::string& path, Expected& expected) {
         expected.removed = secondEntry(path);
         pkg::PkgPackagePtr package = open(path, kInOut);
         package->beginUpdate();
         if (!expected.removed.empty())
             removeEntry(package, expected.removed);
         package->endUpdate();
         package->close();
         return path;
     }},
    {"UpdateInPlaceComment",
     [](const Sandbox&, const std::string& path, Expected& expected) {
         pkg::PkgPackagePtr package = open(path, kInOut);
         package->setProperty(pkg::kPropComment, kComment);
         expected.comment = true;
         package->beginUpdate();
         package->endUpdate();
         package->close();
         return path;
     }},
    {"RewriteUnchanged",
     [](const Sandbox&, const std::string& path, Expected&) {
         pkg::PkgPackagePtr package = open(path, kInOut);
         package->doUNSAFEUpdateInPlace();
         package->close();
         return path;
     }},
    {"RewriteInPlace",
     [](const Sandbox&, const std::string& path, Expected& expected) {
         expected.removed = secondEntry(path);
         pkg::PkgPackagePtr package = open(path, kInOut);
         if (!expected.removed.empty())
             removeEntry(package, expected.removed);
         addEntry(package);
         expected.added = true;
         package->doUNSAFEUpdateInPlace();
         package->close();
         return path;
     }},
};

// kPythonContents prints, per entry in central-directory order, the hex of the name's bytes,
// whether it is a folder and the SHA-256 of its bytes as zipfile reads them (CRC-checked);
// then "COMMENT <hex>" and "TEST <first bad entry or OK>".
const char* const kPythonContents = R"PY(
import hashlib, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
for i in z.infolist():
    raw = i.filename.encode('utf-8' if i.flag_bits & 0x800 else 'cp437')
    print(raw.hex(), int(i.is_dir()), hashlib.sha256(z.read(i)).hexdigest())
print('COMMENT', z.comment.hex() or '-')
bad = z.testzip()
print('TEST', 'OK' if bad is None else bad)
)PY";

// Contents is what zipfile reads from an archive: one line per entry, in order.
struct Contents {
    std::vector<std::string> entries; // "NAMEHEX DIR SHA256"
    std::string comment;
    bool tested = false;
    int status = -1;
};

Contents pythonContents(const Sandbox& box, const std::string& path) {
    const std::string script = box.path("contents.py");
    if (!fs::exists(script))
        writeFile(script, kPythonContents);
    Contents c;
    std::istringstream lines(
        output("python3 " + quote(script) + " " + quote(path) + " 2>&1", &c.status));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("TEST ", 0) == 0)
            c.tested = line == "TEST OK";
        else if (line.rfind("COMMENT ", 0) == 0)
            c.comment = line.substr(8);
        else
            c.entries.push_back(line);
    }
    return c;
}

std::string hexOf(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    return hex;
}

// expectedContents is the original's entries after the operation: the removed one gone, the
// added one last.
std::vector<std::string> expectedContents(const Contents& original, const Expected& expected) {
    std::vector<std::string> entries;
    const std::string removed = hexOf(expected.removed) + " ";
    for (const std::string& e : original.entries)
        if (expected.removed.empty() || e.compare(0, removed.size(), removed) != 0)
            entries.push_back(e);
    if (expected.added)
        entries.push_back(
            hexOf(kAddedName) + " 0 " +
            output("printf %s " + quote(kAddedBytes) + " | sha256sum | cut -c1-64").substr(0, 64));
    return entries;
}

// Checker is one independent judge of the copy.
struct Checker {
    const char* name;
    const char* tool;
    std::function<void(const std::string& copy)> check;
};

const Checker kCheckers[] = {
    {"UnzipTest", "unzip",
     [](const std::string& copy) {
         int status = 0;
         std::string said = output("unzip -t " + quote(copy) + " 2>&1", &status);
         EXPECT_EQ(status, 0) << said;
     }},
    {"SevenZipTest", "7z",
     [](const std::string& copy) {
         int status = 0;
         std::string said = output("7z t " + quote(copy) + " 2>&1", &status);
         EXPECT_EQ(status, 0) << said;
         EXPECT_NE(said.find("Everything is Ok"), std::string::npos) << said;
     }},
    {"BsdtarList", "bsdtar",
     [](const std::string& copy) {
         int status = 0;
         std::string said = output("bsdtar -tf " + quote(copy) + " 2>&1 >/dev/null", &status);
         EXPECT_EQ(status, 0) << said;
         EXPECT_EQ(said, "");
     }},
};

struct Cell {
    const Producer* producer;
    const Operation* operation;
};

std::vector<Cell> allCells() {
    std::vector<Cell> cells;
    for (const Producer& p : kProducers)
        for (const Operation& o : kOperations)
            cells.push_back({&p, &o});
    return cells;
}

class RoundTrip : public ::testing::TestWithParam<Cell> {};

TEST_P(RoundTrip, EveryReaderAcceptsTheResultWithTheOriginalEntriesAndAgreeingHeaders) {
    const Cell& cell = GetParam();
    if (!hasTool(cell.producer->tool) || !hasTool("python3"))
        GTEST_SKIP() << cell.producer->tool << " is not installed (scripts/setup-deps.sh)";
    Sandbox box;
    writeInputs(box);
    const std::string archive = box.path("original.zip");
    const std::string command = cell.producer->command(box.path("in"), archive);
    ASSERT_EQ(run(command + " 2>" + quote(box.path("producer.err"))), 0)
        << command << "\n"
        << readFile(box.path("producer.err"));
    const std::string originalBytes = readFile(archive);
    const Contents original = pythonContents(box, archive);
    ASSERT_TRUE(original.tested) << "zipfile rejects the producer's archive itself";

    Expected expected;
    std::string copy;
    try {
        copy = cell.operation->run(box, archive, expected);
    } catch (const pkg::PkgException& e) {
        FAIL() << cell.operation->name << " threw " << e.what() << " (code " << e.getErrorCode()
               << ")";
    }

    for (const Checker& checker : kCheckers) {
        if (!hasTool(checker.tool))
            continue;
        SCOPED_TRACE(checker.name);
        checker.check(copy);
    }

    // Python's zipfile reads every entry of the original, in the original order.
    const Contents after = pythonContents(box, copy);
    EXPECT_EQ(after.status, 0);
    EXPECT_TRUE(after.tested) << "zipfile's CRC test fails";
    EXPECT_EQ(after.entries, expectedContents(original, expected));
    EXPECT_EQ(after.comment, expected.comment ? hexOf(kComment) : original.comment);

    // The headers agree, unless the producer's own already disagreed in the same field.
    std::vector<zipcheck::Record> before, now;
    std::set<zipcheck::Problem> inherited;
    for (const zipcheck::Problem& p : zipcheck::headerProblems(originalBytes, &before))
        inherited.insert(p);
    for (const zipcheck::Problem& p : zipcheck::headerProblems(readFile(copy), &now))
        EXPECT_TRUE(inherited.count(p)) << p.text();

    // Every entry kept is described as the producer described it: method, flags, versions,
    // CRC, sizes, time and the local header's own extra blocks.
    for (const zipcheck::Record& r : before) {
        if (r.name == expected.removed)
            continue;
        bool found = false;
        for (const zipcheck::Record& c : now)
            found = found || c.same(r);
        EXPECT_TRUE(found) << "changed or missing: " << r.text();
    }
}

INSTANTIATE_TEST_SUITE_P(Matrix, RoundTrip, ::testing::ValuesIn(allCells()),
                         [](const ::testing::TestParamInfo<Cell>& info) {
                             return std::string(info.param.producer->name) + "_" +
                                    info.param.operation->name;
                         });

} // namespace
} // namespace interop
