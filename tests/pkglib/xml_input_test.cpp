// Tests of handing text from outside to TinyXML: text that is not UTF-8 is parsed byte by byte,
// never past its end, and files are read the way TinyXML's own loader reads them.
#include "package_test_support.h"

#include "support/XmlInput.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using pkgtest::Sandbox;

// rootText returns the text of the root element, or "<none>".
std::string rootText(const TiXmlDocument& document) {
    const TiXmlElement* root = document.RootElement();
    return root && root->GetText() ? root->GetText() : "<none>";
}

TEST(XmlInput, TextThatIsNotUtf8IsParsedByteByByte) {
    // In UTF-8 mode TinyXML would take E9 as the start of a three-byte sequence and swallow
    // "</" with it; byte by byte, the bytes stay as they are. Numeric references show the mode:
    // UTF-8 mode writes U+00E9 as two bytes, byte by byte it is one.
    const struct {
        const char* what;
        std::string text;
        std::string expected;
    } cases[] = {
        {"Latin-1 text", "<a>caf\xE9</a>", "caf\xE9"},
        {"Latin-1 text with a UTF-8 byte-order mark", "\xEF\xBB\xBF<a>caf\xE9</a>", "caf\xE9"},
        {"a reference in text that is not UTF-8", "<a>&#xE9;\xFF</a>", "\xE9\xFF"},
        {"a reference in UTF-8 text", "<a>&#xE9;\xC3\xA9</a>", "\xC3\xA9\xC3\xA9"},
        {"UTF-8 declared and well-formed",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\xE2\x82\xAC</a>", "\xE2\x82\xAC"},
    };
    for (const auto& c : cases) {
        TiXmlDocument document;
        EXPECT_TRUE(orvex::sys::parseXmlText(document, c.text, TIXML_ENCODING_UTF8))
            << c.what << ": " << document.ErrorDesc();
        EXPECT_EQ(c.expected, rootText(document)) << c.what;
    }
    TiXmlDocument attributes;
    ASSERT_TRUE(orvex::sys::parseXmlText(attributes, "<a k=\"caf\xE9\"/>", TIXML_ENCODING_UTF8));
    EXPECT_STREQ("caf\xE9", attributes.RootElement()->Attribute("k"));
}

TEST(XmlInput, NeverReadsPastTheEndOfTheText) {
    // Each text ends (at its NUL) inside an unfinished document, with a lead byte whose
    // sequence reaches past that end; what follows the NUL would complete the document. UTF-8
    // mode steps over the NUL and parses it (and past a heap buffer's end just the same).
    const std::string cases[] = {
        std::string("<a>x\xF4") + '\0' + "yz</a>",
        std::string("<a>&amp;\xE9") + '\0' + "z</a>",
        std::string("<a k=\"v\">\xF0") + '\0' + "\x9F\x98</a>",
    };
    for (const std::string& text : cases) {
        TiXmlDocument document;
        EXPECT_FALSE(orvex::sys::parseXmlText(document, text, TIXML_ENCODING_UTF8)) << text;
    }
}

TEST(XmlInput, FilesAreReadAsTinyXmlReadsThem) {
    Sandbox box;
    const struct {
        const char* what;
        const char* name;
        std::string bytes; // no file is written when empty and the name is "missing"
        bool loads;
        std::string text;
    } cases[] = {
        {"missing file", "missing", "", false, ""},
        {"empty file", "empty.xml", "", false, ""},
        {"line ends become LF", "crlf.xml", "<a><![CDATA[1\r\n2\r3\n]]></a>\r\n", true,
         "1\n2\n3\n"},
        {"the text ends at a NUL", "nul.xml", std::string("<a>x</a>\0<b>", 11), true, "x"},
        {"Latin-1 with CR LF", "latin1.xml", "<a>\xE9\r\n</a>", true, "\xE9"},
        {"declared Latin-1", "declared.xml",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE9</a>", true, "\xE9"},
    };
    for (const auto& c : cases) {
        const std::string path = box.path(c.name);
        if (std::string(c.name) != "missing")
            pkgtest::writeFile(path, c.bytes);
        TiXmlDocument document;
        EXPECT_EQ(c.loads, orvex::sys::loadXmlFile(document, path)) << c.what;
        EXPECT_EQ(path, document.ValueStr()) << c.what;
        if (c.loads)
            EXPECT_EQ(c.text, rootText(document)) << c.what;
        else
            EXPECT_TRUE(document.Error()) << c.what;
    }
}

} // namespace
