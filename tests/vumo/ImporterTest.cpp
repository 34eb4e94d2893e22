// The stand-in host's own readers of the files inside a Vumo document.
#include "TempFolderUtility.h"
#include "VumoTestSupport.h"

#include "draftel/CtmImporter.h"
#include "draftel/Host.h"
#include "draftel/KvxImporter.h"

#include <gtest/gtest.h>

namespace {

// A std::string rather than a char array, so that + can join literals to it; kSvgOpen is an array
// and needs a string on one side.
const std::string kUtf8Declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
// The three attributes here are the three artboard entries that ArtworkElementsBecomeObjects
// counts.
const char kSvgOpen[] = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"8\">";

// Each test starts with a fresh host and an empty document. Within one test the document is not
// reset, so whatever several reads import piles up in it.
class ImporterTest : public ::testing::Test {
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

TEST_F(ImporterTest, ArtworkElementsBecomeObjects) {
    // Seven elements stand directly under the root, but the title makes no object, which leaves
    // six. The circle makes none of its own either: it is kept as markup in the content of its
    // group.
    const std::string path = Write(
        "artwork.kvx", std::string(kSvgOpen) +
                           "<title>t</title><rect id=\"r\" width=\"2\"/>"
                           "<g id=\"g\"><circle r=\"1\"/></g><text id=\"t\">A &amp; B</text>"
                           "<image id=\"linked\" xlink:href=\"images/a.png\"/>"
                           "<image id=\"absolute\" href=\"/elsewhere/b.png\"/>"
                           "<image id=\"inline\" href=\"data:image/png;base64,AAAA\"/></svg>");
    ASSERT_EQ(draftel::KvxImporter().read(fHost, fDocument, path, 9), kNoErr);

    const auto& art = fDocument.art();
    ASSERT_EQ(art.size(), 6u);
    // One row for each object, in document order. The three images differ by their reference: a
    // relative one is resolved against the folder of the artwork file, an absolute one stays as it
    // is, and a data: URI gives raster art with no linked file.
    const struct {
        int16_t type;
        const char* kind;
        const char* content;
        std::string link;
    } expected[] = {
        {kPathArt, "rect", "", ""},
        {kGroupArt, "g", "<circle r=\"1\" />", ""},
        {kTextFrameArt, "text", "A &amp; B", ""},
        {kPlacedArt, "image", "", (fScratch.Path() / "images/a.png").string()},
        {kPlacedArt, "image", "", "/elsewhere/b.png"},
        {kRasterArt, "image", "", ""},
    };
    // The size check above is fatal, so the index stays inside both art and expected, which have
    // six entries each.
    for (size_t i = 0; i < art.size(); ++i) {
        EXPECT_EQ(art[i]->type, expected[i].type) << i;
        EXPECT_EQ(art[i]->kind, expected[i].kind) << i;
        EXPECT_EQ(art[i]->content, expected[i].content) << i;
        EXPECT_EQ(art[i]->linkedFile, expected[i].link) << i;
    }
    // The artboard holds the root's attributes in source order: xmlns, width, height. Index 1 is
    // therefore the width.
    ASSERT_EQ(fDocument.artboard().size(), 3u);
    EXPECT_EQ(fDocument.artboard()[1], (std::pair<std::string, std::string>("width", "10")));
}

// The markup inside each object is kept as the host has always written it: attributes in
// double quotes, "<name />" for an element without content, text condensed and escaped
// (apostrophes and quotes as references, a line feed in a value as a hexadecimal one),
// comments as written, CDATA in the object's own text escaped.
TEST_F(ImporterTest, ObjectMarkupIsWrittenAsBefore) {
    // Four objects come out: defs, the group grp, the text and the group cd. Unlike a title, defs
    // does become an object, with the gradient as its content.
    const std::string path = Write(
        "artwork.kvx",
        kUtf8Declaration + kSvgOpen +
            "<defs><linearGradient id=\"g1\"><stop offset=\"0\" stop-color=\"#fff\"/>"
            "</linearGradient></defs>\n"
            "<g id=\"grp\"><!-- a note --><rect x=\"1\" fill=\"url(#g1)\"/>\n  <circle r=\"1\">"
            "</circle><text x=\"0\">Bob's &amp; \"Ann\" &lt;3 &#233;t&#xE9;</text>"
            "<g><path d=\"M0 0\nL1 1 Z\" title='say \"hi\"'/></g></g>\n"
            "<text id=\"t\">  A &amp; B <tspan font-weight=\"bold\">bold</tspan>  tail </text>\n"
            "<g id=\"cd\"><![CDATA[x < y]]><g><![CDATA[a&b]]></g></g></svg>");
    ASSERT_EQ(draftel::KvxImporter().read(fHost, fDocument, path, 9), kNoErr);
    // Some traces: &#233; and &#xE9; both end as the bytes C3 A9; the line feed in the path data
    // becomes &#x0A;; a value that holds double quotes is put between single quotes, its own
    // quotes still as references. Blanks next to a tag are dropped, so "B <tspan" turns into
    // "B<tspan". CDATA directly in group cd is escaped, while CDATA in the group nested in it
    // stays CDATA.
    const char* const expected[] = {
        "<linearGradient id=\"g1\"><stop offset=\"0\" stop-color=\"#fff\" /></linearGradient>",
        "<!-- a note --><rect x=\"1\" fill=\"url(#g1)\" /><circle r=\"1\" /><text x=\"0\">"
        "Bob&apos;s &amp; &quot;Ann&quot; &lt;3 \xC3\xA9t\xC3\xA9</text><g><path d=\"M0 "
        "0&#x0A;L1 1 Z\" title='say &quot;hi&quot;' /></g>",
        "A &amp; B<tspan font-weight=\"bold\">bold</tspan>tail",
        "x &lt; y<g><![CDATA[a&b]]></g>",
    };
    ASSERT_EQ(fDocument.art().size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(fDocument.art()[i]->content, expected[i]) << i;
}

TEST_F(ImporterTest, UnreadableFilesAddNothing) {
    struct Case {
        const char* what;
        // Chooses both the importer and the file extension for the case.
        bool artwork;
        const char* text;
    };
    // One bad swatch refuses the whole theme. A colour needs six hexadecimal digits after the #,
    // so #abc is refused rather than expanded, and #00000g fails on its last digit.
    const Case cases[] = {
        {"artwork not well-formed", true, "<svg><rect></svg>"},
        {"artwork of another root", true, "<html><rect/></html>"},
        {"artwork empty", true, ""},
        {"theme not well-formed", false, "<colortheme><swatch"},
        {"theme of another root", false, "<palette/>"},
        {"swatch without a name", false, "<colortheme><swatch rgb=\"#000000\"/></colortheme>"},
        {"swatch with a short colour", false,
         "<colortheme><swatch name=\"a\" rgb=\"#abc\"/></colortheme>"},
        {"swatch with a bad digit", false,
         "<colortheme><swatch name=\"a\" rgb=\"#00000g\"/></colortheme>"},
    };
    // The cases share one document, so anything a refused file left behind would also fail the
    // cases after it.
    for (const Case& c : cases) {
        const std::string path = Write(c.artwork ? "a.kvx" : "a.ctm", c.text);
        const ASErr result = c.artwork ? draftel::KvxImporter().read(fHost, fDocument, path, 9)
                                       : draftel::CtmImporter().read(fHost, fDocument, path, 16);
        EXPECT_EQ(result, dtFourCC("CANT")) << c.what;
        EXPECT_TRUE(fDocument.art().empty()) << c.what;
        EXPECT_TRUE(fDocument.swatches().empty()) << c.what;
    }
}

TEST_F(ImporterTest, ThemeSwatchesAreAppendedInOrder) {
    // With a swatch already present, the imported ones must land at 1 and 2; a reader that
    // replaced the list would fail the size check.
    fDocument.swatches().push_back({"Existing", "#ffffff"});
    const std::string path =
        Write("colortheme.ctm", "<?xml version=\"1.0\"?><colortheme name=\"x\">"
                                "<swatch name=\"Rust\" rgb=\"#B7410E\"/>"
                                "<swatch name=\"Ink\" rgb=\"#1b1b2f\"/>"
                                "</colortheme>");
    ASSERT_EQ(draftel::CtmImporter().read(fHost, fDocument, path, 16), kNoErr);
    ASSERT_EQ(fDocument.swatches().size(), 3u);
    EXPECT_EQ(fDocument.swatches()[1].name, "Rust");
    // Colours are stored in lower case: #B7410E in the file becomes #b7410e.
    EXPECT_EQ(fDocument.swatches()[1].color, "#b7410e");
    EXPECT_EQ(fDocument.swatches()[2].name, "Ink");
}

// Text that claims UTF-8 but is not is read byte by byte: its bytes are kept as they are, and
// no markup after a lone lead byte is swallowed.
TEST_F(ImporterTest, ImportersKeepTheBytesAndEveryElement) {
    // In UTF-8 the byte E9 announces a sequence of three bytes. Taken at its word, it would absorb
    // the quote and bracket after the title value, and the "</" that closes the text element.
    const std::string artwork =
        Write("artwork.kvx", kUtf8Declaration +
                                 "<svg xmlns=\"http://www.w3.org/2000/svg\" title=\"Caf\xE9\">"
                                 "<text id=\"t\">Caf\xE9</text><rect id=\"r\" width=\"2\"/></svg>");
    ASSERT_EQ(draftel::KvxImporter().read(fHost, fDocument, artwork, 9), kNoErr);
    ASSERT_EQ(fDocument.art().size(), 2u);
    EXPECT_EQ(fDocument.art()[0]->kind, "text");
    // The rect follows the stray byte in the text, so its presence shows that parsing went on
    // correctly after it.
    EXPECT_EQ(fDocument.art()[1]->kind, "rect");
    // The title is the last attribute of the root, hence back().
    EXPECT_EQ(fDocument.artboard().back(),
              (std::pair<std::string, std::string>("title", "Caf\xE9")));

    const std::string theme =
        Write("colortheme.ctm", kUtf8Declaration +
                                    "<colortheme><swatch name=\"Ros\xE9\" rgb=\"#B7410E\"/>"
                                    "<swatch name=\"Ink\" rgb=\"#1b1b2f\"/></colortheme>");
    // Read into the document that already holds the artwork; swatches are a separate list, so the
    // count starts from zero.
    ASSERT_EQ(draftel::CtmImporter().read(fHost, fDocument, theme, 16), kNoErr);
    ASSERT_EQ(fDocument.swatches().size(), 2u);
    EXPECT_EQ(fDocument.swatches()[0].name, "Ros\xE9");
    EXPECT_EQ(fDocument.swatches()[1].name, "Ink");
}

} // namespace
