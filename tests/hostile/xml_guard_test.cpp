// The guard in front of every parse of outside XML: the nesting it counts against what TinyXML
// and expat build, deep and huge texts refused before any parser sees them, expat refusing
// declared entities, and the readers that use the guard (property lists, the properties
// document through pkgtool's parser) refusing such texts as malformed. Deep and huge texts are
// made here, never stored.
#include "HostileSupport.h"
#include "PropertyList.h"
#include "ZipBuilder.h"

#include "../../tools/pkgtool/TinyXMLParser.h"
#include "support/ExpatInput.h"
#include "support/XmlEscape.h"
#include "support/XmlInput.h"

#include <pkglib/Package.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using hostile::nested;
using hostile::Scratch;
using orvex::sys::xmlNestingDepth;

// DomDepth returns the deepest nesting of elements in what TinyXML built, walking without
// recursion.
std::size_t DomDepth(const TiXmlNode& root) {
    std::size_t depth = 0, deepest = 0;
    const TiXmlNode* node = root.FirstChild();
    while (node) {
        if (node->ToElement() && ++depth > deepest)
            deepest = depth;
        if (node->ToElement() && node->FirstChild()) {
            node = node->FirstChild();
            continue;
        }
        if (node->ToElement())
            --depth;
        while (node && !node->NextSibling()) {
            node = node->Parent();
            if (node == &root)
                node = nullptr;
            else if (node)
                --depth;
        }
        if (node)
            node = node->NextSibling();
    }
    return deepest;
}

// Each case is read both by the guard and by TinyXML (which it must never undercount);
// where markup hides in values, comments, references or unknown nodes, both agree.
TEST(XmlGuard, CountsTheNestingTinyXmlBuilds) {
    const struct {
        const char* what;
        std::string text;
        std::size_t depth;
    } cases[] = {
        {"no elements", "just text", 0},
        {"one empty element", "<a/>", 1},
        {"siblings", "<r><a/><b></b><c x=\"1\"/></r>", 2},
        {"nested", "<a><b><c/></b><d/></a>", 3},
        {"declaration and comment first", "<?xml version=\"1.0\"?><!-- <x><y> --><a><b/></a>", 2},
        {"'>' and '/>' in quoted values", "<a x=\"/>\" y='>'><b z=\"</a>\"/></a>", 2},
        {"markup in a comment", "<a><!-- <b><c><d> --></a>", 1},
        {"markup in CDATA", "<a><![CDATA[<b><c>]]></a>", 1},
        {"'>' in the declaration's version", "<?xml version=\"><b>\"?><a/>", 1},
        {"'>' in another declaration attribute ends it", "<r><?xml foo=\"x>\"<a/>\"?></r>", 2},
        {"end tag hidden in a hex reference", "<a>&#x</a>x41;<b><c/></b></a>", 3},
        {"element hidden in a decimal reference", "<a>&#<b>#65;</a>", 1},
        {"doctype and processing instruction", "<!DOCTYPE a><?pi x?><a><b/></a>", 2},
        {"closing more than opened", "<a></a></a></a><b/>", 1},
        {"not closed", "<a><b><c>", 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(xmlNestingDepth(c.text.data(), c.text.size(), 100), c.depth) << c.what;
        for (TiXmlEncoding encoding : {TIXML_ENCODING_UNKNOWN, TIXML_ENCODING_UTF8}) {
            TiXmlDocument document;
            document.Parse(c.text.c_str(), nullptr, encoding);
            EXPECT_EQ(DomDepth(document), c.depth) << c.what;
        }
    }
}

// ExpatRead is what expat, made by ExpatParser, did with a text.
struct ExpatRead {
    std::size_t deepest = 0; // the deepest nesting of the elements it delivered
    std::size_t elements = 0;
    bool ok = false; // read to its end, well-formed and not refused
    bool refused = false;
};

ExpatRead ReadWithExpat(const std::string& text) {
    struct Counter {
        std::size_t depth = 0;
        ExpatRead read;
    } counter;
    orvex::sys::ExpatParser expat("UTF-8");
    XML_SetUserData(expat.get(), &counter);
    XML_SetElementHandler(
        expat.get(),
        [](void* data, const XML_Char*, const XML_Char**) {
            auto* c = static_cast<Counter*>(data);
            ++c->read.elements;
            c->read.deepest = std::max(c->read.deepest, ++c->depth);
        },
        [](void* data, const XML_Char*) { --static_cast<Counter*>(data)->depth; });
    counter.read.ok = expat.parse(text.data(), text.size(), true);
    counter.read.refused = expat.refused();
    return counter.read;
}

// The guard reads as expat reads where expat and TinyXML part: a document type declaration
// ends at its first '>' outside quoted literals, a processing instruction at "?>", and a name
// may start with ':'. Behind each, markup that TinyXML's reading takes for a comment is
// elements to expat.
TEST(XmlGuard, CountsTheNestingExpatBuilds) {
    const struct {
        const char* what;
        std::string text;
        std::size_t depth;
    } cases[] = {
        {"nested", "<a><b><c/></b><d/></a>", 3},
        {"'>' and '/>' in quoted values", "<a x=\"/>\" y='>'><b z=\"&lt;/a>\"/></a>", 2},
        {"markup in a comment and in CDATA", "<a><!-- <b><c> --><![CDATA[<b><c>]]></a>", 1},
        {"a system literal that opens a comment",
         "<!DOCTYPE a SYSTEM \"><!--\"><a><b/></a><!-- -->", 2},
        {"a public document type", "<!DOCTYPE a PUBLIC \"-//x//y\" 'a>b'><a><b/></a>", 2},
        {"a processing instruction holding '>'", "<?pi > <!-- ?><a><b/></a><!-- -->", 2},
        {"a stylesheet instruction holding '>'",
         "<?xml-stylesheet href=\"a\" > <!-- ?><a><b/></a><!-- -->", 2},
        {"a declaration holding '>'",
         "<?xml version=\"1.0\" ?><a><?x > <!-- ?><b/></a><!--"
         " -->",
         2},
        {"names that start with ':'", "<:a><:b><c/></:b></:a>", 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(xmlNestingDepth(c.text.data(), c.text.size(), 100, orvex::sys::XmlParser::kExpat),
                  c.depth)
            << c.what;
        // A caller's parser may be either: the guard answers for both.
        EXPECT_GE(xmlNestingDepth(c.text.data(), c.text.size(), 100, orvex::sys::XmlParser::kAny),
                  c.depth)
            << c.what;
        const ExpatRead read = ReadWithExpat(c.text);
        EXPECT_TRUE(read.ok) << c.what;
        EXPECT_EQ(read.deepest, c.depth) << c.what;
    }
    // Hidden that way, a million levels would pass as none.
    const std::string deep = nested("<a>", "</a>", 1000000);
    for (const std::string& hider :
         {std::string("<!DOCTYPE a SYSTEM \"><!--\">"), std::string("<?pi > <!-- ?>")}) {
        const std::string text = hider + deep + "<!-- -->";
        EXPECT_FALSE(orvex::sys::withinXmlLimits(text.data(), text.size(), {64u << 20},
                                                 orvex::sys::XmlParser::kExpat))
            << hider;
    }
}

// A document with an internal subset is refused before anything in it is expanded, entities
// declared or not; the guard already refuses it, as expat would read it by other rules.
TEST(XmlGuard, ExpatRefusesEveryInternalSubset) {
    const std::string hidden = nested("<a>", "</a>", 1000);
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"a chain of 30,000 entities", hostile::entityChain(30000)},
        {"six ten-fold levels", hostile::billionLaughs(6)},
        {"an internal subset without entities", "<!DOCTYPE a [<!ELEMENT a ANY>]><a/>"},
        {"an empty internal subset", "<!DOCTYPE a []><a/>"},
        {"an entity value that opens a comment",
         "<!DOCTYPE a [<!ENTITY x \"a>b<!--c\">]>" + hidden + "<!-- -->"},
        {"a parameter entity", "<!DOCTYPE a [<!ENTITY % p \"\">%p;]><a/>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(xmlNestingDepth(c.text.data(), c.text.size(), 256, orvex::sys::XmlParser::kExpat),
                  static_cast<std::size_t>(-1))
            << c.what;
        const ExpatRead read = ReadWithExpat(c.text);
        EXPECT_FALSE(read.ok) << c.what;
        EXPECT_TRUE(read.refused) << c.what;
        EXPECT_EQ(read.elements, 0u) << c.what;
    }
    // Without a subset the declaration is read, and the text is not refused.
    const ExpatRead read =
        ReadWithExpat("<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"svg11.dtd\"><svg/>");
    EXPECT_TRUE(read.ok);
    EXPECT_FALSE(read.refused);
    EXPECT_EQ(read.elements, 1u);
}

TEST(XmlGuard, RefusesWhatIsTooDeepOrTooBigBeforeTinyXmlSeesIt) {
    const std::string deep = nested("<a>", "</a>", 100000);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_GT(xmlNestingDepth(deep.data(), deep.size(), 256), 256u);
    TiXmlDocument document;
    EXPECT_FALSE(orvex::sys::parseXmlText(document, deep, TIXML_ENCODING_UTF8));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    const std::string limit = nested("<a>", "</a>", 256);
    EXPECT_TRUE(orvex::sys::parseXmlText(document, limit, TIXML_ENCODING_UTF8));
    EXPECT_FALSE(
        orvex::sys::parseXmlText(document, nested("<a>", "</a>", 257), TIXML_ENCODING_UTF8));

    const std::string text = "<a>" + std::string(1000, 'x') + "</a>";
    EXPECT_TRUE(orvex::sys::parseXmlText(document, text, TIXML_ENCODING_UTF8, {text.size()}));
    EXPECT_FALSE(orvex::sys::parseXmlText(document, text, TIXML_ENCODING_UTF8, {text.size() - 1}));

    // Inside a declaration a byte-order mark is white space to TinyXML in UTF-8 mode only,
    // which moves where the declaration ends: such text is refused.
    const std::string mark = "<?xml \xEF\xBB\xBFversion=\"><a>\"?><b/>";
    EXPECT_EQ(xmlNestingDepth(mark.data(), mark.size(), 256), static_cast<std::size_t>(-1));
}

// What goes out as XML is made of characters XML 1.0 allows; escaped text keeps its
// references where they are allowed, and the property-list writer keeps its quotes.
TEST(XmlEscape, WritesOnlyCharactersXmlAllows) {
    const struct {
        std::string in, chars, sanitized;
    } cases[] = {
        {"plain \"q\" & <b>", "plain &quot;q&quot; &amp; &lt;b&gt;", "plain \"q\" &amp; &lt;b>"},
        {"tab\tlf\ncr\r", "tab\tlf\ncr\r", "tab\tlf\ncr\r"},
        {"bell\x07nul", "bell\xEF\xBF\xBDnul", "bell\xEF\xBF\xBDnul"},
        {"caf\xE9", "caf\xEF\xBF\xBD", "caf\xEF\xBF\xBD"},
        {"caf\xC3\xA9 \xEF\xBF\xBF", "caf\xC3\xA9 \xEF\xBF\xBD", "caf\xC3\xA9 \xEF\xBF\xBD"},
        {"&#x01;&#1;&#x41;&#65;&amp;&apos;&nbsp;&#xZZ;", "",
         "\xEF\xBF\xBD\xEF\xBF\xBD&#x41;&#65;&amp;&apos;&amp;nbsp;&amp;#xZZ;"},
    };
    for (const auto& c : cases) {
        if (!c.chars.empty()) {
            EXPECT_EQ(orvex::sys::escapeXmlChars(c.in), c.chars) << c.in;
        }
        EXPECT_EQ(orvex::sys::sanitizeXml(c.in), c.sanitized) << c.in;
    }
    EXPECT_EQ(orvex::sys::escapeXml("a\"b&", orvex::sys::XmlQuotes::kKeep), "a\"b&amp;");
    EXPECT_EQ(orvex::sys::escapeXml("a\"b&"), "a&quot;b&amp;");
}

TEST(XmlGuard, FilesAreReadOnlyWhenRegularAndWithinTheLimit) {
    Scratch scratch("xml-guard", {});
    const std::string fifo = scratch.path("fifo.xml");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string small = scratch.write("small.xml", "<a/>");
    const std::string big = scratch.write("big.xml", "<a>" + std::string(2000, ' ') + "</a>");
    const struct {
        const char* what;
        std::string path;
        bool loads;
    } cases[] = {
        {"a FIFO, which would block", fifo, false},
        {"a device that never ends", "/dev/zero", false},
        {"a folder", scratch.path(""), false},
        {"a file over the limit", big, false},
        {"a file within it", small, true},
    };
    for (const auto& c : cases) {
        TiXmlDocument document;
        EXPECT_EQ(orvex::sys::loadXmlFile(document, c.path, {1024}), c.loads) << c.what;
    }
}

TEST(XmlGuard, PropertyListsTooDeepOrNotRegularAreRefused) {
    Scratch scratch("xml-guard", {});
    std::string deep = "<plist><dict><key>k</key>";
    for (int i = 0; i < 100000; ++i)
        deep += "<array>";
    const std::string fifo = scratch.path("fifo.plist");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    PlistValue root;
    EXPECT_FALSE(readPropertyListDictionary(scratch.write("deep.plist", deep), root));
    EXPECT_FALSE(readPropertyListDictionary(fifo, root));
    EXPECT_TRUE(readPropertyListDictionary(
        scratch.write("good.plist", "<plist><dict><key>images</key><array/></dict></plist>"),
        root));
    EXPECT_NE(root.arrayValue("images"), nullptr);
}

// A properties document nested past the limit, or deep inside an element the format ignores,
// is malformed: the properties stay as they were, and nothing overflows.
TEST(XmlGuard, PropertiesDocumentsTooDeepChangeNoProperty) {
    Scratch scratch("xml-guard", {});
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<pkgProperties>"
                             "<package/><entries><entry path=\"a.txt\">"
                             "<prop key=\"mac_type\">TEXT</prop></entry>";
    const std::string tail = "</entries></pkgProperties>\n";
    const struct {
        const char* what;
        std::string document;
        const char* macType;
    } cases[] = {
        {"well within the limit", head + nested("<a>", "</a>", 200) + tail, "TEXT"},
        {"100,000 levels", head + nested("<a>", "</a>", 100000) + tail, ""},
        {"never closed", head + nested("<a>", "</a>", 100000).substr(0, 300000), ""},
    };
    for (const auto& c : cases) {
        ziptest::ZipBuilder zip;
        zip.add(ziptest::stored("mimetype", "application/x-test"));
        zip.add(ziptest::stored("a.txt", "aaa"));
        zip.add(ziptest::deflated("META-INF/pkgproperties.xml", c.document));
        const std::string path = scratch.write("props.zip", zip.finish());
        pkgtool::TinyXMLParser parser;
        pkg::PkgPackagePtr package = pkg::PkgFactory::getInstance()->openPackage(
            path, std::ios_base::in, nullptr, nullptr, &parser);
        EXPECT_EQ(package->getFile("a.txt", true)->getProperty(pkg::kPropMacType), c.macType)
            << c.what;
        package->close();
    }
}

// pkgtool's parser delivers a document at the limit without recursing, events in order.
TEST(XmlGuard, PkgtoolsParserDeliversDeepDocumentsInOrder) {
    struct Recorder : pkg::IXMLParser_EventHandler {
        int startElement(const char* name, const char**) override {
            events += std::string("<") + name;
            return 0;
        }
        int endElement(const char* name) override {
            events += std::string("/") + name;
            return 0;
        }
        int characterData(const char* text, int length) override {
            events += "'" + std::string(text, static_cast<std::size_t>(length));
            return 0;
        }
        int processingInstruction(const char*, const char*, int) override { return 0; }
        int comment(const char*, int) override { return 0; }
        std::string events;
    };
    const struct {
        std::string text;
        std::string events;
    } cases[] = {
        {"<a><b>x</b><c/>y</a>", "<a<b'x/b<c/c'y/a"},
        {"<a/><b/>", "<a/a<b/b"},
        {nested("<a>", "</a>", 3), "<a<a<a/a/a/a"},
    };
    for (const auto& c : cases) {
        Recorder recorder;
        pkgtool::TinyXMLParser parser;
        parser.setEventHandler(&recorder);
        std::istringstream in(c.text);
        EXPECT_EQ(parser.parse(in), 0) << c.text;
        EXPECT_EQ(recorder.events, c.events);
    }
    Recorder recorder;
    pkgtool::TinyXMLParser parser;
    parser.setEventHandler(&recorder);
    std::istringstream deep(nested("<a>", "</a>", 256));
    EXPECT_EQ(parser.parse(deep), 0);
    std::istringstream deeper(nested("<a>", "</a>", 100000));
    EXPECT_EQ(parser.parse(deeper), 1);
}

} // namespace
