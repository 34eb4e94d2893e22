// Archives made by other ZIP producers, read through the package library: Info-ZIP zip,
// Python's zipfile, 7-Zip and bsdtar, each in the shapes it writes (deflated, stored, ZIP64
// records, data descriptors, streamed input, UTF-8 names). Names, sizes, CRCs and bytes must be
// what the producer was given, and what Python's zipfile reads from the same file.
#include "EntryModelListing.h"
#include "InteropSupport.h"

#include <fcntl.h>
#include <functional>
#include <sstream>
#include <sys/stat.h>

namespace interop {
namespace {

// Inputs is the set of files every producer packs.
typedef std::map<std::string, std::string> Inputs;

// Each step updates the 32-bit seed, whose unsigned arithmetic wraps, and keeps the top byte
// because the low bits of such a generator repeat after short cycles. The same size and seed give
// the same bytes on every run. With seed 7 the first step yields 1025555898, whose top byte is 61.
std::string pseudoRandom(size_t size, std::uint32_t seed) {
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    return bytes;
}

// The length is tested before a line is added, so the text ends on a whole line and is at least
// 204800 bytes, overshooting by less than one line. The running number keeps the lines distinct
// while the text stays highly compressible.
std::string loremText() {
    std::string text;
    for (int line = 0; text.size() < 200 * 1024; ++line)
        text += "Line " + std::to_string(line) + ": the quick brown fox jumps over the lazy dog.\n";
    return text;
}

// The literal is split before "c" and "d" because both are hex digits: a \x escape takes as many
// hex digits as follow, so joining the pieces would change the bytes. The slash puts this file in
// a folder whose own name is not ASCII.
const char* const kUtf8Name = "\xC3\xBCn\xC3\xAF"
                              "c\xC3\xB8"
                              "d\xC3\xA9/\xE5\x90\x8D\xE5\x89\x8D.txt";

// The keys are relative paths with '/', used both to create the files on disk and to look up
// archive entries. Folders have no key here, so the tests treat folder entries separately. The set
// covers an empty file, a one-byte file three folders deep, compressible text and bytes that
// hardly compress.
Inputs standardInputs(bool utf8) {
    Inputs in = {{"empty.txt", ""},
                 {"hello.txt", "hello, world\n"},
                 {"text/lorem.txt", loremText()},
                 {"bin/random.bin", pseudoRandom(64 * 1024, 7)},
                 {"bin/deep/er/one.txt", "1"}};
    if (utf8)
        in[kUtf8Name] = "UTF-8 named\n";
    return in;
}

// topLevel returns the first path segments of the inputs, space-separated and quoted: what a
// producer is asked to pack (it recurses into folders).
std::string topLevel(const Inputs& in) {
    std::map<std::string, bool> seen;
    std::string args;
    for (const auto& [name, bytes] : in) {
        // For a name without a slash find returns npos, and substr then keeps the whole name. So
        // "bin/deep/er/one.txt" and "bin/random.bin" together give one "bin", and "empty.txt"
        // stays as it is. Each argument brings its own leading space, so callers append the result
        // directly to a command.
        std::string first = name.substr(0, name.find('/'));
        if (!seen[first]) {
            seen[first] = true;
            args += " " + quote(first);
        }
    }
    return args;
}

// Producer makes `archive` from the folder `in` holding `inputs`, returning the command's
// status; `inputs` may be replaced by what the archive is expected to hold.
struct Producer {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    const char* tool;
    // Passed to standardInputs to decide whether the non-ASCII name is among the files.
    bool utf8;
    // Only builds the shell command; the test runs it. The test must call this before it uses its
    // Inputs as the expected contents, since the call may replace them.
    std::function<std::string(const std::string& in, const std::string& archive, Inputs&)> command;
};

// With && a failed cd stops the producer from packing the wrong folder and gives a failing status.
// The rest runs inside the folder, so an archive path in it must not be relative to the caller's
// directory.
std::string inFolder(const std::string& in, const std::string& rest) {
    return "cd " + quote(in) + " && " + rest;
}

const Producer kProducers[] = {
    {"InfoZipDeflated", "zip", true,
     [](const std::string& in, const std::string& out, Inputs& files) {
         return inFolder(in, "zip -q -r " + quote(out) + topLevel(files));
     }},
    {"InfoZipStored", "zip", true,
     [](const std::string& in, const std::string& out, Inputs& files) {
         return inFolder(in, "zip -q -0 -r " + quote(out) + topLevel(files));
     }},
    {"InfoZipForcedZip64", "zip", true,
     [](const std::string& in, const std::string& out, Inputs& files) {
         return inFolder(in, "zip -q -fz -r " + quote(out) + topLevel(files));
     }},
    {"InfoZipStandardInput", "zip", false,
     [](const std::string& in, const std::string& out, Inputs& files) {
         // Streamed input: one entry "-", a data descriptor and ZIP64 records by default.
         std::string text = files["text/lorem.txt"];
         // The text was copied out first because this assignment destroys the map's old entries.
         // The expected set shrinks to the single name "-", which zip gives to standard input.
         files = {{"-", text}};
         return "zip -q " + quote(out) + " - < " + quote(in + "/text/lorem.txt");
     }},
    {"InfoZipStreamedThroughPipes", "zip", false,
     [](const std::string& in, const std::string& out, Inputs& files) {
         // Neither side seekable: the local header cannot be fixed up, so bit 3 and a
         // ZIP64 data descriptor carry the sizes.
         std::string text = files["text/lorem.txt"];
         files = {{"-", text}};
         return "cat " + quote(in + "/text/lorem.txt") + " | zip -q - - | cat > " + quote(out);
     }},
    {"InfoZipStandardInputNoZip64", "zip", false,
     [](const std::string& in, const std::string& out, Inputs& files) {
         // The random bytes are used here instead of the text, so the streamed entry hardly
         // shrinks. As in the other streamed cases, the content is copied before the map is
         // replaced.
         std::string text = files["bin/random.bin"];
         files = {{"-", text}};
         return "zip -q -fz- " + quote(out) + " - < " + quote(in + "/bin/random.bin");
     }},
    {"PythonStored", "python3", true,
     [](const std::string& in, const std::string& out, Inputs&) {
         // The archive is opened before chdir, and the walk then starts at '.', so every joined
         // path begins with "./". The [2:] cuts that off: "./bin/random.bin" is stored as
         // "bin/random.bin". The script packs the whole folder, so the expected files stay
         // unchanged.
         return "python3 -c " +
                quote("import os,sys,zipfile\n"
                      "z=zipfile.ZipFile(sys.argv[2],'w',zipfile.ZIP_STORED)\n"
                      "os.chdir(sys.argv[1])\n"
                      "for d,s,f in sorted(os.walk('.')):\n"
                      "  for n in sorted(f): z.write(os.path.join(d,n)[2:])\n"
                      "z.close()\n") +
                " " + quote(in) + " " + quote(out);
     }},
    {"PythonDeflated", "python3", true,
     [](const std::string& in, const std::string& out, Inputs&) {
         // Unlike the stored variant, this also writes a record for each folder, which exercises
         // the directory branch of the comparison. The root is left out because '.'[2:] would be
         // an empty name.
         return "python3 -c " +
                quote("import os,sys,zipfile\n"
                      "z=zipfile.ZipFile(sys.argv[2],'w',zipfile.ZIP_DEFLATED)\n"
                      "os.chdir(sys.argv[1])\n"
                      "for d,s,f in sorted(os.walk('.')):\n"
                      "  if d!='.': z.write(d[2:])\n"
                      "  for n in sorted(f): z.write(os.path.join(d,n)[2:])\n"
                      "z.close()\n") +
                " " + quote(in) + " " + quote(out);
     }},
    {"PythonForcedZip64", "python3", true,
     [](const std::string& in, const std::string& out, Inputs&) {
         // Entries written through open('w', force_zip64=True): ZIP64 extra fields in the
         // local headers; deflated ones streamed with data descriptors.
         return "python3 -c " +
                quote("import os,sys,zipfile\n"
                      "z=zipfile.ZipFile(sys.argv[2],'w',zipfile.ZIP_DEFLATED)\n"
                      "os.chdir(sys.argv[1])\n"
                      "for d,s,f in sorted(os.walk('.')):\n"
                      "  for n in sorted(f):\n"
                      "    p=os.path.join(d,n)[2:]\n"
                      "    with z.open(p,'w',force_zip64=True) as w: w.write(open(p,'rb').read())\n"
                      "z.close()\n") +
                " " + quote(in) + " " + quote(out);
     }},
    {"SevenZipDeflated", "7z", true,
     [](const std::string& in, const std::string& out, Inputs& files) {
         return inFolder(in, "7z a -tzip -bso0 -bsp0 " + quote(out) + topLevel(files));
     }},
    {"SevenZipStored", "7z", true,
     [](const std::string& in, const std::string& out, Inputs& files) {
         return inFolder(in, "7z a -tzip -mx=0 -bso0 -bsp0 " + quote(out) + topLevel(files));
     }},
    {"BsdtarDeflated", "bsdtar", true,
     [](const std::string& in, const std::string& out, Inputs& files) {
         // The format has to be named: with -c bsdtar otherwise writes a tar archive, whatever the
         // file's extension.
         return inFolder(in, "bsdtar -cf " + quote(out) + " --format zip" + topLevel(files));
     }},
    {"BsdtarStored", "bsdtar", true,
     [](const std::string& in, const std::string& out, Inputs& files) {
         return inFolder(in, "bsdtar -cf " + quote(out) +
                                 " --format zip --options zip:compression=store" + topLevel(files));
     }},
};

// The fixture holds no state. Each test packs its own inputs in its own Sandbox, so producers and
// tests do not depend on one another.
class Producers : public ::testing::TestWithParam<Producer> {};

TEST_P(Producers, OurReaderSeesWhatTheProducerWroteAndWhatZipfileReads) {
    const Producer& producer = GetParam();
    if (!hasTool(producer.tool))
        GTEST_SKIP() << producer.tool << " is not installed (scripts/setup-deps.sh installs it)";
    Sandbox box;
    Inputs files = standardInputs(producer.utf8);
    for (const auto& [name, bytes] : files)
        writeFile(box.path("in/" + name), bytes);
    std::string archive = box.path("out.zip");
    std::string command = producer.command(box.path("in"), archive, files);
    // The producer's error output goes to a file in the sandbox, so a failure can show it beside
    // the command.
    ASSERT_EQ(run(command + " 2>" + quote(box.path("producer.err"))), 0)
        << command << "\n"
        << readFile(box.path("producer.err"));

    bool zipfileTested = false;
    Listing theirs = pythonListing(box, archive, &zipfileTested);
    ASSERT_TRUE(zipfileTested) << "Python's zipfile rejects the fixture itself";
    Listing ours = ourListing(archive, true, true);

    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        auto found = ours.find(name);
        ASSERT_NE(found, ours.end()) << "missing from our listing";
        const Entry& e = found->second;
        EXPECT_FALSE(e.directory);
        EXPECT_EQ(e.size, static_cast<std::int64_t>(bytes.size()));
        EXPECT_EQ(e.crc, crcOf(bytes));
        EXPECT_EQ(e.bytes.size(), bytes.size());
        // Compared as a bool so that a mismatch does not print up to 200 KB of content; the size
        // check before it gives the readable hint.
        EXPECT_TRUE(e.bytes == bytes) << "content differs";
    }
    // The first loop proves that no input is missing. This count, with the lookup of each of
    // zipfile's names below, also catches entries that only our reader reports.
    EXPECT_EQ(ours.size(), theirs.size());
    for (const auto& [name, e] : theirs) {
        SCOPED_TRACE(name);
        auto found = ours.find(name);
        ASSERT_NE(found, ours.end()) << "zipfile lists an entry we do not";
        EXPECT_EQ(found->second.directory, e.directory);
        // Folder records are not in the inputs, so they must be left before the check for
        // unexpected files. Only their kind is compared.
        if (e.directory)
            continue;
        EXPECT_TRUE(files.count(name)) << "an unexpected file";
        EXPECT_EQ(found->second.size, e.size);
        EXPECT_EQ(found->second.compressedSize, e.compressedSize);
        EXPECT_EQ(found->second.crc, e.crc);
        EXPECT_EQ(found->second.method, e.method);
        EXPECT_EQ(static_cast<std::int64_t>(found->second.raw.size()), e.compressedSize)
            << "the raw stream is not the stored data";
    }
}

TEST_P(Producers, PkgtoolListsCatsAndExtractsWhatTheProducerWrote) {
    const Producer& producer = GetParam();
    std::string pkgtool = std::string(ORVEX_BUILD_DIR) + "/bin/pkgtool";
    if (!hasTool(producer.tool) || !fs::exists(pkgtool))
        GTEST_SKIP() << producer.tool << " or pkgtool is missing";
    Sandbox box;
    Inputs files = standardInputs(producer.utf8);
    for (const auto& [name, bytes] : files)
        writeFile(box.path("in/" + name), bytes);
    std::string archive = box.path("out.zip");
    // Building the command may replace the expected files, so the checks below must come after
    // this call.
    ASSERT_EQ(run(producer.command(box.path("in"), archive, files) + " 2>/dev/null"), 0);

    // "METHOD<TAB>SIZE<TAB>COMPRESSED<TAB>CRC<TAB>NAME" per entry.
    int status = 0;
    std::istringstream lines(output(quote(pkgtool) + " list " + quote(archive), &status));
    ASSERT_EQ(status, 0);
    std::map<std::string, std::pair<std::int64_t, std::uint32_t>> listed;
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string method, crc, name;
        std::int64_t size = 0, compressed = 0;
        // The method is read up to its tab, so it may contain spaces. The numbers and the CRC are
        // then split at white space, and get() drops the one tab before the name, so getline keeps
        // any spaces in the name. A "hello.txt" line yields size 13 and its CRC.
        std::getline(fields, method, '\t');
        fields >> size >> compressed >> crc;
        fields.get();
        std::getline(fields, name);
        // The CRC column is parsed as hexadecimal. A line too short to have one leaves the string
        // empty, and stoul throws, which fails the test.
        listed[name] = {size, static_cast<std::uint32_t>(std::stoul(crc, nullptr, 16))};
    }
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(listed.count(name)) << "pkgtool does not list it";
        EXPECT_EQ(listed[name].first, static_cast<std::int64_t>(bytes.size()));
        EXPECT_EQ(listed[name].second, crcOf(bytes));
        std::string catted =
            output(quote(pkgtool) + " cat " + quote(archive) + " " + quote(name), &status);
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(catted == bytes) << catted.size() << " bytes, expected " << bytes.size();
    }

    // The plug-in's extraction writes exactly the producer's files, CRC-checked, and nothing
    // else (folders aside).
    std::string dir = box.path("extracted");
    ASSERT_EQ(run(quote(pkgtool) + " extract " + quote(archive) + " " + quote(dir)), 0);
    size_t extracted = 0;
    for (const auto& item : fs::recursive_directory_iterator(dir)) {
        if (item.is_directory())
            continue;
        std::string name = fs::relative(item.path(), dir).string();
        SCOPED_TRACE(name);
        ++extracted;
        auto expected = files.find(name);
        ASSERT_NE(expected, files.end()) << "extracted a file the producer was not given";
        EXPECT_TRUE(readFile(item.path().string()) == expected->second) << "content differs";
    }
    // Each extracted file has matched an input by its relative path, and no path occurs twice in
    // the tree, so equal counts mean that every input was extracted.
    EXPECT_EQ(extracted, files.size());
}

// The listing reads the central records instead of walking entry objects: every producer's
// archive lists, lists verbosely and reports its info byte for byte as the entry model does.
TEST_P(Producers, PkgtoolListingIsTheEntryModelsByteForByte) {
    const Producer& producer = GetParam();
    std::string pkgtool = std::string(ORVEX_BUILD_DIR) + "/bin/pkgtool";
    if (!hasTool(producer.tool) || !fs::exists(pkgtool))
        GTEST_SKIP() << producer.tool << " or pkgtool is missing";
    Sandbox box;
    Inputs files = standardInputs(producer.utf8);
    // The files' time (2024-06-01 12:34:30 UTC) lies in the middle of a minute: the listing
    // shows the exact time of a UT or NTFS block where the entry model showed the DOS time,
    // which names the next minute for a time rounded up from a minute's last second.
    const struct timespec midMinute[2] = {{1717245270, 0}, {1717245270, 0}};
    for (const auto& [name, bytes] : files) {
        writeFile(box.path("in/" + name), bytes);
        ASSERT_EQ(::utimensat(AT_FDCWD, box.path("in/" + name).c_str(), midMinute, 0), 0);
    }
    const std::string archive = box.path("out.zip");
    ASSERT_EQ(run(producer.command(box.path("in"), archive, files) + " 2>/dev/null"), 0);
    int status = 0;
    EXPECT_EQ(output(quote(pkgtool) + " list " + quote(archive), &status),
              entryModelListing(archive, false));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(output(quote(pkgtool) + " list -v " + quote(archive), &status),
              entryModelListing(archive, true));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(output(quote(pkgtool) + " info " + quote(archive), &status), entryModelInfo(archive));
    EXPECT_EQ(status, 0);
}

INSTANTIATE_TEST_SUITE_P(Read, Producers, ::testing::ValuesIn(kProducers),
                         [](const ::testing::TestParamInfo<Producer>& info) {
                             return std::string(info.param.name);
                         });

// 70000 entries exceed the 65535 that the classic end record can count, so zipfile has to add
// ZIP64 end records. Odd entries are stored and even ones deflated: entry 12345 is
// "d45/e12345.txt", stored, holding "entry 12345" and a newline.
TEST(ManyEntries, SeventyThousandEntriesFromZipfileAreAllListedWithTheirContents) {
    Sandbox box;
    std::string archive = box.path("many.zip");
    ASSERT_EQ(run("python3 -c " +
                  quote("import sys,zipfile\n"
                        "z=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED)\n"
                        "for i in range(70000):\n"
                        "  z.writestr('d%02d/e%05d.txt'%(i%100,i),'entry %d\\n'%i,"
                        "zipfile.ZIP_STORED if i%2 else zipfile.ZIP_DEFLATED)\n"
                        "z.close()\n") +
                  " " + quote(archive)),
              0);
    Listing ours = ourListing(archive);
    size_t files = 0;
    for (int i = 0; i < 70000; ++i) {
        char name[32];
        // The format must mirror the one in the Python script. The longest name has 14 characters,
        // well within the buffer.
        std::snprintf(name, sizeof name, "d%02d/e%05d.txt", i % 100, i);
        auto found = ours.find(name);
        if (found == ours.end()) {
            ADD_FAILURE() << name << " missing";
            // Stopping at the first bad entry avoids thousands of similar failures; the count
            // checked after the loop then shows how many entries passed.
            break;
        }
        std::string expected = "entry " + std::to_string(i) + "\n";
        if (found->second.bytes != expected || found->second.crc != crcOf(expected)) {
            ADD_FAILURE() << name << " differs";
            break;
        }
        ++files;
    }
    EXPECT_EQ(files, 70000u);
    // The folders have no records of their own; whatever the reader makes of them must be
    // directories, not files.
    for (const auto& [name, e] : ours) {
        if (name.compare(0, 1, "d") == 0 && name.find(".txt") == std::string::npos) {
            EXPECT_TRUE(e.directory) << name;
        }
    }
}

} // namespace
} // namespace interop
