// Tests of the package-properties document: reading it through a client's XML parser with its
// placement rules, refusing malformed documents, and writing it back on commit.
#include "package_test_support.h"

#include "../../tools/pkgtool/ExpatXMLParser.h"
#include "../../tools/pkgtool/TinyXMLParser.h"
#include "support/WellFormedUtf8.h"

namespace {

using namespace pkgtest;

typedef pkg::SPRefType<pkg::PkgFile> FileHandle;

// Ends inside the open entries element, so a test appends its entry elements and then kDocTail.
// The text is also what the writer is expected to produce byte for byte, so a changed space or
// line break here breaks the tests that compare whole documents.
const std::string kDocHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<pkgProperties xmlns=\"http://ns.orvex.com/pkgproperties/1.0/\">\n"
                             "<package/>\n<entries>\n";
const std::string kDocTail = "</entries>\n</pkgProperties>\n";

// Gives each test its own sandbox and a TinyXML parser. The parser is a member because packages
// are opened with a pointer to it, and the test's local packages are gone before the fixture is.
class PropDocTest : public ::testing::Test {
protected:
    // withDocument makes a package whose properties document is `doc` (none when empty).
    std::string withDocument(const std::string& doc) {
        // doc.xml is overwritten by each call, but its text is already inside the archive made by
        // the call before. The counter gives each archive its own name, so packages from earlier
        // calls stay usable.
        writeFile(fBox.path("doc.xml"), doc);
        const std::string name = "p" + std::to_string(fCount++) + ".zip";
        // The script names doc.xml without a directory, so it relies on running inside the
        // sandbox. The second file name has a space and an ampersand so that a properties document
        // must escape it in its path attribute.
        return pyZip(fBox, name,
                     "z.writestr(zipfile.ZipInfo('mimetype'), 'application/x-test')\n"
                     "z.writestr('a.txt', 'aaa')\n"
                     "z.writestr('dir/b & c.txt', 'bbb')\n" +
                         std::string(doc.empty() ? ""
                                                 : "z.write('doc.xml', "
                                                   "'META-INF/pkgproperties.xml')\n"));
    }
    pkg::PkgPackagePtr open(const std::string& path, std::ios_base::openmode mode) {
        return factory()->openPackage(path, mode, nullptr, nullptr, &fParser);
    }

    Sandbox fBox;
    int fCount = 0;
    pkgtool::TinyXMLParser fParser;
};

TEST_F(PropDocTest, ReadsPropertiesOfEntries) {
    // The unknown key "other" is there to be passed over without spoiling its neighbours. The
    // escaped path must match the plain entry name, and the escaped value must come back as
    // R&D<1>.
    const std::string path =
        withDocument(kDocHead +
                     "<entry path=\"a.txt\">\n<prop key=\"datetime\">2012-03-04T05:06:07</prop>\n"
                     "<prop key=\"mac_type\">TEXT</prop>\n<prop key=\"other\">ignored</prop>\n"
                     "</entry>\n<entry path=\"dir/b &amp; c.txt\">\n"
                     "<prop key=\"mac_creator\">R&amp;D&lt;1&gt;</prop>\n</entry>\n" +
                     kDocTail);
    pkg::PkgPackagePtr package = open(path, std::ios_base::in);
    FileHandle a = package->getFile("a.txt", true);
    EXPECT_EQ("2012-03-04T05:06:07", a->getProperty(pkg::kPropDateTime));
    EXPECT_EQ("TEXT", a->getProperty(pkg::kPropMacType));
    // A generic property that the document does not give reads as an empty string, not as an
    // error.
    EXPECT_EQ("", a->getProperty(pkg::kPropMacCreator));
    EXPECT_EQ("R&D<1>", package->getFile("dir/b & c.txt", true)->getProperty(pkg::kPropMacCreator));
    // The comment belongs to the package, so asking a file for it is a bad argument even with a
    // parser present.
    EXPECT_EQ(pkg::PkgErr_BadArgument, errorCode([&] { a->getProperty(pkg::kPropComment); }));
}

TEST_F(PropDocTest, MalformedDocumentsChangeNoProperty) {
    const std::string good = "<entry path=\"a.txt\"><prop key=\"mac_type\">TEXT</prop></entry>\n";
    // Several of these documents give a.txt the valid type TEXT before the point where they go
    // wrong. A reader that applied properties as it went would leave TEXT behind; the expected
    // empty string shows that a document counts as a whole or not at all.
    const std::vector<std::pair<const char*, std::string>> docs = {
        {"two entries elements", kDocHead + good + "</entries><entries>" + good + kDocTail},
        {"entry without path",
         kDocHead + good + "<entry><prop key=\"mac_type\">X</prop></entry>\n" + kDocTail},
        {"prop without key", kDocHead + "<entry path=\"a.txt\"><prop>X</prop></entry>" + kDocTail},
        {"entry outside entries",
         "<pkgProperties><entry path=\"a.txt\"><prop key=\"mac_type\">X</prop></entry>"
         "</pkgProperties>"},
        {"two roots' worth", kDocHead + good + kDocTail + "<pkgProperties/>"},
        {"not XML at all", kDocHead + good + "<entry path=\"a.txt\">"},
    };
    for (const auto& doc : docs) {
        pkg::PkgPackagePtr package = open(withDocument(doc.second), std::ios_base::in);
        // The read does not throw: a malformed document looks to the client like one without
        // properties.
        EXPECT_EQ("", package->getFile("a.txt", true)->getProperty(pkg::kPropMacType)) << doc.first;
    }
}

TEST_F(PropDocTest, APropInsidePackageIsRefused) {
    // The head is cut just before its empty package element, so a package element with a prop can
    // take its place; the entries element lost by the cut is then opened again by hand.
    pkg::PkgPackagePtr package = open(
        withDocument(kDocHead.substr(0, kDocHead.find("<package/>")) +
                     "<package><prop key=\"mac_type\">X</prop></package>\n<entries>\n" +
                     "<entry path=\"a.txt\"><prop key=\"mac_type\">T</prop></entry>\n" + kDocTail),
        std::ios_base::in);
    FileHandle a = package->getFile("a.txt", true);
    // This misplacement is reported as an error, while the malformed documents of the test above
    // read as empty. The valid entry for a.txt does not soften it.
    EXPECT_EQ(pkg::PkgErr_BadArgument, errorCode([&] { a->getProperty(pkg::kPropMacType); }));
}

TEST_F(PropDocTest, WithoutAParserGenericPropertiesAreUnsupported) {
    const std::string path = withDocument(kDocHead + kDocTail);
    pkg::PkgPackagePtr package = openRead(path);
    FileHandle a = package->getFile("a.txt", true);
    // The document is present in the archive, yet without a parser the property is refused and not
    // answered with an empty string, so a client can tell "unknown" from "not set".
    EXPECT_EQ(pkg::PkgErr_UnsupportedOperation,
              errorCode([&] { a->getProperty(pkg::kPropDateTime); }));
    // The DOS date and time need no parser because they do not come from the properties document.
    EXPECT_EQ(4u, a->getProperty(pkg::kPropDOSDate).size()) << "the date of the central record";
    EXPECT_EQ(4u, a->getProperty(pkg::kPropDOSTime).size());
}

TEST_F(PropDocTest, SettingOutsideAnUpdateIsRefused) {
    pkg::PkgPackagePtr package = open(withDocument(""), std::ios_base::in);
    FileHandle a = package->getFile("a.txt", true);
    // Being in an update is checked before the property itself: the same call on the package gives
    // NotInUpdate here and BadArgument once the update has begun.
    EXPECT_EQ(pkg::PkgErr_NotInUpdate, errorCode([&] { a->setProperty(pkg::kPropMacType, "T"); }));
    EXPECT_EQ(pkg::PkgErr_NotInUpdate,
              errorCode([&] { package->setProperty(pkg::kPropMacType, "T"); }));
    package->beginUpdate(fBox.path("out.zip"), std::ios_base::out | std::ios_base::trunc);
    // The package itself holds no generic properties.
    EXPECT_EQ(pkg::PkgErr_BadArgument,
              errorCode([&] { package->setProperty(pkg::kPropMacType, "T"); }));
    EXPECT_EQ(pkg::PkgErr_BadArgument, errorCode([&] { a->setProperty(pkg::kPropComment, "c"); }));
    // The package was opened for reading only, but an update that writes to another file still
    // allows the change. It lives in memory until the update ends, and cancelling brings back the
    // empty value.
    a->setProperty(pkg::kPropMacType, "T");
    package->cancelUpdate();
    EXPECT_EQ("", a->getProperty(pkg::kPropMacType)) << "cancelling restores the properties";
}

TEST_F(PropDocTest, WrittenOnCommitWithExactTextAndReadBack) {
    const std::string path = withDocument("");
    pkg::PkgPackagePtr package = open(path, std::ios_base::in);
    package->beginUpdate(fBox.path("out.zip"), std::ios_base::out | std::ios_base::trunc);
    package->getFile("dir/b & c.txt", true)->setProperty(pkg::kPropMacCreator, "R&D \"q\" <x>");
    // The properties are set out of order, the file in dir first and the Mac type before the date.
    // The expected text lists a.txt first and datetime before mac_type, so the layout does not
    // follow the order of the calls.
    FileHandle a = package->getFile("a.txt", true);
    a->setProperty(pkg::kPropMacType, "TEXT");
    a->setProperty(pkg::kPropDateTime, "2012-01-01");
    package->endUpdate();
    package->close();

    // A newly opened package has to take its values from the archive, so these checks cannot be
    // met by what the first object still has in memory.
    pkg::PkgPackagePtr written = open(fBox.path("out.zip"), std::ios_base::in);
    // The quotation marks in the value are escaped too, although element text would not require
    // it. Keep this in step with the writer, since the comparison covers each byte.
    EXPECT_EQ(kDocHead +
                  "<entry path=\"a.txt\">\n<prop key=\"datetime\">2012-01-01</prop>\n"
                  "<prop key=\"mac_type\">TEXT</prop>\n</entry>\n"
                  "<entry path=\"dir/b &amp; c.txt\">\n"
                  "<prop key=\"mac_creator\">R&amp;D &quot;q&quot; &lt;x&gt;</prop>\n</entry>\n" +
                  kDocTail,
              content(written, "META-INF/pkgproperties.xml"));
    EXPECT_EQ("TEXT", written->getFile("a.txt", true)->getProperty(pkg::kPropMacType));
    EXPECT_EQ("R&D \"q\" <x>",
              written->getFile("dir/b & c.txt", true)->getProperty(pkg::kPropMacCreator));
}

TEST_F(PropDocTest, ADocumentReadDuringACancelledUpdateStaysRead) {
    const std::string path = withDocument(
        kDocHead + "<entry path=\"a.txt\"><prop key=\"mac_type\">TEXT</prop></entry>\n" + kDocTail);
    pkg::PkgPackagePtr package = open(path, std::ios_base::in);
    package->beginUpdate(fBox.path("first.zip"), std::ios_base::out | std::ios_base::trunc);
    FileHandle a = package->getFile("a.txt", true);
    // Setting one property makes the package read the document, so that the other values are
    // known. The reading thus happens inside the update that is cancelled below.
    a->setProperty(pkg::kPropMacCreator, "ABCD"); // reads the document first
    package->cancelUpdate();
    // Cancelling must undo ABCD but not the reading. If the package went back to its state before
    // the update and still took the document for read, TEXT would be lost here and in the copy
    // saved next.
    EXPECT_EQ("TEXT", a->getProperty(pkg::kPropMacType));
    EXPECT_EQ("", a->getProperty(pkg::kPropMacCreator));
    package->saveAs(fBox.path("second.zip"), std::ios_base::out | std::ios_base::trunc);
    package->close();
    EXPECT_EQ("TEXT", open(fBox.path("second.zip"), std::ios_base::in)
                          ->getFile("a.txt", true)
                          ->getProperty(pkg::kPropMacType));
}

TEST_F(PropDocTest, ACommitKeepsADocumentNobodyRead) {
    const std::string doc =
        kDocHead + "<entry path=\"a.txt\">\n<prop key=\"mac_type\">TEXT</prop>\n</entry>\n" +
        kDocTail;
    // The second body opens entries twice and closes it once, so it is malformed. The first is
    // laid out just as the writer lays it out, which is why one comparison of exact bytes serves
    // for both.
    for (const std::string& body : {doc, kDocHead + "<entries>" + kDocTail}) {
        const std::string path = withDocument(body);
        pkg::PkgPackagePtr package = open(path, std::ios_base::in);
        package->saveAs(fBox.path("kept.zip"), std::ios_base::out | std::ios_base::trunc);
        package->close();
        pkg::PkgPackagePtr saved = open(fBox.path("kept.zip"), std::ios_base::in);
        // This has to hold before the content can be compared, so a missing document ends the test
        // here.
        ASSERT_EQ(pkg::PkgEntry_File, saved->entryExists("META-INF/pkgproperties.xml"));
        // The readable document is rewritten with the same properties, the malformed one kept.
        EXPECT_EQ(body, content(saved, "META-INF/pkgproperties.xml"));
    }
}

TEST_F(PropDocTest, ACommitWithoutGenericPropertiesRemovesTheDocument) {
    for (std::ios_base::openmode mode :
         {std::ios_base::in, std::ios_base::in | std::ios_base::out}) {
        pkg::PkgPackagePtr package = open(withDocument(kDocHead + kDocTail), mode);
        // Reading a property makes the package parse the document and learn that it has no
        // entries. With nothing to record, the copy is then expected to have no document.
        EXPECT_EQ("", package->getFile("a.txt", true)->getProperty(pkg::kPropMacType));
        package->saveAs(fBox.path("clean.zip"), std::ios_base::out | std::ios_base::trunc);
        package->close();
        pkg::PkgPackagePtr saved = open(fBox.path("clean.zip"), std::ios_base::in);
        EXPECT_EQ(pkg::PkgEntry_None, saved->entryExists("META-INF/pkgproperties.xml")) << mode;
        EXPECT_EQ("aaa", content(saved, "a.txt"));
    }
    // In the package file itself, a commit that changes nothing leaves even that document.
    const std::string path = withDocument(kDocHead + kDocTail);
    const std::string before = readFile(path);
    pkg::PkgPackagePtr package = open(path, kInOut);
    // The empty document has been read here as well, but the commit goes to the package's own
    // file. Removing the document would be a change to that file, so it stays.
    EXPECT_EQ("", package->getFile("a.txt", true)->getProperty(pkg::kPropMacType));
    package->beginUpdate();
    package->endUpdate();
    package->close();
    EXPECT_EQ(before, readFile(path));
}

TEST_F(PropDocTest, ACommitThatChangesNothingLeavesThePackageFileAsItWas) {
    // The document is read during the commit, and the same text is not written again: the
    // file neither grows by another copy of the document nor gets a new directory.
    const std::string doc =
        kDocHead + "<entry path=\"a.txt\">\n<prop key=\"mac_type\">TEXT</prop>\n</entry>\n" +
        kDocTail;
    const std::string path = withDocument(doc);
    // The whole archive is compared, not just the document, so an appended copy or a rewritten
    // directory would show.
    const std::string before = readFile(path);
    pkg::PkgPackagePtr package = open(path, std::ios_base::in | std::ios_base::out);
    // Repeated commits would expose growth or leftover state that a single one could hide.
    for (int commit = 0; commit < 3; ++commit) {
        package->beginUpdate();
        package->endUpdate();
        EXPECT_EQ(before, readFile(path)) << "commit " << commit;
    }
    // Setting a property to the value it has is no change either; another value is.
    package->beginUpdate();
    package->getFile("a.txt", true)->setProperty(pkg::kPropMacType, "TEXT");
    package->endUpdate();
    EXPECT_EQ(before, readFile(path));
    package->beginUpdate();
    package->getFile("a.txt", true)->setProperty(pkg::kPropMacType, "BINA");
    package->endUpdate();
    package->close();
    EXPECT_NE(before, readFile(path));
    EXPECT_EQ(
        "BINA",
        open(path, std::ios_base::in)->getFile("a.txt", true)->getProperty(pkg::kPropMacType));
}

// kForeignDoc is a properties document as another program lays it out: its own declaration,
// namespace, indentation and quotes, a comment, and values written with references.
const std::string kForeignDoc =
    "<?xml version='1.0' encoding='utf-8' standalone='yes'?>\r\n"
    "<!-- written by another tool -->\r\n"
    "<pkgProperties xmlns=\"urn:example:another-writer\" version=\"2\">\r\n"
    "  <package />\r\n"
    "  <entries>\r\n"
    "    <entry path='a.txt'>\r\n"
    "      <prop key='datetime'>2012-03-04T05:06:07&#43;01:00</prop>\r\n"
    "      <prop key=\"mac_type\">TEXT</prop>\r\n"
    "    </entry>\r\n"
    "    <entry path=\"dir/b &amp; c.txt\">"
    "<prop key=\"mac_creator\">R&amp;D&quot;</prop></entry>\r\n"
    "  </entries>\r\n"
    "</pkgProperties>\r\n";

// Parsers are the ways a client can have the document read: not at all, by TinyXML (a whole
// text node at a time) and by expat (text in pieces, split at every reference).
struct ParserCase {
    const char* name;
    // Not owned; null opens the package without a parser. The parsers pointed to must outlive the
    // packages opened with them.
    pkg::IXMLParser* parser;
};

TEST_F(PropDocTest, AForeignDocumentStaysByteForByteThroughEveryCommitThatChangesNothing) {
    pkgtool::ExpatXMLParser expat;
    const ParserCase parsers[] = {{"no parser", nullptr}, {"TinyXML", &fParser}, {"expat", &expat}};
    typedef std::function<void(const pkg::PkgPackagePtr&)> Commit;
    const struct {
        const char* name;
        // Set for the commits that read or set a generic property. Without a parser those calls
        // raise UnsupportedOperation, so these rows are skipped in that case.
        bool needsParser;
        Commit commit;
    } commits[] = {
        {"beginUpdate and endUpdate", false,
         [](const pkg::PkgPackagePtr& p) {
             p->beginUpdate();
             p->endUpdate();
         }},
        {"after a property was read", true,
         [](const pkg::PkgPackagePtr& p) {
             EXPECT_EQ("TEXT", p->getFile("a.txt", true)->getProperty(pkg::kPropMacType));
             p->beginUpdate();
             p->endUpdate();
         }},
        {"a property set to the value it has", true,
         [](const pkg::PkgPackagePtr& p) {
             p->beginUpdate();
             // The document writes this value as R&amp;D&quot;, which parses to the same R&D". The
             // comparison must be made on parsed values; comparing with the escaped text would see
             // a change and rewrite the foreign layout.
             p->getFile("dir/b & c.txt", true)->setProperty(pkg::kPropMacCreator, "R&D\"");
             p->endUpdate();
         }},
        {"doUNSAFEUpdateInPlace", false,
         [](const pkg::PkgPackagePtr& p) { p->doUNSAFEUpdateInPlace(); }},
    };
    for (const ParserCase& parser : parsers) {
        SCOPED_TRACE(parser.name);
        for (const auto& commit : commits) {
            if (commit.needsParser && parser.parser == nullptr)
                continue;
            SCOPED_TRACE(commit.name);
            // Each combination starts from a fresh archive, so one commit cannot hide or cause a
            // difference in the next.
            const std::string path = withDocument(kForeignDoc);
            const std::string before = readFile(path);
            pkg::PkgPackagePtr package =
                factory()->openPackage(path, kInOut, nullptr, nullptr, parser.parser);
            // The second round commits with whatever state the first one left in the package
            // object.
            for (int round = 0; round < 2; ++round) {
                commit.commit(package);
                EXPECT_EQ(before, readFile(path)) << "commit " << round;
            }
            package->close();
            // Closing must not write either, so the file is compared once more afterwards.
            EXPECT_EQ(before, readFile(path));
        }
        // A copy holds the document as it was, and the copy's own commit leaves it so.
        const std::string path = withDocument(kForeignDoc);
        const std::string copy = fBox.path("copy.zip");
        // Opened for reading only, so the copy is the file that can be written. After saveAs the
        // package works on that copy, and the update below without a path commits into it.
        pkg::PkgPackagePtr package =
            factory()->openPackage(path, std::ios_base::in, nullptr, nullptr, parser.parser);
        package->saveAs(copy, kInOut | std::ios_base::trunc);
        // The copy is compared with itself and not with the source, because only the document
        // inside is expected to match the source, not the bytes of the whole archive.
        const std::string saved = readFile(copy);
        package->beginUpdate();
        package->endUpdate();
        package->close();
        EXPECT_EQ(saved, readFile(copy));
        EXPECT_EQ(kForeignDoc, content(openRead(copy), "META-INF/pkgproperties.xml"));
    }
}

TEST_F(PropDocTest, AValueDeliveredInPiecesIsReadWholeAndWrittenWhole) {
    // expat ends a piece of text at every entity and character reference and at a CDATA
    // section; the value is what all the pieces say together, read and written back.
    const struct {
        const char* written;
        std::string value;
    } cases[] = {
        {"2012-03-04T05:06:07&#43;01:00", "2012-03-04T05:06:07+01:00"},
        {"&quot;2012-03-04&quot;", "\"2012-03-04\""},
        {"R&amp;D &lt;1&gt;", "R&D <1>"},
        {"caf&#xE9; au lait", "caf\xC3\xA9 au lait"},
        {"a &amp; b &amp; c", "a & b & c"},
        {"<![CDATA[a<b]]>&amp;c", "a<b&c"},
    };
    pkgtool::ExpatXMLParser expat;
    const ParserCase parsers[] = {{"TinyXML", &fParser}, {"expat", &expat}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        // Both parsers read this one archive. It stays unchanged because each update goes to a
        // copy named after the parser.
        const std::string path =
            withDocument(kDocHead + "<entry path=\"a.txt\"><prop key=\"datetime\">" + c.written +
                         "</prop></entry>\n" + kDocTail);
        for (const ParserCase& parser : parsers) {
            SCOPED_TRACE(parser.name);
            pkg::PkgPackagePtr package =
                factory()->openPackage(path, std::ios_base::in, nullptr, nullptr, parser.parser);
            EXPECT_EQ(c.value, package->getFile("a.txt", true)->getProperty(pkg::kPropDateTime));
            // Another property changes, so the document is written anew, this value with it.
            const std::string copy = fBox.path(std::string(parser.name) + ".zip");
            package->beginUpdate(copy, kNewFile);
            package->getFile("a.txt", true)->setProperty(pkg::kPropMacType, "TEXT");
            package->endUpdate();
            package->close();
            // The copy is read with TinyXML whichever parser read the source, so the written text
            // is judged the same way in both runs.
            pkg::PkgPackagePtr written =
                factory()->openPackage(copy, std::ios_base::in, nullptr, nullptr, &fParser);
            EXPECT_EQ(c.value, written->getFile("a.txt", true)->getProperty(pkg::kPropDateTime));
            EXPECT_EQ("TEXT", written->getFile("a.txt", true)->getProperty(pkg::kPropMacType));
        }
    }
}

TEST_F(PropDocTest, ExpatRefusesADocumentThatDeclaresEntities) {
    // The declaration and the DOCTYPE have to come before the root element, so kDocHead is used
    // only from its root tag on. The entity t stands for TEXT.
    const std::string path =
        withDocument("<?xml version=\"1.0\"?>\n<!DOCTYPE pkgProperties [<!ENTITY t \"TEXT\">]>\n" +
                     kDocHead.substr(kDocHead.find("<pkgProperties")) +
                     "<entry path=\"a.txt\"><prop key=\"mac_type\">&t;</prop>"
                     "<prop key=\"mac_creator\">ABCD</prop></entry>\n" +
                     kDocTail);
    pkgtool::ExpatXMLParser expat;
    pkg::PkgPackagePtr package =
        factory()->openPackage(path, std::ios_base::in, nullptr, nullptr, &expat);
    pkg::SPRefType<pkg::PkgFile> a = package->getFile("a.txt", true);
    EXPECT_EQ("", a->getProperty(pkg::kPropMacType));
    // This value uses no entity, yet it is empty too: the declaration makes expat refuse the whole
    // document, not just the property that refers to it.
    EXPECT_EQ("", a->getProperty(pkg::kPropMacCreator));
}

// A document that is not well-formed UTF-8: its broken paths and values never reach the client,
// so a commit writes a document that reads back with every property the client set.
const std::string kOther =
    "<entry path=\"dir/b &amp; c.txt\"><prop key=\"mac_creator\">ABCD</prop></entry>\n";

TEST_F(PropDocTest, BrokenPathsAndValuesAreSkippedAndACommitKeepsEveryOtherProperty) {
    // Unlike a malformed document, broken UTF-8 costs only the value or the entry it occurs in.
    // The entry for the file in dir comes last in each row, so it also shows that reading goes on
    // after the broken part. The path "a.txt\xFF" must be dropped and not cut down to a.txt, or
    // its X could compete with GOOD.
    const struct {
        const char* what;
        std::string entries;
        // The same value is expected again after the commit, so a skipped value must not reappear
        // in the written document.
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
        pkg::PkgPackagePtr package =
            open(withDocument(kDocHead + c.entries + kDocTail), std::ios_base::in);
        EXPECT_EQ(c.macType, package->getFile("a.txt", true)->getProperty(pkg::kPropMacType));
        EXPECT_EQ("ABCD",
                  package->getFile("dir/b & c.txt", true)->getProperty(pkg::kPropMacCreator));

        package->beginUpdate(fBox.path("saved.zip"), std::ios_base::out | std::ios_base::trunc);
        package->getFile("a.txt", true)->setProperty(pkg::kPropDateTime, "2012-01-01");
        package->endUpdate();
        package->close();

        pkg::PkgPackagePtr saved = open(fBox.path("saved.zip"), std::ios_base::in);
        // The document was written anew because the date was set. It is well-formed although the
        // source was not, since the skipped bytes were not carried over.
        EXPECT_TRUE(orvex::sys::isWellFormedUtf8(content(saved, "META-INF/pkgproperties.xml")));
        pkg::SPRefType<pkg::PkgFile> a = saved->getFile("a.txt", true);
        EXPECT_EQ("2012-01-01", a->getProperty(pkg::kPropDateTime));
        EXPECT_EQ(c.macType, a->getProperty(pkg::kPropMacType));
        EXPECT_EQ("ABCD", saved->getFile("dir/b & c.txt", true)->getProperty(pkg::kPropMacCreator));
        // The next case writes saved.zip again, so this package lets go of it first.
        saved->close();
    }
}

TEST_F(PropDocTest, AValueTheClientSetOutsideUtf8CostsNoOtherProperty) {
    // The writer keeps what the client set, byte for byte; read back, that one value is
    // skipped and the rest of the document still holds.
    pkg::PkgPackagePtr package =
        open(withDocument(kDocHead + kOther + kDocTail), std::ios_base::in);
    package->beginUpdate(fBox.path("saved.zip"), std::ios_base::out | std::ios_base::trunc);
    pkg::SPRefType<pkg::PkgFile> a = package->getFile("a.txt", true);
    // \xE9 starts a three-byte UTF-8 sequence, but an X follows in place of a continuation byte,
    // so the value is not well-formed. Setting it is still accepted.
    a->setProperty(pkg::kPropMacType, "T\xE9XT");
    a->setProperty(pkg::kPropMacCreator, "WXYZ");
    package->endUpdate();
    package->close();

    pkg::PkgPackagePtr saved = open(fBox.path("saved.zip"), std::ios_base::in);
    // The broken value reads as not set, while the Mac creator of the same entry, set right after
    // it, survives. The loss is limited to one prop, not to the entry or the document.
    EXPECT_EQ("", saved->getFile("a.txt", true)->getProperty(pkg::kPropMacType));
    EXPECT_EQ("WXYZ", saved->getFile("a.txt", true)->getProperty(pkg::kPropMacCreator));
    EXPECT_EQ("ABCD", saved->getFile("dir/b & c.txt", true)->getProperty(pkg::kPropMacCreator));
}

} // namespace
