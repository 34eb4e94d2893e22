// The plug-in bundle as the host runs it: start-up, check and open of Vumo documents through the
// stand-in host and its own importers.
#include "ContainerFileParser.h"
#include "TempFolderUtility.h"
#include "TmpFolderWatch.h"
#include "VumoTestSupport.h"

#include "draftel/Host.h"

#include <boost/filesystem.hpp>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

namespace fs = boost::filesystem;
using vumotest::Example;
using vumotest::Fixture;
using vumotest::ReadFile;

namespace {

// Besides a refused version, this code also answers an open whose extraction fails, so the tests
// look at the alerts and the document as well.
const ASErr kCant = dtFourCC("CANT");
const ASErr kNotPackage = dtFourCC("FMT?");
const ASErr kNoImporter = dtFourCC("FMTi");
// Ends in a slash, because the entry names are appended to it directly.
const std::string kSketchSource = std::string(ORVEX_SOURCE_DIR) + "/examples/sketch/";
const char kArtworkImporter[] = "Vumos Artwork";
const char kColourImporter[] = "Vumos Colour Theme";

// Descriptor returns a whole fixture item, entry name and content joined by an equals sign, so it
// can go straight into a list for Package. The version is pasted in unescaped.
std::string Descriptor(const std::string& version) {
    return "META-INF/container.xml=<?xml version=\"1.0\"?><container "
           "vumos:packageVersion=\"" +
           version + "\"/>";
}

// SketchItems are the entries of the example sketch: artwork with two placed images, and a
// colour theme of four swatches.
std::vector<std::string> SketchItems() {
    // After "=@" comes the path of a file whose bytes become the entry; without the @ the text
    // after the equals sign is the content itself.
    return {"mimetype=stored:application/vnd.orvex.vumo+zip",
            Descriptor("1"),
            "artwork.kvx=@" + kSketchSource + "artwork.kvx",
            "colortheme.ctm=@" + kSketchSource + "colortheme.ctm",
            "images/sun.png=@" + kSketchSource + "images/sun.png",
            "images/leaf.png=@" + kSketchSource + "images/leaf.png"};
}

// Session is the stand-in host with the real plug-in bundle loaded and started.
class Session {
public:
    // fPlugin is a reference to what fHost.load returns, so fHost has to be constructed first;
    // members are initialised in the order of their declaration, not in the order written here.
    Session()
        : fPlugin(fHost.load(std::string(ORVEX_BUILD_DIR) + "/plugins/OrvexVumosLoader.aip")) {
        fStarted = fHost.startup(fPlugin);
        // The format is found by its owner, so formats that belong to others are passed over. If
        // start-up registers none, fFormat stays null, which Restart checks before a test uses it.
        for (draftel::FileFormat* format : fHost.formats().formats())
            if (format->owner == &fPlugin)
                fFormat = format;
    }

    ASErr Started() const { return fStarted; }
    draftel::Host& Host() { return fHost; }
    draftel::LoadedPlugin& Plugin() { return fPlugin; }
    draftel::FileFormat* Format() { return fFormat; }

    // Check needs a registered format, since it takes the handle from fFormat. Unlike Open it
    // makes no document.
    ASErr Check(const std::string& path) {
        return fHost.sendFileFormat(fPlugin, kDTCheckSelector, fFormat->handle(), path,
                                    kFileFormatRead);
    }

    // Open opens the file into a new current document, as the host does after a check.
    ASErr Open(const std::string& path) {
        // A new document for each open means that the art and swatches counted afterwards come
        // from this file and not from an earlier one.
        fHost.newDocument("opened");
        return fHost.sendFileFormat(fPlugin, kDTGoSelector, fFormat->handle(), path,
                                    kFileFormatRead);
    }

    // The result is a reference to the host's current document, so the tests ask for it after
    // Open, which makes one, and not after a mere Check. It must not be used past the next
    // Restart, which destroys the host.
    const draftel::Document& Document() { return *fHost.currentDocument(); }

private:
    // Keep fHost ahead of fPlugin: the reference is initialised from it, and the host is destroyed
    // after the members that point into it.
    draftel::Host fHost;
    draftel::LoadedPlugin& fPlugin;
    draftel::FileFormat* fFormat = nullptr;
    ASErr fStarted = kNoErr;
};

// Each test gets its own fixture object, and with it a fresh folder snapshot, scratch folder and
// started host. Tests that run a table of cases call Restart for each case, which renews the host
// but keeps the snapshot and the scratch folder, so a folder leaked by one case is still reported
// in the following ones.
class VumoPluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp, here or inside Restart, makes GoogleTest skip the test body,
        // so the body can rely on the folder and the format.
        ASSERT_TRUE(fScratch.Made());
        Restart();
    }

    // Restart replaces the host by a fresh one with the plug-in started.
    void Restart() {
        // The old host is destroyed before the new one is built. With the second reset alone, the
        // new Session would be constructed first and two hosts would be alive at the same time.
        fSession.reset();
        fSession.reset(new Session);
        ASSERT_EQ(fSession->Started(), kNoErr);
        ASSERT_NE(fSession->Format(), nullptr);
    }

    ASErr Check(const std::string& path) { return fSession->Check(path); }
    ASErr Open(const std::string& path) { return fSession->Open(path); }
    const draftel::Document& Document() { return fSession->Document(); }
    draftel::Host& Host() { return fSession->Host(); }

    std::string Package(const std::string& name, const std::vector<std::string>& items) {
        return Fixture(fScratch.Path() / name, items);
    }

    // The watch comes first: it holds the lock on plug-in folders while the host runs.
    vumotest::TmpFolderWatch fWatch;
    TempFolder fScratch{"OrvexVumosTest"};
    std::unique_ptr<Session> fSession;
};

TEST_F(VumoPluginTest, StartupRegistersTheVumoFormat) {
    const draftel::FileFormat& format = *fSession->Format();
    EXPECT_EQ(format.title, "Orvex Vumo File");
    EXPECT_EQ(format.extension, "vumo");
    // Equality and not a bit test: the format must offer reading and nothing else.
    EXPECT_EQ(format.options, kFileFormatRead);
    EXPECT_EQ(fSession->Plugin().accessReferences, 1);
}

TEST_F(VumoPluginTest, CheckAcceptsWhatItReadsAndLeavesNoFolder) {
    struct Case {
        const char* what;
        std::string path;
        ASErr answer;
    };
    vumotest::WriteFile(fScratch.Path() / "notes.txt", "not a package\n");
    vumotest::WriteFile(fScratch.Path() / "empty.vumo", "");
    // Three outcomes are told apart: versions 0 and 1 are accepted, as is a package whose
    // descriptor is missing or malformed; version 2 is refused with CANT; and a file that is no
    // whole zip package, or does not exist, answers FMT?.
    const std::vector<Case> cases = {
        {"the example sketch", Example("sketch"), kNoErr},
        {"the version-2 example", Example("version2"), kCant},
        {"version 2", Package("v2.vumo", {Descriptor("2")}), kCant},
        {"version 1", Package("v1.vumo", {Descriptor("1")}), kNoErr},
        {"version 0", Package("v0.vumo", {Descriptor("0")}), kNoErr},
        {"descriptor missing", Package("none.vumo", {"colortheme.ctm=<colortheme/>"}), kNoErr},
        {"descriptor unreadable", Package("bad.vumo", {"META-INF/container.xml=<container"}),
         kNoErr},
        {"a text file", (fScratch.Path() / "notes.txt").string(), kNotPackage},
        {"an empty file", (fScratch.Path() / "empty.vumo").string(), kNotPackage},
        {"a missing file", (fScratch.Path() / "missing.vumo").string(), kNotPackage},
        {"a split archive", Package("split.vumo", {"--split", Descriptor("1")}), kNotPackage},
    };
    for (const Case& c : cases) {
        Restart(); // a fresh plug-in shows every alert (no repeat suppression between cases)
        EXPECT_EQ(Check(c.path), c.answer) << c.what;
        // Only CANT speaks to the user. FMT? stays silent, so the text file, for example, must
        // leave 0 alerts and the version-2 package exactly 1.
        EXPECT_EQ(Host().alerts().size(), c.answer == kCant ? 1u : 0u) << c.what;
        EXPECT_TRUE(fWatch.NewFolders().empty()) << c.what;
    }
}

// A descriptor that is there but cannot be read safely tells nothing of the version, so the
// check answers 'CANT' (the user is told, as the open would tell), never 0 for a document that
// the open then refuses or that may be of a version this loader does not read. Whatever the
// check accepts, the open opens; a missing or malformed descriptor is still accepted.
TEST_F(VumoPluginTest, CheckPromisesNothingItCannotReadSafely) {
    // A theme without swatches gives the open something to import, while the swatch count expected
    // further down stays 0.
    const std::string theme = "colortheme.ctm=<colortheme/>";
    const fs::path huge = fScratch.Path() / "huge.xml";
    // The padding alone fills kMaxFileSize; the opening tag of 36 bytes and the closing one of 12
    // put the file 48 bytes over the limit.
    vumotest::WriteFile(huge, "<container vumos:packageVersion=\"2\">" +
                                  std::string(ContainerFileParser::kMaxFileSize, ' ') +
                                  "</container>");
    // The nesting is well-formed, 1000 elements inside the container, so it is the depth that gets
    // it refused and not a syntax error, which would be accepted.
    std::string deep;
    for (int level = 0; level < 1000; ++level)
        deep += "<a>";
    for (int level = 0; level < 1000; ++level)
        deep += "</a>";
    const std::string deepItem =
        "META-INF/container.xml=<container vumos:packageVersion=\"2\">" + deep + "</container>";
    struct Case {
        const char* what;
        std::string path;
        ASErr answer;
    };
    const std::vector<Case> cases = {
        {"version 2 behind a bad CRC",
         Package("crc2.vumo", {"--bad-crc", "META-INF/container.xml", Descriptor("2"), theme}),
         kCant},
        {"version 1 behind a bad CRC",
         Package("crc1.vumo", {"--bad-crc", "META-INF/container.xml", Descriptor("1"), theme}),
         kCant},
        {"version 2 over the size the parser reads",
         Package("huge.vumo", {"META-INF/container.xml=@" + huge.string(), theme}), kCant},
        {"version 2 nested deeper than the guard allows", Package("deep.vumo", {deepItem, theme}),
         kCant},
        {"version 1", Package("v1.vumo", {Descriptor("1"), theme}), kNoErr},
        {"descriptor not well-formed",
         Package("bad.vumo", {"META-INF/container.xml=<container", theme}), kNoErr},
        {"descriptor missing", Package("none.vumo", {theme}), kNoErr},
    };
    for (const Case& c : cases) {
        Restart();
        EXPECT_EQ(Check(c.path), c.answer) << c.what;
        EXPECT_EQ(Host().alerts().size(), c.answer == kCant ? 1u : 0u) << c.what;
        if (c.answer == kNoErr) {
            // The open runs in a host that has seen no check, so its result cannot lean on
            // anything the check left in the plug-in, and an alert from the check cannot suppress
            // one from the open.
            Restart();
            EXPECT_EQ(Open(c.path), kNoErr) << c.what;
            EXPECT_EQ(Document().swatches().size(), 0u) << c.what;
        }
        EXPECT_TRUE(fWatch.NewFolders().empty()) << c.what;
    }
}

TEST_F(VumoPluginTest, OpensTheSketchWithImagesEmbedded) {
    ASSERT_EQ(Open(Example("sketch")), kNoErr);
    const draftel::Document& document = Document();
    ASSERT_EQ(document.art().size(), 6u);
    std::vector<std::string> kinds;
    int embedded = 0;
    // An embedded image changes its type from placed to raster but keeps the kind "image" and its
    // place in the list, so the type is tested here and the order by kind below.
    for (const auto& object : document.art()) {
        kinds.push_back(object->kind);
        EXPECT_NE(object->type, kPlacedArt) << "still linked: " << object->attribute("id");
        if (object->type == kRasterArt) {
            ++embedded;
            // The file is derived from the id, so the artwork's ids must match the file names: the
            // object with id sun is compared byte for byte with images/sun.png.
            const std::string file = object->attribute("id") + ".png";
            EXPECT_EQ(object->embeddedData, ReadFile(kSketchSource + "images/" + file));
            EXPECT_EQ(object->userAttributes & kArtSelected, 0) << "embedded art left selected";
        }
    }
    EXPECT_EQ(kinds,
              (std::vector<std::string>{"rect", "path", "circle", "image", "image", "text"}));
    EXPECT_EQ(embedded, 2);
    ASSERT_EQ(document.swatches().size(), 4u);
    EXPECT_EQ(document.swatches()[0].name, "Sky");
    EXPECT_EQ(document.swatches()[0].color, "#a8d8f0");
    EXPECT_TRUE(Host().alerts().empty());
    EXPECT_TRUE(fWatch.NewFolders().empty());
    EXPECT_EQ(Host().liveArtSets(), 0u);
}

// The host's limit on what a document takes in (small here) ends the open as a missing image
// does: the images that fit stay embedded, the first that does not fails with the embed error
// and its alert, and the folder goes. None is left linked into the removed folder by an open
// that reports success.
TEST_F(VumoPluginTest, ImagesBeyondTheEmbeddingLimitFailTheOpen) {
    // The files are 100 bytes each, or 1000 for a single one. With a limit of 550, five files take
    // 500 and the sixth would make 600, so 5 are embedded; ten files reach 1000 exactly, which
    // still fits; one file of 1000 does not fit into 999.
    const struct {
        const char* what;
        std::uint64_t limit;
        int images;
        ASErr result;
        int embedded;
    } cases[] = {
        {"one image just over the limit", 999, 1, kEmbedFailedErr, 0},
        {"images that cross the limit", 550, 10, kEmbedFailedErr, 5},
        {"images that fill the limit exactly", 1000, 10, kNoErr, 10},
    };
    for (const auto& c : cases) {
        Restart();
        // The limit belongs to the host, so it has to be set after Restart, which would discard
        // it.
        Host().limitEmbedding(c.limit);
        std::string artwork = "<svg xmlns=\"http://www.w3.org/2000/svg\">";
        std::vector<std::string> items = {Descriptor("1")};
        // Files of equal content are still separate files, each counted.
        for (int i = 0; i < c.images; ++i) {
            const std::string name = "images/i" + std::to_string(i) + ".raw";
            artwork += "<image href=\"" + name + "\" width=\"1\" height=\"1\"/>";
            items.push_back(name + "=zeros:" + std::to_string(c.images == 1 ? 1000 : 100));
        }
        items.push_back("artwork.kvx=" + artwork + "</svg>");
        EXPECT_EQ(Open(Package("limit.vumo", items)), c.result) << c.what;
        int embedded = 0, linked = 0;
        for (const auto& object : Document().art()) {
            embedded += object->type == kRasterArt;
            linked += object->type == kPlacedArt;
        }
        EXPECT_EQ(embedded, c.embedded) << c.what;
        // A failed open does not take back the artwork it imported: in the 550 case 5 of the 10
        // images are embedded and the other 5 remain as placed objects.
        EXPECT_EQ(linked, c.images - c.embedded) << c.what;
        if (c.result == kNoErr) {
            EXPECT_TRUE(Host().alerts().empty()) << c.what;
        } else {
            // Fatal, because the next check reads the first alert and there must be one.
            ASSERT_EQ(Host().alerts().size(), 1u) << c.what;
            EXPECT_NE(Host().alerts()[0].find("could not be embedded"), std::string::npos)
                << Host().alerts()[0];
        }
        EXPECT_TRUE(fWatch.NewFolders().empty()) << c.what;
        EXPECT_EQ(Host().liveArtSets(), 0u) << c.what;
    }
}

// Thousands of placements between other objects: every one is replaced where it stood, with
// the content of the image it names, and each image is read into the document once.
TEST_F(VumoPluginTest, ThousandsOfPlacementsAreEmbeddedInPlaceAndEachImageReadOnce) {
    const int kPlacements = 3000;
    const std::string images[] = {"RED", "GREEN!", "BLUE BLUE"};
    std::string artwork = "<svg xmlns=\"http://www.w3.org/2000/svg\">";
    for (int i = 0; i < kPlacements; ++i)
        artwork += "<rect id=\"r" + std::to_string(i) + "\"/><image id=\"p" + std::to_string(i) +
                   "\" href=\"images/" + std::to_string(i % 3) +
                   ".png\" width=\"1\" height=\"1\"/>";
    // The artwork goes through a file because Fixture passes its items as command arguments. At
    // more than 70 bytes for each of 3000 pairs it exceeds 200 KB, and Linux limits a single
    // argument to 128 KiB.
    const fs::path artworkFile = fScratch.Path() / "artwork.kvx";
    vumotest::WriteFile(artworkFile, artwork + "</svg>");
    std::vector<std::string> items = {Descriptor("1"), "artwork.kvx=@" + artworkFile.string()};
    for (int i = 0; i < 3; ++i)
        items.push_back("images/" + std::to_string(i) + ".png=" + images[i]);
    ASSERT_EQ(Open(Package("placements.vumo", items)), kNoErr);

    const draftel::Document& document = Document();
    ASSERT_EQ(document.art().size(), 2u * kPlacements);
    // Rectangles and images must alternate as in the artwork. For i = 4 the rectangle r4 is object
    // 8, the image p4 is object 9, and its content is images[1], "GREEN!". The checks are fatal so
    // that one shift in the order does not report thousands of failures.
    for (int i = 0; i < kPlacements; ++i) {
        const draftel::ArtObject& rect = *document.art()[2 * i];
        const draftel::ArtObject& image = *document.art()[2 * i + 1];
        ASSERT_EQ(rect.attribute("id"), "r" + std::to_string(i));
        ASSERT_EQ(image.attribute("id"), "p" + std::to_string(i));
        ASSERT_EQ(image.type, kRasterArt) << i;
        ASSERT_EQ(image.embeddedData, images[i % 3]) << i;
        ASSERT_EQ(image.userAttributes & kArtSelected, 0) << i;
    }
    // Each image is counted once, 18 bytes in all. Reading the file again for each of its 1000
    // placements would give 18000.
    EXPECT_EQ(document.spooledBytes(), 3u + 6u + 9u);
    EXPECT_TRUE(Host().alerts().empty());
    EXPECT_TRUE(fWatch.NewFolders().empty());
}

TEST_F(VumoPluginTest, ColourThemeAloneImports) {
    ASSERT_EQ(Open(Example("colours-only")), kNoErr);
    EXPECT_TRUE(Document().art().empty());
    EXPECT_EQ(Document().swatches().size(), 3u);
    EXPECT_TRUE(fWatch.NewFolders().empty());
}

TEST_F(VumoPluginTest, PackageWithNeitherFileOpensEmpty) {
    // Neither artwork nor a colour theme is required: a package with just a descriptor opens
    // without error and leaves the document empty.
    ASSERT_EQ(Open(Package("bare.vumo", {Descriptor("1")})), kNoErr);
    EXPECT_TRUE(Document().art().empty());
    EXPECT_TRUE(Document().swatches().empty());
    EXPECT_TRUE(fWatch.NewFolders().empty());
}

TEST_F(VumoPluginTest, ArtworkWithoutPlacedObjectsEmbedsNothing) {
    // Any embedding would fail now, so a result of 0 shows that none was tried.
    Host().failEmbedding(dtFourCC("EMB!"));
    const std::string path = Package(
        "plain.vumo", {Descriptor("1"), "artwork.kvx=<svg xmlns=\"http://www.w3.org/2000/svg\">"
                                        "<rect id=\"r\" width=\"4\" height=\"4\"/></svg>"});
    ASSERT_EQ(Open(path), kNoErr);
    EXPECT_EQ(Document().art().size(), 1u);
    // One art set was made and none is alive afterwards, so the set is released on the path that
    // finds nothing to embed, too.
    EXPECT_EQ(Host().artSetsMade(), 1u);
    EXPECT_EQ(Host().liveArtSets(), 0u);
    EXPECT_TRUE(fWatch.NewFolders().empty());
}

TEST_F(VumoPluginTest, ImportFailuresRemoveTheFolder) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table must not capture anything; what
        // they need comes in through the host.
        void (*provoke)(draftel::Host&);
        ASErr result;
        size_t objects;
        size_t swatches;
    };
    // The object counts show the order of the import: artwork, embedding, colour theme. A failure
    // at the artwork leaves 0 objects; one at the embedding or the theme comes after the 6 objects
    // are in, and they stay. No case gets as far as the swatches.
    const Case cases[] = {
        {"no artwork importer",
         [](draftel::Host& h) { h.formats().removeImporter(kArtworkImporter); }, kNoImporter, 0, 0},
        {"artwork importer fails",
         [](draftel::Host& h) { h.formats().failImporter(kArtworkImporter, dtFourCC("KVX!")); },
         dtFourCC("KVX!"), 0, 0},
        {"embedding fails", [](draftel::Host& h) { h.failEmbedding(dtFourCC("EMB!")); },
         dtFourCC("EMB!"), 6, 0},
        {"no colour-theme importer",
         [](draftel::Host& h) { h.formats().removeImporter(kColourImporter); }, kNoImporter, 6, 0},
        {"colour-theme importer fails",
         [](draftel::Host& h) { h.formats().failImporter(kColourImporter, dtFourCC("CTM!")); },
         dtFourCC("CTM!"), 6, 0},
    };
    // One package serves all cases, since they alter the host and not the file.
    const std::string sketch = Package("sketch.vumo", SketchItems());
    for (const Case& c : cases) {
        Restart();
        // After Restart, because the failure is set up in the host that Restart has just made.
        c.provoke(Host());
        EXPECT_EQ(Open(sketch), c.result) << c.what;
        EXPECT_EQ(Document().art().size(), c.objects) << c.what;
        EXPECT_EQ(Document().swatches().size(), c.swatches) << c.what;
        EXPECT_EQ(Host().alerts().size(), 1u) << c.what;
        EXPECT_TRUE(fWatch.NewFolders().empty()) << c.what;
        EXPECT_EQ(Host().liveArtSets(), 0u) << c.what;
    }
}

TEST_F(VumoPluginTest, DamagedEntryImportsNothing) {
    std::vector<std::string> items = SketchItems();
    // The option and the entry it damages must stay next to each other, as Fixture takes the item
    // after --bad-crc for its argument. The entry itself is still listed further on with the rest
    // of the sketch.
    items.insert(items.begin(), {"--bad-crc", "images/leaf.png"});
    ASSERT_EQ(Open(Package("damaged.vumo", items)), kCant);
    // One damaged image is enough to keep everything out, though the artwork and the theme are
    // intact. This differs from a failed embedding, where the artwork is already in the document.
    EXPECT_TRUE(Document().art().empty());
    EXPECT_TRUE(Document().swatches().empty());
    ASSERT_EQ(Host().alerts().size(), 1u);
    EXPECT_NE(Host().alerts()[0].find("cannot be opened"), std::string::npos) << Host().alerts()[0];
    EXPECT_TRUE(fWatch.NewFolders().empty());
}

TEST_F(VumoPluginTest, ABlankImageThatExpandsOverAThousandFoldOpens) {
    // 70 MiB of zeros deflate to about 70 KB, as a blank raw raster does.
    std::vector<std::string> items = SketchItems();
    // 70 << 20 is 73400320 bytes. The sketch's artwork places two other images, so this entry is
    // unpacked but not embedded; the test shows that a high ratio alone is no ground for refusal.
    items.push_back("images/blank.raw=zeros:" + std::to_string(70 << 20));
    const std::string path = Package("blank.vumo", items);
    ASSERT_EQ(Check(path), kNoErr);
    EXPECT_EQ(Open(path), kNoErr);
    EXPECT_TRUE(Host().alerts().empty());
    EXPECT_EQ(Document().swatches().size(), 4u);
    EXPECT_TRUE(fWatch.NewFolders().empty());
}

TEST_F(VumoPluginTest, FailedWriteImportsNothing) {
    std::vector<std::string> items = SketchItems();
    items.push_back("padding.bin=zeros:300000");
    // Built before the limit is lowered, because the child process that writes the package would
    // inherit the limit.
    const std::string path = Package("big.vumo", items);

    // A file-size limit makes the extraction's write fail part way, as a full disk would.
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process when a write passes the limit. With the signal ignored,
    // the write returns an error instead, which is what the plug-in has to handle.
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    // The soft limit alone is lowered, so the old value can be restored without privileges. At
    // 100000 bytes it stops the 300000 bytes of padding part way.
    limited.rlim_cur = 100000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The result is kept and judged after the limit and the signal handler are restored, so that
    // the checks and their output run under normal conditions. The limit goes back first, while
    // the signal is still ignored.
    const ASErr result = Open(path);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(result, kCant);
    EXPECT_TRUE(Document().art().empty());
    EXPECT_TRUE(Document().swatches().empty());
    EXPECT_TRUE(fWatch.NewFolders().empty());
}

TEST_F(VumoPluginTest, EntriesNamedAboveTheFolderWriteNothingOutside) {
    const std::string tag = std::to_string(getpid());
    // Both entries would land directly in /tmp if their names were followed from a plug-in folder
    // there: in the second, "a/.." cancels out and the next ".." leaves the folder. The process id
    // keeps parallel runs apart.
    const fs::path escaped[] = {"/tmp/OrvexVumosEscape1-" + tag, "/tmp/OrvexVumosEscape2-" + tag};
    std::vector<std::string> items = {Descriptor("1"), "../OrvexVumosEscape1-" + tag + "=evil",
                                      "a/../../OrvexVumosEscape2-" + tag + "=evil",
                                      "colortheme.ctm=@" + kSketchSource + "colortheme.ctm"};
    const std::string path = Package("escape.vumo", items);
    EXPECT_EQ(Check(path), kNoErr);
    EXPECT_EQ(Open(path), kNoErr);
    for (const fs::path& file : escaped) {
        // Checked by name, because the watch would not see these files: their names have an E
        // where it expects the dot.
        EXPECT_FALSE(fs::exists(file)) << file;
        // Clears up if the check above failed, so that the file does not stay in /tmp; removing a
        // file that does not exist is no error.
        fs::remove(file);
    }
    // The entries that point outside do not stop the rest: the open succeeds and the theme's 4
    // swatches arrive.
    EXPECT_EQ(Document().swatches().size(), 4u);
    EXPECT_TRUE(fWatch.NewFolders().empty());
}

TEST_F(VumoPluginTest, HostErrorsReachTheHostAsTheirCode) {
    // A path reference the host has already destroyed makes the plug-in's path wrapper throw
    // the host's code; the handler must hand that code back, shown once, and leave no folder.
    for (const char* selector : {kDTCheckSelector, kDTGoSelector}) {
        Restart();
        Host().newDocument("opened");
        const DTFilePathRef stale = Host().newPath(Example("sketch"));
        Host().destroyPath(stale);
        DTFileFormatMessage message = {};
        message.fileFormat = fSession->Format()->handle();
        message.option = kFileFormatRead;
        message.filePath = stale;
        // The message is filled in by hand and sent directly, because Session's Check and Open
        // take a path as text and could not pass on a destroyed reference.
        EXPECT_EQ(Host().send(fSession->Plugin(), kDTFileFormatCaller, selector, &message),
                  kBadParameterErr)
            << selector;
        EXPECT_EQ(Host().alerts().size(), 1u) << selector;
        EXPECT_TRUE(fWatch.NewFolders().empty()) << selector;
    }
}

// Stands outside the fixture, whose SetUp demands a start-up that succeeds.
TEST(VumoPluginStartup, MissingSuiteLeavesNoFormat) {
    draftel::Host host;
    // The suite has to be refused before start-up, when the plug-in asks for it.
    host.suites().refuse("DT User Suite");
    draftel::LoadedPlugin& plugin =
        host.load(std::string(ORVEX_BUILD_DIR) + "/plugins/OrvexVumosLoader.aip");
    EXPECT_EQ(host.startup(plugin), kSuiteNotFoundErr);
    for (draftel::FileFormat* format : host.formats().formats())
        EXPECT_NE(format->owner, &plugin);
    // A failed start-up must undo what it had done so far: no globals remain, and every suite
    // acquired before the refused one has been given back.
    EXPECT_EQ(plugin.globals, nullptr);
    EXPECT_EQ(host.suites().totalHeld(), 0);
}

} // namespace
