// pkgtool's checks of what it reads: cat compares the CRC-32 of the bytes it wrote with the
// record's, and test reads every entry as unzip -t does. Damaged data exits 2 naming the entry;
// entries that cannot be checked (encrypted, other methods) are named and exit 1.
#include "TestFiles.h"
#include "ToolRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using testfiles::readFile;
using testfiles::Sandbox;
using testfiles::writeFile;
using tooltest::runTool;
using tooltest::ToolResult;

// makePackage writes `path` with Python's zipfile: a stored and a deflated file, a folder,
// and `extra` (more Python lines with z the open ZipFile).
bool makePackage(const std::string& path, const std::string& extra = "") {
    const std::string script = "import zipfile\n"
                               "z=zipfile.ZipFile('" +
                               path +
                               "','w',zipfile.ZIP_DEFLATED)\n"
                               "z.writestr('plain.txt','plain',zipfile.ZIP_STORED)\n"
                               "z.writestr('dir/','')\n"
                               "z.writestr('dir/text.txt','compressible text '*400)\n" +
                               extra + "z.close()\n";
    writeFile(path + ".py", script);
    return tooltest::run(("python3 '" + path + ".py'")) == 0;
}

// damage changes the file `path`: the byte at `at` (from the central record of dir/text.txt
// when `central`, else from its local header) is flipped.
void damage(const std::string& path, bool central, std::size_t at) {
    std::string bytes = readFile(path);
    const std::string name = "dir/text.txt";
    std::size_t record =
        bytes.find(central ? std::string("PK\x01\x02", 4) : std::string("PK\x03\x04", 4));
    const std::size_t nameAt = central ? 46 : 30;
    while (record != std::string::npos && bytes.compare(record + nameAt, name.size(), name) != 0)
        record = bytes.find(central ? std::string("PK\x01\x02", 4) : std::string("PK\x03\x04", 4),
                            record + 4);
    ASSERT_NE(record, std::string::npos);
    bytes[record + at] = static_cast<char>(bytes[record + at] ^ 0x5A);
    testfiles::writeFile(path, bytes);
}

// CheckCase is one package and what cat and test say about it.
struct CheckCase {
    const char* name;
    std::function<void(const std::string& path)> make;
    int testStatus;
    const char* testErr; // a line test writes on standard error ("" for none)
    const char* testOut; // its summary
    int catStatus;       // cat dir/text.txt
    const char* catErr;
};

const CheckCase kCases[] = {
    {"Intact", [](const std::string& p) { ASSERT_TRUE(makePackage(p)); }, 0, "",
     ": 2 files tested, 0 damaged\n", 0, ""},
    {"WrongCRCInTheCentralRecord",
     [](const std::string& p) {
         ASSERT_TRUE(makePackage(p));
         damage(p, true, 16);
     },
     2, ": dir/text.txt: CRC-32 is ", ": 2 files tested, 1 damaged\n", 2,
     ": dir/text.txt: CRC-32 is "},
    {"DamagedDeflateData",
     [](const std::string& p) {
         ASSERT_TRUE(makePackage(p));
         for (std::size_t at = 30 + 12 + 4; at < 30 + 12 + 24; ++at)
             damage(p, false, at);
     },
     2, ": dir/text.txt: Error Decompressing File (code 31)", ": 2 files tested, 1 damaged\n", 2,
     ": dir/text.txt: Error Decompressing File (code 31)"},
    {"Bzip2Entry",
     [](const std::string& p) {
         ASSERT_TRUE(makePackage(p, "z.writestr('b.txt','b'*100,zipfile.ZIP_BZIP2)\n"));
     },
     0, "", ": 3 files tested, 0 damaged\n", 0, ""},
};

class PkgToolChecks : public ::testing::TestWithParam<CheckCase> {};

TEST_P(PkgToolChecks, CatAndTestReportWhatTheyRead) {
    const CheckCase& c = GetParam();
    Sandbox box;
    const std::string path = box.path("package.zip");
    c.make(path);
    if (::testing::Test::HasFatalFailure())
        return;

    // The same on the default threads, on one and on more threads than entries.
    const std::vector<std::vector<std::string>> calls = {
        {"test", path}, {"test", "-j", "1", path}, {"test", "-j", "8", path}};
    for (const std::vector<std::string>& call : calls) {
        SCOPED_TRACE(call.size() == 2 ? "default threads" : "-j " + call[2]);
        const ToolResult test = runTool("pkgtool", call);
        EXPECT_EQ(test.status, c.testStatus) << test.err;
        EXPECT_EQ(test.out, path + c.testOut);
        if (*c.testErr == '\0')
            EXPECT_EQ(test.err, "");
        else {
            // One line, for the one entry at fault.
            EXPECT_EQ(test.err.rfind("pkgtool: " + path + c.testErr, 0), 0u) << test.err;
            EXPECT_EQ(std::count(test.err.begin(), test.err.end(), '\n'), 1) << test.err;
        }
    }

    const ToolResult cat = runTool("pkgtool", {"cat", path, "dir/text.txt"});
    EXPECT_EQ(cat.status, c.catStatus) << cat.err;
    if (*c.catErr == '\0') {
        EXPECT_EQ(cat.err, "");
        EXPECT_EQ(cat.out.size(), std::string("compressible text ").size() * 400);
    } else {
        EXPECT_NE(cat.err.find(c.catErr), std::string::npos) << cat.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PkgToolChecks, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CheckCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(PkgToolChecks, AnEncryptedEntryIsNamedAndNotDelivered) {
    Sandbox box;
    const std::string path = box.path("encrypted.zip");
    testfiles::writeFile(box.path("secret.txt"), "secret");
    ASSERT_EQ(tooltest::run(("cd '" + box.dir().string() + "' && zip -q -P password '" + path +
                             "' secret.txt")
                                .c_str()),
              0);
    const ToolResult test = runTool("pkgtool", {"test", path});
    EXPECT_EQ(test.status, 1);
    EXPECT_NE(test.err.find(": secret.txt: encrypted, cannot be checked"), std::string::npos)
        << test.err;
    const ToolResult cat = runTool("pkgtool", {"cat", path, "secret.txt"});
    EXPECT_EQ(cat.status, 1);
    EXPECT_EQ(cat.out, "");
    EXPECT_NE(cat.err.find(": secret.txt: encrypted, cannot be read"), std::string::npos)
        << cat.err;
}

TEST(PkgToolChecks, EveryDamagedEntryGetsItsLineInTheDirectorysOrderOnAnyThreads) {
    Sandbox box;
    const std::string path = box.path("many.zip");
    // 60 entries, small and large; the central CRC-32 of three of them is wrong.
    const std::string script =
        "import zipfile\n"
        "z=zipfile.ZipFile('" +
        path +
        "','w',zipfile.ZIP_DEFLATED)\n"
        "for i in range(60):\n"
        "    z.writestr('f%02d.txt' % i, ('entry %d ' % i) * (1 + i * i * 40))\n"
        "z.close()\n"
        "b=bytearray(open('" +
        path +
        "','rb').read())\n"
        "for n in (b'f57.txt', b'f03.txt', b'f30.txt'):\n"
        "    at=b.find(b'PK\\x01\\x02')\n"
        "    while b[at+46:at+46+len(n)]!=n: at=b.find(b'PK\\x01\\x02',at+4)\n"
        "    b[at+16]^=1\n"
        "open('" +
        path + "','wb').write(b)\n";
    writeFile(path + ".py", script);
    ASSERT_EQ(tooltest::run("python3 '" + path + ".py'"), 0);
    std::string first;
    for (const char* jobs : {"1", "8"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        const ToolResult test = runTool("pkgtool", {"test", "-j", jobs, path});
        EXPECT_EQ(test.status, 2);
        EXPECT_EQ(test.out, path + ": 60 files tested, 3 damaged\n");
        std::vector<std::string> names;
        for (std::size_t at = 0; at < test.err.size();) {
            const std::size_t end = test.err.find('\n', at);
            const std::string line = test.err.substr(at, end - at);
            EXPECT_NE(line.find(": CRC-32 is "), std::string::npos) << line;
            names.push_back(line.substr(0, line.find(".txt")));
            at = end == std::string::npos ? end : end + 1;
        }
        const std::string prefix = "pkgtool: " + path + ": ";
        EXPECT_EQ(names,
                  (std::vector<std::string>{prefix + "f03", prefix + "f30", prefix + "f57"}));
        if (first.empty())
            first = test.err;
        EXPECT_EQ(test.err, first);
    }
}

} // namespace
