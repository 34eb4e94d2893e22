#include "ContainerFileParser.h"
#include "TempFolderUtility.h"

#include <boost/filesystem.hpp>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = boost::filesystem;

namespace {

struct DescriptorCase {
    const char* what;
    const char* xml;
    int version;
};

// A value counts as far as its leading number goes: "3abc" gives 3, while "two" has no number and
// gives 1. Zero and negative versions come back unchanged. The root and the attribute are matched
// by the names as written, so c:container and an unprefixed packageVersion both end in the
// fallback.
const DescriptorCase kDescriptors[] = {
    {"version 2",
     "<container vumos:packageVersion=\"2\" xmlns:vumos=\"urn:x\"><rootfiles/></container>", 2},
    {"version 1", "<container vumos:packageVersion=\"1\"/>", 1},
    {"version 0", "<container vumos:packageVersion=\"0\"/>", 0},
    {"negative", "<container vumos:packageVersion=\"-3\"/>", -3},
    {"number then letters", "<container vumos:packageVersion=\"3abc\"/>", 3},
    {"declaration and comment first",
     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- made by hand -->\n"
     "<container vumos:packageVersion=\"2\"/>",
     2},
    {"prefixed root", "<c:container xmlns:c=\"urn:c\" vumos:packageVersion=\"2\"/>", 1},
    {"other root", "<package vumos:packageVersion=\"2\"/>", 1},
    {"attribute without prefix", "<container packageVersion=\"2\"/>", 1},
    {"attribute missing", "<container/>", 1},
    {"attribute not a number", "<container vumos:packageVersion=\"two\"/>", 1},
    {"not well-formed", "<container vumos:packageVersion=\"2\">", 1},
    {"empty file", "", 1},
    // Text that claims UTF-8 but is not: read byte by byte, so the version still counts.
    {"Latin-1 attribute before the version",
     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
     "<container title=\"caf\xE9\" vumos:packageVersion=\"2\"/>",
     2},
    {"Latin-1 comment before the root",
     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
     "<!-- r\xE9sum\xE9 -->\n<container vumos:packageVersion=\"3\"/>",
     3},
    {"a lead byte cut short at the end of the file",
     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<container vumos:packageVersion=\"2\"/>\n\xF4",
     2},
    {"not UTF-8 and not well-formed either",
     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<container vumos:packageVersion=\"2\">\xE9", 1},
};

class ContainerFileParserTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so Write is not reached without a
    // folder.
    void SetUp() override { ASSERT_TRUE(fFolder.Made()); }

    // The stream is a temporary that is flushed and closed at the end of its statement, so the
    // parser finds the whole text on disk. Binary mode keeps stray bytes as given.
    fs::path Write(const std::string& text) {
        fs::path file = fFolder.Path() / "container.xml";
        std::ofstream(file.string(), std::ios::binary) << text;
        return file;
    }

    TempFolder fFolder{"OrvexVumosTest"};
};

TEST_F(ContainerFileParserTest, ReadsTheVersionOrFallsBackToOne) {
    for (const DescriptorCase& c : kDescriptors) {
        EXPECT_EQ(ContainerFileParser(Write(c.xml)).GetVersionNumber(), c.version) << c.what;
    }
}

// What cannot be read safely is not parsed, and says so: its version is unknown, though
// GetVersionNumber still counts it as 1. What is merely malformed is read and counts as 1.
TEST_F(ContainerFileParserTest, ReadVersionTellsUnsafeFromMalformed) {
    std::string deep = "<container vumos:packageVersion=\"2\">";
    for (int level = 0; level < 1000; ++level)
        deep += "<a>";
    const struct {
        const char* what;
        std::string xml;
        ContainerFileParser::Reading reading;
        int version;
    } cases[] = {
        {"version 2", "<container vumos:packageVersion=\"2\"/>", ContainerFileParser::kVersionRead,
         2},
        {"not well-formed", "<container vumos:packageVersion=\"2\">",
         ContainerFileParser::kNoVersion, 1},
        {"attribute missing", "<container/>", ContainerFileParser::kNoVersion, 1},
        {"empty file", "", ContainerFileParser::kNoVersion, 1},
        {"over the size limit",
         "<container vumos:packageVersion=\"2\"/>" +
             std::string(ContainerFileParser::kMaxFileSize, ' '),
         ContainerFileParser::kNotReadSafely, 1},
        {"nested deeper than the guard allows", deep + "</container>",
         ContainerFileParser::kNotReadSafely, 1},
    };
    for (const auto& c : cases) {
        const ContainerFileParser parser(Write(c.xml));
        int version = -7;
        EXPECT_EQ(parser.ReadVersion(version), c.reading) << c.what;
        EXPECT_EQ(version, c.version) << c.what;
        EXPECT_EQ(parser.GetVersionNumber(), c.version) << c.what;
    }
    int version = -7;
    EXPECT_EQ(ContainerFileParser(fFolder.Path() / "nothing.xml").ReadVersion(version),
              ContainerFileParser::kNoVersion);
    EXPECT_EQ(version, 1);
}

TEST_F(ContainerFileParserTest, MissingFileGivesOne) {
    EXPECT_EQ(ContainerFileParser(fFolder.Path() / "nothing.xml").GetVersionNumber(), 1);
}

TEST_F(ContainerFileParserTest, ConstructionTouchesNothingAndParsingKeepsTheFile) {
    fs::path file = fFolder.Path() / "later.xml";
    // The file appears only after the parser is built, so the 2 below can only come from a read
    // made by GetVersionNumber.
    ContainerFileParser parser(file);
    EXPECT_FALSE(fs::exists(file));
    std::ofstream(file.string()) << "<container vumos:packageVersion=\"2\"/>";
    EXPECT_EQ(parser.GetVersionNumber(), 2);
    EXPECT_TRUE(fs::exists(file));
}

} // namespace
