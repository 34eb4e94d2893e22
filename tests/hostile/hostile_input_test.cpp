// Hostile input for the tools as a user meets it: documents whose XML nests without end or is
// huge, documents that are FIFOs or devices, artwork whose links aim at the user's private
// files, at devices or at one big image a hundred times, and artwork full of active content
// for the SVG export. Each run of vumo-host or pkgtool is bounded by a timeout, so that a run
// that blocks fails the test instead of hanging it. The documents are made here.
#include "HostileSupport.h"
#include "ToolRun.h"
#include "ZipBuilder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using hostile::nested;
using hostile::readFile;
using hostile::Scratch;
using hostile::writeFile;
using ziptest::deflated;
using ziptest::stored;
using ziptest::ZipBuilder;

// ToolRun is what one tool run did.
struct ToolRun {
    int exitCode = -1; // -1 when it did not exit (a signal, or killed at the timeout)
    std::string out;
    long maxRssKb = 0;
};

// RunTool runs build/bin/`tool` with `args`, killed after 60 seconds, its output (both
// streams) collected.
ToolRun RunTool(const Scratch& scratch, const std::string& tool,
                const std::vector<std::string>& args) {
    const std::string out = scratch.path("out.txt");
    std::vector<std::string> argv = {"/usr/bin/timeout", "-s", "KILL", "60",
                                     std::string(ORVEX_BUILD_DIR) + "/bin/" + tool};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_t child = fork();
    if (child == 0) {
        setenv("XDG_CACHE_HOME", scratch.path("cache").c_str(), 1);
        FILE* sink = std::freopen(out.c_str(), "w", stdout);
        if (!sink || dup2(fileno(stdout), 2) < 0)
            _exit(126);
        std::vector<char*> pointers;
        for (std::string& a : argv)
            pointers.push_back(a.data());
        pointers.push_back(nullptr);
        execv(pointers[0], pointers.data());
        _exit(127);
    }
    ToolRun run;
    int status = 0;
    struct rusage usage {};
    if (wait4(child, &status, 0, &usage) == child && WIFEXITED(status)) {
        run.exitCode = WEXITSTATUS(status);
        if (run.exitCode == 124 || run.exitCode == 137)
            run.exitCode = -1; // the timeout struck
    }
    run.maxRssKb = usage.ru_maxrss;
    run.out = readFile(out);
    return run;
}

const char kMimetype[] = "application/vnd.orvex.vumo+zip";

std::string Descriptor(int version) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<container "
           "xmlns:vumos=\"urn:orvex:vumos:container\" vumos:packageVersion=\"" +
           std::to_string(version) + "\"/>\n";
}

// Vumo returns a document of the given descriptor, artwork and theme (none when empty) and
// further members.
std::string Vumo(const std::string& descriptor, const std::string& artwork = "",
                 const std::string& theme = "", const std::vector<ziptest::Member>& more = {}) {
    ZipBuilder zip;
    zip.add(stored("mimetype", kMimetype));
    zip.add(deflated("META-INF/container.xml", descriptor));
    if (!artwork.empty())
        zip.add(deflated("artwork.kvx", artwork));
    if (!theme.empty())
        zip.add(deflated("colortheme.ctm", theme));
    for (const ziptest::Member& m : more)
        zip.add(m);
    return zip.finish();
}

const char kSvgOpen[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg "
                        "xmlns=\"http://www.w3.org/2000/svg\" "
                        "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"10\" height=\"10\">";

void ExpectSurvived(const ToolRun& run) {
    EXPECT_NE(run.exitCode, -1) << "killed or timed out:\n" << run.out;
    EXPECT_EQ(run.out.find("Sanitizer"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("runtime error"), std::string::npos) << run.out;
}

// The check meets every file an open dialog shows: it must answer, and quickly, whatever the
// file is; a descriptor too deep or too big to read safely is not read, and then the check
// promises nothing ('CANT').
TEST(HostileInput, TheCheckAnswersEveryFile) {
    Scratch scratch("input", {"cache"});
    const std::string padding(2u << 20, ' ');
    const struct {
        const char* what;
        std::function<std::string()> make; // empty: the test makes a special file
        const char* answer;
    } cases[] = {
        {"descriptor nested 100,000 levels deep",
         [] {
             return Vumo("<?xml version=\"1.0\"?><container>" + nested("<a>", "</a>", 100000) +
                         "</container>");
         },
         "CANT"},
        {"version 2 within the size limit",
         [] { return Vumo(Descriptor(2) + "<!--" + std::string(900000, ' ') + "-->"); }, "CANT"},
        {"version 2 beyond the size limit, unread",
         [&padding] { return Vumo(Descriptor(2) + "<!--" + padding + "-->"); }, "CANT"},
        {"a FIFO", nullptr, "FMT?"},
        {"a link to a device without end", nullptr, "FMT?"},
    };
    for (const auto& c : cases) {
        const std::string doc = scratch.path("doc.vumo");
        std::error_code ignored;
        fs::remove(doc, ignored);
        if (c.make)
            writeFile(doc, c.make());
        else if (std::string(c.what) == "a FIFO")
            ASSERT_EQ(mkfifo(doc.c_str(), 0600), 0);
        else
            fs::create_symlink("/dev/zero", doc);
        const ToolRun run = RunTool(scratch, "vumo-host", {"check", doc});
        ExpectSurvived(run);
        // The answer is the last line; a refusal's alert comes before it.
        const std::string::size_type last = run.out.rfind('\n', run.out.size() - 2);
        EXPECT_EQ(run.out.substr(last == std::string::npos ? 0 : last + 1),
                  std::string(c.answer) + "\n")
            << c.what << "\n"
            << run.out;
        EXPECT_LT(run.maxRssKb, 256L * 1024) << c.what;
    }
}

TEST(HostileInput, PkgtoolRefusesWhatIsNotAFileWithoutBlocking) {
    Scratch scratch("input", {"cache"});
    const std::string fifo = scratch.path("fifo.pkg");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& target : {fifo, std::string("/dev/zero")}) {
        const ToolRun run = RunTool(scratch, "pkgtool", {"list", target});
        ExpectSurvived(run);
        EXPECT_EQ(run.exitCode, 1) << run.out;
        EXPECT_NE(run.out.find("(code 20)"), std::string::npos) << run.out;
    }
}

// Artwork or a theme nested without end is an importer error: the open fails with an alert.
TEST(HostileInput, ImportersRefuseXmlNestedWithoutEnd) {
    Scratch scratch("input", {"cache"});
    const std::string deep = nested("<g>", "</g>", 100000);
    const struct {
        const char* what;
        std::string doc;
    } cases[] = {
        {"artwork", Vumo(Descriptor(1), kSvgOpen + deep + "</svg>")},
        {"colour theme", Vumo(Descriptor(1), "", "<colortheme>" + deep + "</colortheme>")},
    };
    for (const auto& c : cases) {
        const std::string doc = scratch.path("deep.vumo");
        writeFile(doc, c.doc);
        const ToolRun run = RunTool(scratch, "vumo-host", {"open", doc});
        ExpectSurvived(run);
        EXPECT_EQ(run.exitCode, 1) << c.what << "\n" << run.out;
        EXPECT_NE(run.out.find("alert:"), std::string::npos) << c.what << "\n" << run.out;
    }
}

// The importers have no use for a DTD: artwork or a theme with an internal subset is refused
// before anything declared in it is expanded, and the guard reads a document type declaration
// or a processing instruction to where expat ends it, so markup hidden behind one is counted.
// A document type declaration without a subset is read as before.
TEST(HostileInput, ImportersRefuseDeclaredEntitiesAndDepthHiddenBehindDeclarations) {
    Scratch scratch("input", {"cache"});
    const std::string deep = nested("<g>", "</g>", 100000);
    const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\">";
    const struct {
        const char* what;
        std::string artwork, theme;
        bool opens;
    } cases[] = {
        {"a chain of 30,000 entities", hostile::entityChain(30000), "", false},
        {"six ten-fold levels of entities", hostile::billionLaughs(6), "", false},
        {"an internal subset without entities",
         "<!DOCTYPE svg [<!ELEMENT svg ANY>]>" + svg + "<rect/></svg>", "", false},
        {"a theme that declares an entity", "",
         "<!DOCTYPE colortheme [<!ENTITY n \"Sea\">]><colortheme>"
         "<swatch name=\"&n;\" rgb=\"#000080\"/></colortheme>",
         false},
        {"depth behind an entity value that opens a comment",
         "<!DOCTYPE svg [<!ENTITY x \"a>b<!--c\">]>" + svg + deep + "<!-- --></svg>", "", false},
        {"depth behind a system literal that opens a comment",
         "<!DOCTYPE svg SYSTEM \"><!--\">" + svg + deep + "<!-- --></svg>", "", false},
        {"depth behind a processing instruction holding '>'",
         "<?pi > <!-- ?>" + svg + deep + "<!-- --></svg>", "", false},
        {"depth in names that start with ':'", svg + nested("<:g>", "</:g>", 100000) + "</svg>", "",
         false},
        {"the public SVG 1.1 document type",
         "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
         "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">" +
             svg + "<rect/></svg>",
         "", true},
    };
    for (const auto& c : cases) {
        const std::string doc = scratch.path("dtd.vumo");
        writeFile(doc, Vumo(Descriptor(1), c.artwork.empty() ? svg + "<rect/></svg>" : c.artwork,
                            c.theme.empty() ? "<colortheme/>" : c.theme));
        const ToolRun run = RunTool(scratch, "vumo-host", {"open", doc});
        ExpectSurvived(run);
        EXPECT_EQ(run.exitCode, c.opens ? 0 : 1) << c.what << "\n" << run.out.substr(0, 2000);
        EXPECT_EQ(run.out.find("alert:") == std::string::npos, c.opens) << c.what << "\n"
                                                                        << run.out.substr(0, 2000);
        EXPECT_LT(run.maxRssKb, 256L * 1024) << c.what;
    }
}

// Only images inside the unpacked document are embedded; every other link stays a link, and
// nothing it aims at is read. A kept link names where it leads, never a path through the
// unpacked folder, which is gone once the open returns.
TEST(HostileInput, LinksOutOfTheDocumentStayLinks) {
    Scratch scratch("input", {"cache"});
    const std::string secret = "-----BEGIN PRIVATE KEY----- only mine";
    const std::string key = scratch.path("id_key");
    writeFile(key, secret);
    const std::string fifo = scratch.path("fifo.png");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string climb = "../../../../../../../../.." + key;
    std::string artwork = kSvgOpen;
    const std::vector<std::string> links = {key,  "file://" + key,     climb, "/dev/zero",
                                            fifo, "images/../" + climb};
    for (std::size_t i = 0; i < links.size(); ++i)
        artwork += "<image id=\"out" + std::to_string(i) + "\" xlink:href=\"" + links[i] +
                   "\" width=\"1\" height=\"1\"/>";
    artwork += "<image id=\"in\" href=\"images/in.png\" width=\"1\" height=\"1\"/></svg>";
    const std::string doc = scratch.path("links.vumo");
    writeFile(doc, Vumo(Descriptor(1), artwork, "", {stored("images/in.png", "PNG inside")}));
    const std::string svg = scratch.path("links.svg");
    const ToolRun run = RunTool(scratch, "vumo-host", {"open", doc, "--export", svg});
    ExpectSurvived(run);
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_NE(run.out.find("1 embedded placed, 6 still linked"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("linked to " + key), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("linked to /dev/zero"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("(10 bytes)"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("linked to /tmp/OrvexVumos"), std::string::npos) << run.out;
    const std::string written = readFile(svg);
    EXPECT_EQ(written.find("BEGIN PRIVATE"), std::string::npos);
    EXPECT_EQ(written.find("LS0tLS1CRUdJTi"), std::string::npos) << "the key, in base64";
}

// An image inside the document that the host will not take in (here a folder where the image
// should be) is no success that leaves a link into the removed folder: the open fails with the
// plug-in's alert, and nothing is exported.
TEST(HostileInput, AnImageTheHostWillNotEmbedFailsTheOpen) {
    Scratch scratch("input", {"cache"});
    ziptest::Member folder = stored("images/photo.png/", "");
    folder.externalAttributes = 0x10; // MS-DOS directory
    const std::string artwork = std::string(kSvgOpen) +
                                "<image href=\"images/ok.png\" width=\"1\" height=\"1\"/>"
                                "<image href=\"images/photo.png\" width=\"1\" height=\"1\"/>"
                                "</svg>";
    const std::string doc = scratch.path("folder.vumo");
    writeFile(doc, Vumo(Descriptor(1), artwork, "", {stored("images/ok.png", "PNG"), folder}));
    const std::string svg = scratch.path("folder.svg");
    const ToolRun run = RunTool(scratch, "vumo-host", {"open", doc, "--export", svg});
    ExpectSurvived(run);
    EXPECT_EQ(run.exitCode, 1) << run.out;
    EXPECT_NE(run.out.find("alert: An image placed in this Vumo file could not be embedded."),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("still linked"), std::string::npos) << run.out;
    EXPECT_FALSE(fs::exists(svg));
}

// A small document placing one big image a hundred times (400 MiB in all, beyond the 256 MiB
// the host once stopped at) takes the image in once: every placement is embedded, and the
// host's memory stays small.
TEST(HostileInput, OneImagePlacedAHundredTimesIsTakenInOnce) {
    Scratch scratch("input", {"cache"});
    std::string artwork = kSvgOpen;
    for (int i = 0; i < 100; ++i)
        artwork += "<image href=\"images/big.raw\" width=\"1\" height=\"1\"/>";
    artwork += "</svg>";
    const std::string doc = scratch.path("budget.vumo");
    writeFile(doc, Vumo(Descriptor(1), artwork, "",
                        {deflated("images/big.raw", std::string(4u << 20, 'x'))}));
    const ToolRun run = RunTool(scratch, "vumo-host", {"open", doc});
    ExpectSurvived(run);
    EXPECT_EQ(run.exitCode, 0) << run.out.substr(0, 2000);
    EXPECT_NE(run.out.find("100 embedded placed, 0 still linked"), std::string::npos)
        << run.out.substr(0, 2000);
    EXPECT_LT(run.maxRssKb, 768L * 1024);
}

// The export keeps the drawing and leaves out what acts: scripts, foreign content, event
// handlers, script links, external references; its characters are all XML 1.0 allows and its ids
// are valid and unique, so that a strict parser (expat, here through Python) reads it.
TEST(HostileInput, TheSvgExportIsInertAndWellFormed) {
    Scratch scratch("input", {"cache"});
    const std::string artwork =
        std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg "
                    "xmlns=\"http://www.w3.org/2000/svg\" onload=\"alert(1)\" width=\"10\">"
                    "<script>alert(2)</script>"
                    "<foreignObject><div>html</div></foreignObject>"
                    "<g id=\"two words\" onclick=\"alert(3)\"><script>alert(4)</script>"
                    "<rect width=\"1\" onmouseover=\"alert(5)\"/><a href=\"javascript:x\">"
                    "<rect/></a><set attributeName=\"x\"/><text>caf\xE9 au lait</text>"
                    "</g>"
                    "<g><image href=\"javascript:alert(6)\" width=\"1\"/></g>"
                    "<rect id=\"r\" fill=\"url(http://tracker.example/x)\" stroke=\"red\"/>"
                    "<text id=\"t\">na\xEFve</text></svg>");
    const std::string theme = "<colortheme><swatch name=\"Deep Sea\" rgb=\"#000080\"/>"
                              "<swatch name=\"Deep Sea\" rgb=\"#000081\"/>"
                              "<swatch name=\"&lt;b&gt;\" rgb=\"#000082\"/></colortheme>";
    const std::string doc = scratch.path("active.vumo");
    writeFile(doc, Vumo(Descriptor(1), artwork, theme));
    const std::string svg = scratch.path("active.svg");
    const ToolRun run = RunTool(scratch, "vumo-host", {"open", doc, "--export", svg});
    ExpectSurvived(run);
    ASSERT_EQ(run.exitCode, 0) << run.out;

    const std::string script = scratch.path("judge.py");
    writeFile(script, "import re, sys, xml.etree.ElementTree as ET\n"
                      "root = ET.parse(sys.argv[1]).getroot()\n"
                      "ids = []\n"
                      "for e in root.iter():\n"
                      "    tag = e.tag.split('}')[-1]\n"
                      "    assert tag not in ('script', 'foreignObject', 'a', 'set'), tag\n"
                      "    for name, value in e.attrib.items():\n"
                      "        assert not name.lower().startswith('on'), name\n"
                      "        assert 'javascript' not in value and 'tracker' not in value, value\n"
                      "        if name == 'id':\n"
                      "            assert re.fullmatch(r'[A-Za-z_][A-Za-z0-9_.-]*', value), value\n"
                      "            ids.append(value)\n"
                      "assert len(ids) == len(set(ids)), ids\n"
                      "print(len(ids))\n");
    const std::string judged = scratch.path("judged.txt");
    EXPECT_EQ(tooltest::run(("python3 '" + script + "' '" + svg + "' > '" + judged + "' 2>&1")), 0)
        << readFile(judged) << "\n"
        << readFile(svg);
    EXPECT_EQ(readFile(judged), "6\n") << readFile(svg);
    const std::string written = readFile(svg);
    EXPECT_NE(written.find("id=\"swatch-Deep_20Sea\""), std::string::npos) << written;
    EXPECT_NE(written.find("id=\"swatch-Deep_20Sea.2\""), std::string::npos) << written;
    EXPECT_NE(written.find("stroke=\"red\""), std::string::npos) << written;
    // The artwork is not UTF-8, so its bytes came in as they are; out they go as U+FFFD.
    EXPECT_NE(written.find("caf\xEF\xBF\xBD au lait"), std::string::npos) << written;
}

// A reference that names a host is external however it is written: "//host/x" (and the forms
// with backslashes, blanks and control characters that URL parsers read the same way) in the
// href of a placed image, of an image nested in a group or of a pattern's image, and URLs as
// strings inside CSS functions such as image-set(). Relative paths, colours and transforms stay.
TEST(HostileInput, TheSvgExportLeavesOutReferencesToOtherHosts) {
    Scratch scratch("input", {"cache"});
    // Placed images stay linked (the host finds no file there); the forms that the host would
    // resolve inside the document are nested only.
    const struct {
        const char* href;
        bool placed;
    } hrefs[] = {
        {"//evil.example/a.png", true},     {"/\t/evil.example/a.png", true},
        {"/\\evil.example/a.png", true},    {"&#x2F;/evil.example/a.png", true},
        {" //evil.example/a.png", false},   {"\t//evil.example/a.png", false},
        {"\\\\evil.example\\a.png", false},
    };
    const char* const styles[] = {
        "fill:red;background-image:image-set('//evil.example/a.png' 1x)",
        "mask:-webkit-image-set(&quot;http://evil.example/a.png&quot; 1x)",
        "mask-image:IMAGE-SET(&quot;evil.example/a.png&quot; 1x)",
        "cursor:image('http://evil.example/a.png')",
        "background:cross-fade(url(#a), 'http://evil.example/a.png')",
    };
    std::string artwork = kSvgOpen;
    int n = 0;
    for (const auto& h : hrefs) {
        const std::string id = std::to_string(n++);
        if (h.placed)
            artwork += "<image id=\"p" + id + "\" href=\"" + h.href + "\" width=\"1\"/>";
        artwork += "<g id=\"g" + id + "\"><image xlink:href=\"" + h.href +
                   "\" width=\"1\"/><pattern><image href=\"" + h.href + "\"/></pattern></g>";
    }
    for (const char* style : styles) {
        artwork += std::string("<rect id=\"r") + std::to_string(n) + "\" style=\"" + style + "\"/>";
        artwork += std::string("<g id=\"s") + std::to_string(n++) + "\"><rect mask=\"" + style +
                   "\"/></g>";
    }
    artwork += "<g id=\"kept\" transform=\"rotate(3) translate(1,2)\"><rect "
               "style=\"fill:rgb(1,2,3)\" mask=\"url(#m)\"/><image "
               "href=\"pictures/sun(1).png\"/></g></svg>";
    const std::string doc = scratch.path("hosts.vumo");
    writeFile(doc, Vumo(Descriptor(1), artwork));
    const std::string svg = scratch.path("hosts.svg");
    const ToolRun run = RunTool(scratch, "vumo-host", {"open", doc, "--export", svg});
    ExpectSurvived(run);
    ASSERT_EQ(run.exitCode, 0) << run.out;
    const std::string written = readFile(svg);
    EXPECT_EQ(written.find("evil"), std::string::npos) << written;
    for (const char* kept : {"transform=\"rotate(3) translate(1,2)\"", "style=\"fill:rgb(1,2,3)\"",
                             "mask=\"url(#m)\"", "href=\"pictures/sun(1).png\""})
        EXPECT_NE(written.find(kept), std::string::npos) << kept << "\n" << written;
    // Every object is still there, only its references went.
    EXPECT_NE(written.find("id=\"p3\""), std::string::npos) << written;
    EXPECT_NE(written.find("id=\"s11\""), std::string::npos) << written;
}

} // namespace
