// Tests of a package-properties document that is not well-formed UTF-8: its broken paths and
// values never reach the client, so a commit writes a document that reads back with every
// property the client set.
#include "package_test_support.h"

#include "../../tools/pkgtool/TinyXMLParser.h"
#include "system/WellFormedUtf8.h"

namespace {

using namespace pkgtest;

// Checks how damaged text in a properties document is contained, on the way in and on the way out.
// One test starts from documents with bad bytes, reads around them, commits an unrelated change
// and reads the result; the other starts from a good document and lets the client itself set a bad
// value. Both commit to a separate saved.zip and reopen it, since a value held in memory would not
// show what the writer produced.
const std::string kDocHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<pkgProperties xmlns=\"http://ns.orvex.com/pkgproperties/1.0/\">\n"
                             "<package/>\n<entries>\n";
const std::string kDocTail = "</entries>\n</pkgProperties>\n";
// The undamaged entry that both tests look for after reading and after committing. Its path holds
// an entity, so it is found only if decoding still works in a document with bad bytes elsewhere.
const std::string kOther =
    "<entry path=\"dir/b &amp; c.txt\"><prop key=\"mac_creator\">ABCD</prop></entry>\n";

class PropDocUtf8Test : public ::testing::Test {
protected:
    // withDocument makes a package whose properties document is `doc`.
    std::string withDocument(const std::string& doc) {
        // The file only carries the text into the zip, and each call replaces it; the numbered
        // package names keep earlier zips apart.
        writeFile(fBox.path("doc.xml"), doc);
        const std::string name = "p" + std::to_string(fCount++) + ".zip";
        return pyZip(fBox, name,
                     "z.writestr(zipfile.ZipInfo('mimetype'), 'application/x-test')\n"
                     "z.writestr('a.txt', 'aaa')\n"
                     "z.writestr('dir/b & c.txt', 'bbb')\n"
                     "z.write('doc.xml', 'META-INF/pkgproperties.xml')\n");
    }
    pkg::PkgPackagePtr open(const std::string& path) {
        return factory()->openPackage(path, std::ios_base::in, nullptr, nullptr, &fParser);
    }

    Sandbox fBox;
    int fCount = 0;
    pkgtool::TinyXMLParser fParser;
};

TEST_F(PropDocUtf8Test, BrokenPathsAndValuesAreSkippedAndACommitKeepsEveryOtherProperty) {
    // To add a case, put kOther in its entries, because the loop expects ABCD each time. The
    // macType given must hold before and after the commit, so it is what the reader returns and
    // not the raw text in the document.
    const struct {
        const char* what;
        std::string entries;
        std::string macType; // what a.txt's Mac type reads as before the commit
    } cases[] = {
        {"a value with a run of Latin-1 bytes (the fuzzer's input)",
         "<entry path=\"a.txt\"><prop key=\"mac_type\">R&amp;D\xE9\xE9\xE9\xE9\xE9</prop>"
         "</entry>\n" +
             kOther,
         ""},
        {"a value whose last sequence is cut short",
         "<entry path=\"a.txt\"><prop key=\"mac_type\">TX\xE2\x82</prop></entry>\n" + kOther, ""},
        {"a path that is not UTF-8, before a good entry",
         "<entry path=\"a\xE9.txt\"><prop key=\"mac_type\">X</prop></entry>\n" + kOther, ""},
        {"a path that is not UTF-8 naming a real entry only by its bytes",
         "<entry path=\"a.txt\xFF\"><prop key=\"mac_type\">X</prop></entry>\n"
         "<entry path=\"a.txt\"><prop key=\"mac_type\">GOOD</prop></entry>\n" +
             kOther,
         "GOOD"},
        {"well-formed non-ASCII text is kept",
         "<entry path=\"a.txt\"><prop key=\"mac_type\">caf\xC3\xA9</prop></entry>\n" + kOther,
         "caf\xC3\xA9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pkg::PkgPackagePtr package = open(withDocument(kDocHead + c.entries + kDocTail));
        // For `TX\xE2\x82` the result is empty and not `TX`: a shortened value would look like
        // real data to the client.
        EXPECT_EQ(c.macType, package->getFile("a.txt", true)->getProperty(pkg::kPropMacType));
        EXPECT_EQ("ABCD",
                  package->getFile("dir/b & c.txt", true)->getProperty(pkg::kPropMacCreator));

        package->beginUpdate(fBox.path("saved.zip"), std::ios_base::out | std::ios_base::trunc);
        package->getFile("a.txt", true)->setProperty(pkg::kPropDateTime, "2012-01-01");
        package->endUpdate();
        package->close();

        pkg::PkgPackagePtr saved = open(fBox.path("saved.zip"));
        // The date set above makes the document differ from the stored one, so it is written anew,
        // from the properties that were accepted. Bytes skipped on reading therefore have no way
        // into the new text.
        EXPECT_TRUE(orvex::sys::isWellFormedUtf8(content(saved, "META-INF/pkgproperties.xml")));
        pkg::SPRefType<pkg::PkgFile> a = saved->getFile("a.txt", true);
        EXPECT_EQ("2012-01-01", a->getProperty(pkg::kPropDateTime));
        EXPECT_EQ(c.macType, a->getProperty(pkg::kPropMacType));
        EXPECT_EQ("ABCD", saved->getFile("dir/b & c.txt", true)->getProperty(pkg::kPropMacCreator));
        // The next case writes to the same saved.zip, so this reader lets go of it first.
        saved->close();
    }
}

TEST_F(PropDocUtf8Test, AValueTheClientSetOutsideUtf8CostsNoOtherProperty) {
    // The writer keeps what the client set, byte for byte; read back, that one value is
    // skipped and the rest of the document still holds.
    pkg::PkgPackagePtr package = open(withDocument(kDocHead + kOther + kDocTail));
    package->beginUpdate(fBox.path("saved.zip"), std::ios_base::out | std::ios_base::trunc);
    pkg::SPRefType<pkg::PkgFile> a = package->getFile("a.txt", true);
    // setProperty takes the value without an error; the loss shows only when the saved package is
    // read.
    a->setProperty(pkg::kPropMacType, "T\xE9XT");
    a->setProperty(pkg::kPropMacCreator, "WXYZ");
    package->endUpdate();
    package->close();

    pkg::PkgPackagePtr saved = open(fBox.path("saved.zip"));
    EXPECT_EQ("", saved->getFile("a.txt", true)->getProperty(pkg::kPropMacType));
    // Set on the same file as the bad value, it proves that skipping works per prop, while ABCD
    // below covers the other entry.
    EXPECT_EQ("WXYZ", saved->getFile("a.txt", true)->getProperty(pkg::kPropMacCreator));
    EXPECT_EQ("ABCD", saved->getFile("dir/b & c.txt", true)->getProperty(pkg::kPropMacCreator));
}

} // namespace
