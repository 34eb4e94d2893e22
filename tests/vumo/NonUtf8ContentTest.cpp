// Document content that claims UTF-8 but is not well-formed UTF-8: the container descriptor and
// the host's own importers read it byte by byte and keep such bytes as they are, rather than
// letting TinyXML's UTF-8 mode swallow markup after a lone lead byte (or read past the end of
// the text).
#include "ContainerFileParser.h"
#include "TempFolderUtility.h"
#include "VumoTestSupport.h"

#include "draftel/CtmImporter.h"
#include "draftel/Host.h"
#include "draftel/KvxImporter.h"

#include <gtest/gtest.h>

namespace {

// This claim is what the stray bytes in the tests contradict; the texts are joined to it at run
// time, which is why the case table below holds std::string.
const std::string kUtf8Declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// The host and document serve the importer test; the descriptor test needs only the scratch
// folder.
class NonUtf8ContentTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(fScratch.Made()); }

    std::string Write(const std::string& name, const std::string& text) {
        vumotest::WriteFile(fScratch.Path() / name, text);
        return (fScratch.Path() / name).string();
    }

    TempFolder fScratch{"OrvexVumosTest"};
    draftel::Host fHost;
    draftel::Document fDocument{"imported"};
};

TEST_F(NonUtf8ContentTest, TheDescriptorsVersionStillCounts) {
    // The byte F4 announces four bytes but is the last one in the file, so a decoder that trusted
    // it would look for three more beyond the end. The final case leaves its container element
    // open: reading byte by byte does not make it well-formed, so the answer is the fallback 1 and
    // not the 2 in the attribute.
    const struct {
        const char* what;
        std::string xml;
        int version;
    } cases[] = {
        {"Latin-1 attribute before the version",
         kUtf8Declaration + "<container title=\"caf\xE9\" vumos:packageVersion=\"2\"/>", 2},
        {"Latin-1 comment before the root",
         kUtf8Declaration + "<!-- r\xE9sum\xE9 -->\n<container vumos:packageVersion=\"3\"/>", 3},
        {"a lead byte cut short at the end of the file",
         kUtf8Declaration + "<container vumos:packageVersion=\"2\"/>\n\xF4", 2},
        {"not UTF-8 and not well-formed either",
         kUtf8Declaration + "<container vumos:packageVersion=\"2\">\xE9", 1},
    };
    // Each case gets a parser of its own, and a mismatch does not stop the cases after it.
    for (const auto& c : cases)
        EXPECT_EQ(ContainerFileParser(Write("container.xml", c.xml)).GetVersionNumber(), c.version)
            << c.what;
}

TEST_F(NonUtf8ContentTest, ImportersKeepTheBytesAndEveryElement) {
    // The stray byte sits once in an attribute value and once in element text, each time directly
    // before markup that must survive.
    const std::string artwork =
        Write("artwork.kvx", kUtf8Declaration +
                                 "<svg xmlns=\"http://www.w3.org/2000/svg\" title=\"Caf\xE9\">"
                                 "<text id=\"t\">Caf\xE9</text><rect id=\"r\" width=\"2\"/></svg>");
    ASSERT_EQ(draftel::KvxImporter().read(fHost, fDocument, artwork, 9), kNoErr);
    ASSERT_EQ(fDocument.art().size(), 2u);
    EXPECT_EQ(fDocument.art()[0]->kind, "text");
    EXPECT_EQ(fDocument.art()[1]->kind, "rect");
    // A single byte E9 is expected, not the pair C3 A9 that a conversion to UTF-8 would give.
    EXPECT_EQ(fDocument.artboard().back(),
              (std::pair<std::string, std::string>("title", "Caf\xE9")));

    const std::string theme =
        Write("colortheme.ctm", kUtf8Declaration +
                                    "<colortheme><swatch name=\"Ros\xE9\" rgb=\"#B7410E\"/>"
                                    "<swatch name=\"Ink\" rgb=\"#1b1b2f\"/></colortheme>");
    ASSERT_EQ(draftel::CtmImporter().read(fHost, fDocument, theme, 16), kNoErr);
    ASSERT_EQ(fDocument.swatches().size(), 2u);
    // The first swatch keeps its raw byte, and the second proves that the end of the first element
    // was still recognised.
    EXPECT_EQ(fDocument.swatches()[0].name, "Ros\xE9");
    EXPECT_EQ(fDocument.swatches()[1].name, "Ink");
}

} // namespace
