// The stand-in host's own behaviour that plug-ins rely on: suite versions, real Unicode strings,
// string lists, the format registry with a pluggable importer, and embedding placed art.

#include "ShellHarness.h"
#include "TestFiles.h"

#include "draftel/Importer.h"

#include <cstdio>
#include <fstream>
#include <unistd.h>

using namespace shelltest;

namespace {

// NotesImporter is a host importer used only here: every line of a ".notes" file becomes a
// placed object linked to the file named on that line.
class NotesImporter : public draftel::Importer {
public:
    std::string name() const override { return "shelltest.notes"; }
    std::string extension() const override { return "notes"; }
    // These flags decide which searches find the importer: read with import-art matches, while a
    // search for styles returns nothing.
    int32_t options() const override { return kFileFormatRead | kFileFormatImportArt; }
    ASErr read(draftel::Host&, draftel::Document& document, const std::string& path,
               int32_t) override {
        std::ifstream file(path);
        if (!file)
            return dtFourCC("OPEN");
        std::string line;
        // Two lines ending in a newline give two objects, since nothing follows the last newline.
        // The named file is not looked at here, so a line naming a missing file still becomes a
        // placed object.
        while (std::getline(file, line)) {
            draftel::ArtObject art;
            art.type = kPlacedArt;
            art.kind = "image";
            art.linkedFile = line;
            document.add(art);
        }
        return kNoErr;
    }
};

// The cast is unchecked, so Suite must be the struct that the name and version stand for. A failed
// acquire is recorded by EXPECT_EQ but does not stop the test, and the caller gets whatever
// pointer the host left, null if it wrote none.
template <typename Suite>
const Suite* Acquire(draftel::Host& host, const char* name, int32_t version) {
    const void* suite = nullptr;
    EXPECT_EQ(host.suites().acquire(name, version, &suite), kNoErr) << name;
    return static_cast<const Suite*>(suite);
}

// Sandbox is the shared sandbox for one test, in /tmp, with a helper that writes files in it.
struct Sandbox : testfiles::Sandbox {
    // The base class is built before the member path, so dir() is ready when path copies it. The
    // "/tmp" parent matters: a test below cuts those leading characters off a sandbox path.
    Sandbox() : testfiles::Sandbox("shell-host", "/tmp"), path(dir().string()) {}
    std::string write(const std::string& name, const std::string& text) {
        std::string file = path + "/" + name;
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file, so the caller can read it as soon as write returns.
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }
    const std::string path;
};

} // namespace

// The tests add no importer to their hosts themselves; this registration is what lets a new Host
// find "shelltest.notes".
DRAFTEL_REGISTER_IMPORTER(NotesImporter)

TEST(Host, SuitesAreOfferedOnlyInTheirVersions) {
    draftel::Host host;
    struct Case {
        const char* name;
        int32_t version;
        ASErr result;
    };
    // A version must match exactly, so the neighbours on both sides of the art suite's version are
    // refused. The basic suite is offered in two versions, 10 and 11, and 12 is already too new.
    const Case cases[] = {
        {kDTArtSuite, kDTArtSuiteVersion, kNoErr},
        {kDTArtSuite, kDTArtSuiteVersion - 1, kSuiteNotFoundErr},
        {kDTArtSuite, kDTArtSuiteVersion + 1, kSuiteNotFoundErr},
        {kQLXBasicSuite, 10, kNoErr},
        {kQLXBasicSuite, 11, kNoErr},
        {kQLXBasicSuite, 12, kSuiteNotFoundErr},
        {"DT art suite", kDTArtSuiteVersion, kSuiteNotFoundErr},
        {"No Such Suite", 1, kSuiteNotFoundErr},
    };
    for (const Case& c : cases) {
        // The pointer starts non-null so that a refused acquire has to clear it. Starting from
        // null, the check below would pass even if the host had left the pointer alone.
        const void* suite = reinterpret_cast<const void*>(1);
        EXPECT_EQ(host.suites().acquire(c.name, c.version, &suite), c.result) << c.name;
        EXPECT_EQ(suite != nullptr, c.result == kNoErr) << c.name;
        if (c.result == kNoErr) {
            EXPECT_EQ(host.suites().release(c.name, c.version), kNoErr);
        }
    }
    // Each successful acquire in the loop was paired with a release, so nothing is held by now and
    // one release more must be refused.
    EXPECT_EQ(host.suites().release(kDTArtSuite, kDTArtSuiteVersion), kSuiteNotHeldErr);
}

TEST(Host, UnicodeStringsHoldCodePoints) {
    draftel::Host host;
    auto strings =
        Acquire<DTUnicodeStringSuite>(host, kDTUnicodeStringSuite, kDTUnicodeStringSuiteVersion);
    auto blocks = Acquire<HXBlocksSuite>(host, kHXBlocksSuite, kHXBlocksSuiteVersion);
    // The characters take 1, 3, 4 and 1 bytes, nine in all. The expected length of 4 rules out
    // counting bytes, and also UTF-16 units, which would give 5 because the emoji needs two.
    const std::string text = "a\xE2\x82\xAC\xF0\x9F\x98\x80z"; // a € 😀 z
    for (DTCharacterEncoding encoding : {kDTPlatformEncoding, kDTUTF8Encoding}) {
        DTUnicodeStringRef string = nullptr;
        ASSERT_EQ(strings->Initialize(&string, text.data(), text.size(), encoding), kNoErr);
        size_t length = 0;
        EXPECT_EQ(strings->Length(&string, &length), kNoErr);
        EXPECT_EQ(length, 4u);
        // The largest size_t as count means "to the end": from position 2 the emoji and the z go,
        // leaving two characters in four bytes.
        EXPECT_EQ(strings->Erase(&string, 2, static_cast<size_t>(-1)), kNoErr);
        char* block = nullptr;
        size_t bytes = 0;
        EXPECT_EQ(strings->GetAs(&string, encoding, &block, &bytes), kNoErr);
        EXPECT_EQ(std::string(block, bytes), "a\xE2\x82\xAC");
        // GetAs hands over a block that the caller must dispose of; the live block count at the
        // end of the test would show one left behind.
        EXPECT_EQ(blocks->DisposeBlock(block), kNoErr);
        // Two characters are left, so position 3 lies beyond even the end position 2.
        EXPECT_EQ(strings->Erase(&string, 3, 1), kBadParameterErr) << "past the end";
        EXPECT_EQ(strings->Destroy(&string), kNoErr);
        EXPECT_EQ(string, nullptr);
    }
    DTUnicodeStringRef string = nullptr;
    const struct {
        std::string bytes;
        DTCharacterEncoding encoding;
    } refused[] = {
        {"\xFF", 0}, {"\xC0\xAF", 0}, {"\xED\xA0\x80", 1}, {"\xE2\x82", 1}, {"ok", 7},
    };
    // In order: a byte that UTF-8 does not use, an overlong slash, the surrogate U+D800, a euro
    // sign without its last byte, and good text with the unknown encoding 7. All five give the
    // same error.
    for (const auto& r : refused)
        EXPECT_EQ(strings->Initialize(&string, r.bytes.data(), r.bytes.size(), r.encoding),
                  kBadEncodingErr);
    // A refused Initialize leaves the reference null, so there is nothing to destroy and the live
    // counts still come to zero.
    EXPECT_EQ(string, nullptr);
    EXPECT_EQ(host.liveStrings(), 0u);
    EXPECT_EQ(host.liveBlocks(), 0u);
}

TEST(Host, StringListsSkipCommentsAndCutBetweenCharacters) {
    // The comment and the blank line yield no entry. A backslash before # keeps the line as text,
    // \n becomes a line break, a doubled backslash becomes one, and the carriage return before the
    // newline is dropped. That leaves four entries, numbered from 1, so 0 and 5 are both out of
    // range.
    draftel::StringList list = draftel::StringList::Parse(
        "# comment\nfirst\n\n\\#not a comment\nline\\nbreak \\\\ done\r\nh\xC3\xA9\xC3\xA9\n");
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(*list.entry(1), "first");
    EXPECT_EQ(*list.entry(2), "#not a comment");
    EXPECT_EQ(*list.entry(3), "line\nbreak \\ done");
    EXPECT_EQ(list.entry(0), nullptr);
    EXPECT_EQ(list.entry(5), nullptr);

    draftel::Host host;
    draftel::LoadedPlugin& probe = host.load(kProbeBundle);
    auto dialogs = Acquire<QLXBasicSuite>(host, kQLXBasicSuite, kQLXBasicSuiteVersion);
    char buffer[8];
    // The size counts the closing null: 6 leaves room for the five letters of "Shell" and the
    // terminator.
    EXPECT_EQ(dialogs->GetIndString(probe.ref(), 16600, 1, buffer, 6), kNoErr);
    EXPECT_STREQ(buffer, "Shell");
    // The buffer still holds "Shell" from the call before, so the empty string checked next proves
    // that a failed lookup clears it.
    EXPECT_EQ(dialogs->GetIndString(probe.ref(), 16600, 3, buffer, 8), kResourceNotFoundErr);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(dialogs->GetIndString(probe.ref(), 17000, 1, buffer, 8), kResourceNotFoundErr);
}

TEST(Host, PlugInsReachAnImporterThroughTheFormatAndInterfaceSuites) {
    Sandbox box;
    const std::string image = box.write("picture.png", "PNGDATA");
    // The upper-case extension must still match the importer's "notes". The second line names a
    // file that does not exist, yet it counts among the two objects expected after the import.
    const std::string notes = box.write("sketch.NOTES", image + "\n" + box.path + "/gone.png\n");

    draftel::Host host;
    auto paths = Acquire<DTFilePathSuite>(host, kDTFilePathSuite, kDTFilePathSuiteVersion);
    auto formats = Acquire<DTFileFormatSuite>(host, kDTFileFormatSuite, kDTFileFormatSuiteVersion);
    auto messages = Acquire<HXInterfaceSuite>(host, kHXInterfaceSuite, kHXInterfaceSuiteVersion);
    DTFilePathRef path = host.newPath(notes);

    DTFileFormatHandle found[2] = {};
    // The count starts at -1, so the 0 expected after the first search must have been written by
    // the call. Finding no format is a success with count 0, not an error.
    int32_t count = -1;
    EXPECT_EQ(formats->FindMatchingFileFormats(kFileFormatImportStyles, &path, 2, found, &count),
              kNoErr);
    EXPECT_EQ(count, 0) << "no importer serves colour themes for .notes";
    ASSERT_EQ(formats->FindMatchingFileFormats(kFileFormatRead | kFileFormatImportArt, &path, 1,
                                               found, &count),
              kNoErr);
    ASSERT_EQ(count, 1);
    HXPlugin* importer = nullptr;
    ASSERT_EQ(formats->GetFileFormatPlugin(found[0], &importer), kNoErr);

    // The message below is given no document, so the imported art has to land in this one, which
    // must exist before the message is sent.
    draftel::Document& document = host.newDocument("Untitled-1");
    DTFileFormatMessage message = {};
    // SetupMessage fills in the common part, d; the format, option and path are left to the sender
    // and are set after it.
    ASSERT_EQ(messages->SetupMessage(importer, &message), kNoErr);
    EXPECT_EQ(message.d.self, importer);
    EXPECT_EQ(message.d.basic, host.basicSuite());
    message.fileFormat = found[0];
    message.option = kFileFormatRead | kFileFormatImportArt;
    // The message gets a path of its own, which is why both it and the original are destroyed
    // before the live path count is checked.
    ASSERT_EQ(paths->Copy(&path, &message.filePath), kNoErr);
    ASErr result = -1;
    // There are two outcomes to check: the return value says whether the message was delivered,
    // and result holds the importer's own answer. The failing importer below returns kNoErr here
    // and puts its code in result.
    EXPECT_EQ(
        messages->SendMessage(importer, kDTFileFormatCaller, kDTGoSelector, &message, &result),
        kNoErr);
    EXPECT_EQ(result, kNoErr);
    EXPECT_EQ(messages->EmptyMessage(importer, &message), kNoErr);
    ASSERT_EQ(document.art().size(), 2u);

    // Knobs: an importer that fails, and one that is gone.
    host.formats().failImporter("shelltest.notes", dtFourCC("FAIL"));
    EXPECT_EQ(
        messages->SendMessage(importer, kDTFileFormatCaller, kDTGoSelector, &message, &result),
        kNoErr);
    EXPECT_EQ(result, dtFourCC("FAIL"));
    EXPECT_TRUE(host.formats().removeImporter("shelltest.notes"));
    EXPECT_EQ(formats->FindMatchingFileFormats(kFileFormatRead, &path, 1, found, &count), kNoErr);
    EXPECT_EQ(count, 0);

    EXPECT_EQ(paths->Destroy(&message.filePath), kNoErr);
    host.destroyPath(path);
    EXPECT_EQ(host.livePaths(), 0u);
}

TEST(Host, EmbeddingReadsTheLinkedFileIntoTheDocument) {
    Sandbox box;
    const std::string image = box.write("picture.png", "PNGDATA");
    draftel::Host host;
    auto sets = Acquire<DTArtSetSuite>(host, kDTArtSetSuite, kDTArtSetSuiteVersion);
    auto placed = Acquire<DTPlacedSuite>(host, kDTPlacedSuite, kDTPlacedSuiteVersion);
    auto art = Acquire<DTArtSuite>(host, kDTArtSuite, kDTArtSuiteVersion);

    draftel::Document& document = host.newDocument("Untitled-1");
    draftel::ArtObject path;
    path.type = kPathArt;
    // The path object takes index 0 in the document, so entries 0 and 1 of the set of placed art
    // are document objects 1 and 2.
    document.add(path);
    draftel::ArtObject link;
    link.type = kPlacedArt;
    link.linkedFile = image;
    document.add(link);
    link.linkedFile = box.path + "/gone.png";
    document.add(link);

    DTArtSetHandle set = nullptr;
    ASSERT_EQ(sets->NewArtSet(&set), kNoErr);
    DTArtSpec spec = {kPlacedArt, 0, 0, 0};
    ASSERT_EQ(sets->MatchingArtSet(&spec, 1, set), kNoErr);
    size_t count = 0;
    ASSERT_EQ(sets->CountArtSet(set, &count), kNoErr);
    ASSERT_EQ(count, 2u);

    DTArtHandle first = nullptr;
    DTArtHandle second = nullptr;
    ASSERT_EQ(sets->IndexArtSet(set, 0, &first), kNoErr);
    ASSERT_EQ(sets->IndexArtSet(set, 1, &second), kNoErr);
    DTArtHandle embedded = nullptr;
    // Embedding replaces the placed object, so its old handle is spent: the second try with it
    // below gives kBadParameterErr, not another copy.
    ASSERT_EQ(placed->EmbedPlaced(first, &embedded, 0), kNoErr);
    EXPECT_EQ(placed->EmbedPlaced(second, &embedded, 0), kEmbedFailedErr) << "missing link";
    ASSERT_EQ(placed->EmbedPlaced(first, &embedded, 0), kBadParameterErr) << "replaced";

    // The raster object takes over the position of the placed one, so it is found at index 1, and
    // it arrives selected.
    const draftel::ArtObject& made = *document.art()[1];
    EXPECT_EQ(made.type, kRasterArt);
    EXPECT_EQ(made.embeddedData, "PNGDATA");
    EXPECT_EQ(made.embeddedFrom, image);
    EXPECT_TRUE(made.userAttributes & kArtSelected);
    // An art handle is the address of the ArtObject, which lets the test make one without going
    // through a set.
    DTArtHandle madeHandle = reinterpret_cast<DTArtHandle>(document.art()[1].get());
    EXPECT_EQ(art->SetArtUserAttr(madeHandle, kArtSelected, 0), kNoErr);
    EXPECT_FALSE(made.userAttributes & kArtSelected);

    DTArtHandle stale = nullptr;
    // The set keeps the slot of a replaced object and returns success with a null handle, so a
    // caller has to check the handle as well as the error.
    EXPECT_EQ(sets->IndexArtSet(set, 0, &stale), kNoErr);
    EXPECT_EQ(stale, nullptr) << "an object replaced by embedding reads as empty";

    // This object would fail anyway with kEmbedFailedErr because its file is missing; getting EMBX
    // shows that the forced code takes precedence.
    host.failEmbedding(dtFourCC("EMBX"));
    EXPECT_EQ(placed->EmbedPlaced(second, &embedded, 0), dtFourCC("EMBX"));
    EXPECT_EQ(sets->DisposeArtSet(&set), kNoErr);
    EXPECT_EQ(set, nullptr);
    EXPECT_EQ(host.liveArtSets(), 0u);
}

// Embedding must leave nothing that depends on the folder the placed objects came from: what is
// inside it is embedded or the embedding fails; only a link leading out of it stays a link, and
// then to where it leads.
TEST(Host, EmbeddingLeavesNoLinkIntoTheFolder) {
    Sandbox box;
    Sandbox outside;
    const std::string target = outside.write("elsewhere.png", "OUTSIDE");
    const std::string escape = box.path + "/escape.png";
    ASSERT_EQ(symlink(target.c_str(), escape.c_str()), 0);
    const std::string fifo = box.path + "/fifo.png";
    // Opening a FIFO for reading blocks until a writer appears, so a host that simply opened every
    // link would hang on this case.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = box.path + "/folder.png";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // Eleven bytes are one more than the limit of 10 set for each host below.
    box.write("big.png", std::string(11, 'b'));

    const struct {
        const char* what;
        std::string link;
        ASErr result;
        std::string linkedAfter; // empty: not linked (embedded, or the object is unchanged)
    } cases[] = {
        {"a folder inside", folder, kEmbedFailedErr, ""},
        {"a FIFO inside", fifo, kEmbedFailedErr, ""},
        {"nothing there", box.path + "/gone.png", kEmbedFailedErr, ""},
        {"more than the limit", box.path + "/big.png", kEmbedFailedErr, ""},
        {"a link inside leading out", escape, kNoErr, target},
        {"a climb out through the folder",
         box.path + "/../" + outside.path.substr(5) + "/elsewhere.png", kNoErr, target},
    };
    // For sandboxes /tmp/A and /tmp/B, substr(5) cuts "/tmp/" and the last case becomes
    // /tmp/A/../B/elsewhere.png. It begins with the folder's path yet leads out of it, so
    // comparing prefixes alone would misjudge it.
    for (const auto& c : cases) {
        draftel::Host host;
        host.limitEmbedding(10);
        auto placed = Acquire<DTPlacedSuite>(host, kDTPlacedSuite, kDTPlacedSuiteVersion);
        draftel::Document& document = host.newDocument("Untitled-1");
        draftel::ArtObject link;
        link.type = kPlacedArt;
        link.linkedFile = c.link;
        link.linkFolder = box.path + "/";
        draftel::ArtObject& stored = document.add(link);
        DTArtHandle embedded = nullptr;
        EXPECT_EQ(placed->EmbedPlaced(reinterpret_cast<DTArtHandle>(&stored), &embedded, 0),
                  c.result)
            << c.what;
        // The handle stays null in the two successful cases too: kNoErr can mean that the object
        // was kept as a link, so success alone does not prove embedding.
        EXPECT_EQ(embedded, nullptr) << c.what;
        ASSERT_EQ(document.art().size(), 1u);
        EXPECT_EQ(document.art()[0]->type, kPlacedArt) << c.what;
        // A failure leaves the link as it was, while a link leading out is rewritten to its final
        // target, so it no longer passes through the folder.
        EXPECT_EQ(document.art()[0]->linkedFile, c.linkedAfter.empty() ? c.link : c.linkedAfter)
            << c.what;
    }
}

// The limit counts every copy the document carries, as a host copying each placement would,
// while the spool holds each file once: a file placed again (under another name too) is not
// read again, the placements that fill the limit exactly are embedded, and the next byte fails.
TEST(Host, EmbeddingCountsEveryCopyAndReadsEachFileOnce) {
    Sandbox box;
    const std::string six = box.write("six.png", "SIXSIX");
    const std::string four = box.write("four.png", "FOUR");
    const std::string one = box.write("one.png", "1");
    draftel::Host host;
    host.limitEmbedding(16);
    auto sets = Acquire<DTArtSetSuite>(host, kDTArtSetSuite, kDTArtSetSuiteVersion);
    auto placed = Acquire<DTPlacedSuite>(host, kDTPlacedSuite, kDTPlacedSuiteVersion);
    draftel::Document& document = host.newDocument("Untitled-1");
    // The third entry reaches six.png by another spelling, so a spool that compared path text
    // alone would store the file twice.
    for (const std::string& file : {six, four, box.path + "/./six.png", six, one}) {
        draftel::ArtObject link;
        link.type = kPlacedArt;
        link.linkedFile = file;
        document.add(link);
    }
    DTArtSetHandle set = nullptr;
    ASSERT_EQ(sets->NewArtSet(&set), kNoErr);
    DTArtSpec spec = {kPlacedArt, 0, 0, 0};
    ASSERT_EQ(sets->MatchingArtSet(&spec, 1, set), kNoErr);
    std::vector<ASErr> results;
    for (size_t i = 0; i < 5; ++i) {
        DTArtHandle art = nullptr;
        DTArtHandle embedded = nullptr;
        // Objects replaced in earlier rounds keep their slots in the set, so index i still means
        // the i-th object added.
        ASSERT_EQ(sets->IndexArtSet(set, i, &art), kNoErr);
        results.push_back(placed->EmbedPlaced(art, &embedded, 0));
    }
    // The running total goes 6, 10, 16 and meets the limit exactly. The fourth would make 22 and
    // is refused without being counted; the fifth would make 17 and fails by a single byte.
    EXPECT_EQ(results,
              (std::vector<ASErr>{kNoErr, kNoErr, kNoErr, kEmbedFailedErr, kEmbedFailedErr}));
    // The document counts 6 + 4 + 6 bytes for its three copies, the spool only 6 + 4 for the two
    // files.
    EXPECT_EQ(document.embeddedBytes(), 16u);
    EXPECT_EQ(document.spooledBytes(), 10u);
    const char* contents[] = {"SIXSIX", "FOUR", "SIXSIX"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(document.art()[i]->type, kRasterArt) << i;
        EXPECT_EQ(document.art()[i]->embeddedData, contents[i]) << i;
    }
    EXPECT_EQ(document.art()[3]->type, kPlacedArt);
    EXPECT_EQ(sets->DisposeArtSet(&set), kNoErr);
}
