// Command-line behaviour shared by the tools: help, usage errors, errors naming what failed,
// and progress lines only on a terminal.
#include "TestFiles.h"
#include "ToolRun.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

namespace {

using testfiles::Sandbox;
using tooltest::runTool;
using tooltest::ToolResult;

// Which stream a case looks at.
enum Stream { kOut, kErr };

// CliCase runs `tool args` and expects `status` and a stream matching `pattern` (searched,
// ECMAScript). In args and pattern, $MISSING is a path that does not exist, $PKG a valid
// package, $MEDIA the built installation medium, $JUNKBUNDLE a plug-in bundle whose library is
// not a shared object, $EMPTYBUNDLE one without its library; in the pattern they stand for
// themselves.
struct CliCase {
    const char* tool;
    std::vector<std::string> args;
    int status;
    Stream stream;
    const char* pattern;
};

std::string regexEscaped(const std::string& text) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

// substitute replaces every placeholder of `text` by its value, regex-escaped if asked.
std::string substitute(std::string text, const Sandbox& sandbox, bool escape) {
    const std::vector<std::pair<std::string, std::string>> values = {
        {"$MISSING", sandbox.path("missing/none.vumo")},
        {"$PKG", std::string(ORVEX_BUILD_DIR) + "/examples/sketch.vumo"},
        {"$MEDIA", std::string(ORVEX_BUILD_DIR) + "/media"},
        {"$JUNKBUNDLE", sandbox.path("Junk.aip")},
        {"$EMPTYBUNDLE", sandbox.path("Empty.aip")},
    };
    for (const auto& value : values) {
        const std::string replacement = escape ? regexEscaped(value.second) : value.second;
        for (std::string::size_type at = text.find(value.first); at != std::string::npos;
             at = text.find(value.first, at + replacement.size()))
            text.replace(at, value.first.size(), replacement);
    }
    return text;
}

std::string describe(const CliCase& c) {
    std::string text = c.tool;
    for (const std::string& arg : c.args)
        text += " " + arg;
    return text;
}

const CliCase kCases[] = {
    // --help: usage on standard output, exit 0; --version: the tool and its version.
    {"pkgtool", {"--help"}, 0, kOut, R"(^usage: pkgtool list )"},
    {"pkgtool", {"-h"}, 0, kOut, R"(^usage: pkgtool )"},
    {"pkgtool", {"--version"}, 0, kOut, R"(^pkgtool \d+\.\d+\.\d+\n$)"},
    {"vumo-host", {"--version"}, 0, kOut, R"(^vumo-host \d+\.\d+\.\d+\n$)"},
    {"tactyl-installer", {"--version"}, 0, kOut, R"(^tactyl-installer \d+\.\d+\.\d+\n$)"},
    {"hdiutil", {"--version"}, 0, kOut, R"(^hdiutil \d+\.\d+\.\d+\n$)"},
    {"vumo-host", {"--help"}, 0, kOut, R"(^usage: vumo-host check )"},
    {"tactyl-installer", {"--help"}, 0, kOut, R"(^usage: tactyl-installer install)"},
    // pkgtool: --help after a verb is that verb's usage and options.
    {"pkgtool",
     {"list", "--help"},
     0,
     kOut,
     R"(^usage: pkgtool list \[-v\] \[--json\] \[-0\] \[-x PATTERN\] PKG \[NAME\.\.\.\]\nLists the entries.*\n  -v, --verbose )"},
    {"pkgtool",
     {"cat", "-h"},
     0,
     kOut,
     R"(^usage: pkgtool cat \[-x PATTERN\] PKG NAME\.\.\.\nWrites the files named .*\n  -x, --exclude PATTERN +leave out .*\nA NAME is )"},
    // pkgtool: wrong arguments name what is wrong, then the usage (the verb's own once there is
    // a verb), exit 10 as Info-ZIP's tools.
    {"pkgtool", {}, 10, kErr, R"(^pkgtool: no verb given\nusage: pkgtool list )"},
    {"pkgtool",
     {"frob", "$PKG"},
     10,
     kErr,
     R"(^pkgtool: unknown verb 'frob'\nusage: pkgtool list )"},
    {"pkgtool", {"--frob"}, 10, kErr, R"(^pkgtool: unknown option --frob\nusage: pkgtool list )"},
    {"pkgtool",
     {"list"},
     10,
     kErr,
     R"(^pkgtool: .+\nusage: pkgtool list \[-v\] \[--json\] \[-0\] \[-x PATTERN\] PKG \[NAME\.\.\.\]\n$)"},
    {"pkgtool",
     {"list", "-y", "$PKG"},
     10,
     kErr,
     R"(^pkgtool: unknown option -y\nusage: pkgtool list \[-v\] \[--json\] \[-0\] \[-x PATTERN\] PKG \[NAME\.\.\.\]\n$)"},
    {"pkgtool", {"list", "-vy", "$PKG"}, 10, kErr, R"(^pkgtool: unknown option -y\n)"},
    {"pkgtool",
     {"info", "--verbose", "$PKG"},
     10,
     kErr,
     R"(^pkgtool: unknown option --verbose\nusage: pkgtool info PKG\n$)"},
    // Options go anywhere before "--", --help too; after "--" an option is a NAME.
    {"pkgtool", {"list", "$PKG", "--help"}, 0, kOut, R"(^usage: pkgtool list )"},
    {"pkgtool", {"list", "$PKG", "-v"}, 0, kOut, R"(^ Length   Method    Size  Cmpr )"},
    {"pkgtool",
     {"list", "--", "$PKG", "-v"},
     11,
     kErr,
     R"(^pkgtool: $PKG: -v: filename not matched\n)"},
    {"pkgtool", {"list", "$PKG", "-v", "--json"}, 10, kErr, R"(^pkgtool: -v, --json and -0 )"},
    {"pkgtool", {"info", "$PKG", "extra"}, 10, kErr, R"(^pkgtool: too many operands for info\n)"},
    {"pkgtool", {"extract", "$PKG"}, 10, kErr, R"(^pkgtool: missing operands for extract )"},
    {"pkgtool", {"create", "$MISSING"}, 10, kErr, R"(^pkgtool: missing operands for create )"},
    // "-" is standard input or output where a verb can use one, and refused where it cannot.
    {"pkgtool",
     {"add", "-", "$PKG"},
     10,
     kErr,
     R"(^pkgtool: add changes a package file; - \(standard input or output\) is for )"},
    {"pkgtool", {"save-as", "$PKG", "-"}, 10, kErr, R"(^pkgtool: save-as changes a package )"},
    {"pkgtool", {"list", "-"}, 1, kErr, R"(^pkgtool: \(standard input\): Not a Valid Package )"},
    {"pkgtool",
     {"cat", "$PKG"},
     10,
     kErr,
     R"(^pkgtool: .+\nusage: pkgtool cat \[-x PATTERN\] PKG NAME\.\.\.\n$)"},
    // A forgotten MIMETYPE is not taken from the first entry, and nothing is written.
    {"pkgtool",
     {"create", "$MISSING", "hello.txt=hello.txt"},
     10,
     kErr,
     R"(^pkgtool: the MIMETYPE must be TYPE/SUBTYPE.*: hello\.txt=hello\.txt\nusage: pkgtool create )"},
    {"pkgtool", {"create", "$MISSING", "text/"}, 10, kErr, R"(MIMETYPE must be TYPE/SUBTYPE)"},
    {"pkgtool", {"create", "$MISSING", "text/plain; charset=utf-8"}, 10, kErr, R"(MIMETYPE)"},
    // The other tools: wrong arguments exit 10 as well.
    {"vumo-host", {}, 10, kErr, R"(\busage: vumo-host )"},
    {"vumo-host", {"frob", "$PKG"}, 10, kErr, R"(^vumo-host: .*frob.*\nusage: vumo-host )"},
    {"vumo-host",
     {"check", "$PKG", "--export", "$MISSING"},
     10,
     kErr,
     R"(^vumo-host: unexpected argument '--export': check exports nothing\nusage: )"},
    {"vumo-host", {"open", "$PKG", "--export"}, 10, kErr, R"(^vumo-host: option --export needs )"},
    // tactyl-installer: what is wrong, then the usage.
    {"tactyl-installer",
     {},
     10,
     kErr,
     R"(^tactyl-installer: no verb given\nusage: tactyl-installer )"},
    {"tactyl-installer",
     {"frob"},
     10,
     kErr,
     R"(^tactyl-installer: unknown verb 'frob'\nusage: tactyl-installer )"},
    {"tactyl-installer",
     {"install"},
     10,
     kErr,
     R"(^tactyl-installer: install needs --media MEDIUM\nusage: tactyl-installer )"},
    {"tactyl-installer",
     {"install", "--media"},
     10,
     kErr,
     R"(^tactyl-installer: option --media needs an argument\nusage: )"},
    {"tactyl-installer",
     {"install", "--media", "$MEDIA", "--verbose"},
     10,
     kErr,
     R"(^tactyl-installer: unknown option --verbose\nusage: )"},
    {"tactyl-installer",
     {"uninstall", "--media", "$MEDIA", "again"},
     10,
     kErr,
     R"(^tactyl-installer: too many operands for uninstall: again\nusage: )"},
    {"tactyl-installer",
     {"add-product", "{E05B2F76-1C4A-4D92-A3E8-7B6C5D4E3F54}"},
     10,
     kErr,
     R"(^tactyl-installer: add-product needs PAYLOADID and INSTALLDIR\nusage: )"},
    {"tactyl-installer",
     {"add-product", "{E05B2F76-1C4A-4D92-A3E8-7B6C5D4E3F54}", "/Applications", "--media", "/m"},
     10,
     kErr,
     R"(^tactyl-installer: add-product takes no --media\nusage: )"},
    // A missing input names itself, says what is wrong and exits 1; the library's message is
    // shown without its sample prefix.
    {"pkgtool",
     {"list", "$MISSING"},
     1,
     kErr,
     R"(^pkgtool: $MISSING: No such file or directory \(code 50\)\n$)"},
    {"pkgtool",
     {"cat", "$PKG", "nope.txt"},
     11,
     kErr,
     R"(^pkgtool: $PKG: nope\.txt: filename not matched\npkgtool: 'pkgtool list $PKG' shows the entries\n$)"},
    {"vumo-host", {"check", "$MISSING"}, 1, kErr, R"(^vumo-host: $MISSING: \S.*\n$)"},
    {"vumo-host",
     {"check", "$PKG", "--plugin", "$MISSING"},
     1,
     kErr,
     R"(^vumo-host: $MISSING: no plug-in bundle.*--plugin BUNDLE\n$)"},
    {"vumo-host",
     {"open", "$PKG", "--plugin", "$EMPTYBUNDLE"},
     1,
     kErr,
     R"(^vumo-host: $EMPTYBUNDLE: no plug-in bundle .*OrvexVumosLoader\.so.*\n$)"},
    {"vumo-host",
     {"--plugin", "$MISSING", "check", "$PKG"},
     1,
     kErr,
     R"(^vumo-host: $MISSING: no plug-in bundle.*--plugin BUNDLE\n$)"},
    {"vumo-host",
     {"check", "$PKG", "--plugin", "$JUNKBUNDLE"},
     1,
     kErr,
     R"(^vumo-host: $JUNKBUNDLE: cannot load .+\n$)"},
    {"tactyl-installer",
     {"install", "--media", "$MISSING", "--system"},
     1,
     kErr,
     R"(^tactyl-installer: $MISSING: no installation medium.*--media FOLDER\n$)"},
    {"tactyl-installer",
     {"install", "--media", "$MEDIA", "--hook", "$MISSING", "--system"},
     1,
     kErr,
     R"(^tactyl-installer: $MISSING: cannot load the hook library: .+--hook LIBRARY\n$)"},
};

TEST(ToolCli, EachCaseGivesItsStatusAndMessage) {
    // No sandbox: tactyl-installer's cases either stop at their arguments or pass --system and
    // fail before they touch anything.
    unsetenv("ORVEX_ROOT");
    Sandbox sandbox;
    const std::string junkLibrary = sandbox.path("Junk.aip/Contents/Linux/OrvexVumosLoader.so");
    boost::filesystem::create_directories(sandbox.path("Junk.aip/Contents/Linux"));
    testfiles::writeFile(junkLibrary, "not a shared object\n");
    boost::filesystem::create_directories(sandbox.path("Empty.aip/Contents/Resources"));
    for (const CliCase& c : kCases) {
        SCOPED_TRACE(describe(c));
        std::vector<std::string> args;
        for (const std::string& arg : c.args)
            args.push_back(substitute(arg, sandbox, false));
        const ToolResult result = runTool(c.tool, args);
        EXPECT_EQ(result.status, c.status) << "stdout: " << result.out << "stderr: " << result.err;
        const std::string& text = c.stream == kOut ? result.out : result.err;
        const std::regex pattern(substitute(c.pattern, sandbox, true));
        EXPECT_TRUE(std::regex_search(text, pattern))
            << "expected /" << c.pattern << "/ in: " << text;
    }
}

} // namespace

namespace {

// Options go anywhere before "--", as GNU tools and unzip take them: an option after the
// operands does what it does before them, and a word after "--" is an operand even when it
// starts with "-". unzip's "-d DIR" names the destination of extract.
TEST(PkgToolCli, OptionsGoAnywhereBeforeTheDoubleDash) {
    Sandbox box;
    const std::string pkg = box.path("p.pkg");
    testfiles::writeFile(box.path("a.txt"), "a");
    ASSERT_EQ(runTool("pkgtool", {"create", pkg, "text/x-demo", "a=" + box.path("a.txt")}).status,
              0);
    const ToolResult verbose = runTool("pkgtool", {"list", "-v", pkg});
    ASSERT_EQ(verbose.status, 0) << verbose.err;
    EXPECT_EQ(runTool("pkgtool", {"list", pkg, "-v"}).out, verbose.out);
    EXPECT_EQ(runTool("pkgtool", {"list", pkg, "--verbose"}).out, verbose.out);

    const struct {
        std::vector<std::string> args;
        const char* dir; // where the entry "a" lands
    } extracts[] = {
        {{"extract", pkg, "-d", box.path("out1")}, "out1"},
        {{"extract", pkg, "a", "-d", box.path("out2")}, "out2"},
        {{"extract", "-d", box.path("out3"), pkg}, "out3"},
        {{"extract", pkg, box.path("out4"), "-j", "2", "a"}, "out4"},
        {{"extract", "--directory=" + box.path("out5"), pkg, "a"}, "out5"},
    };
    for (const auto& c : extracts) {
        const ToolResult run = runTool("pkgtool", c.args);
        EXPECT_EQ(run.status, 0) << c.dir << ": " << run.err;
        EXPECT_EQ(testfiles::readFile(box.path(std::string(c.dir) + "/a")), "a") << c.dir;
    }

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"comment", pkg, "--", "-v --help"},
          std::vector<std::string>{"comment", "--", pkg, "-v --help"}}) {
        const ToolResult set = runTool("pkgtool", args);
        EXPECT_EQ(set.status, 0) << set.err;
        const ToolResult info = runTool("pkgtool", {"info", pkg});
        EXPECT_NE(info.out.find("\ncomment: -v --help\n"), std::string::npos) << info.out;
    }
    // Before "--" it is an option, and an unknown one changes nothing.
    const ToolResult refused = runTool("pkgtool", {"comment", pkg, "-v --help"});
    EXPECT_EQ(refused.status, 10);
    EXPECT_EQ(refused.err.find("pkgtool: unknown option -v\n"), 0u) << refused.err;
    EXPECT_EQ(runTool("pkgtool", {"comment", pkg}).out, "-v --help\n");
    // A package is neither read from nor written to a terminal, as zip refuses to.
    const ToolResult toTerminal =
        tooltest::runOnTerminal("pkgtool", {"create", "-", "-", box.path("a.txt")});
    EXPECT_EQ(toTerminal.status, 1);
    EXPECT_NE(toTerminal.out.find("pkgtool: (standard output): a package is not written to a "
                                  "terminal; redirect it with > or |"),
              std::string::npos)
        << toTerminal.out;
    const ToolResult fromTerminal = tooltest::runOnTerminal("pkgtool", {"list", "-"});
    EXPECT_EQ(fromTerminal.status, 1);
    EXPECT_NE(fromTerminal.out.find("pkgtool: (standard input): a terminal holds no package"),
              std::string::npos)
        << fromTerminal.out;
    // A refused command line leaves no file behind.
    EXPECT_EQ(runTool("pkgtool", {"create", box.path("new.pkg"), "a=" + box.path("a.txt")}).status,
              10);
    EXPECT_FALSE(boost::filesystem::exists(box.path("new.pkg")));
}

} // namespace

namespace {

// Without a sandbox tactyl-installer acts only when --system says so, never on both a sandbox
// and the real system, and it records only product IDs of the form the hook looks up. Every
// case names a hook library that does not exist, so that none can touch the real system.
TEST(TactylInstallerCli, ActsOnTheRealSystemOnlyWhenToldAndChecksProductIds) {
    unsetenv("ORVEX_ROOT");
    Sandbox box;
    const std::string missingHook = box.path("none.so");
    const std::string apps = box.path("Applications");
    const std::string id = "{E05B2F76-1C4A-4D92-A3E8-7B6C5D4E3F54}";
    const char* kUnset = nullptr;
    const struct {
        const char* root; // ORVEX_ROOT for the run, kUnset for none, "$BOX" for the sandbox
        std::vector<std::string> args;
        int status;
        const char* pattern;
    } cases[] = {
        {kUnset,
         {"add-product", id, apps},
         10,
         R"(^tactyl-installer: ORVEX_ROOT names no sandbox, so this would act on the real )"
         R"(system .*; pass --system to do that\nusage: tactyl-installer )"},
        {kUnset, {"uninstall", "--media", apps}, 10, R"(^tactyl-installer: ORVEX_ROOT names no )"},
        {"", {"install", "--media", apps}, 10, R"(^tactyl-installer: ORVEX_ROOT names no )"},
        {"/", {"reinstall", "--media", apps}, 10, R"(^tactyl-installer: ORVEX_ROOT names no )"},
        {kUnset,
         {"uninstall", "--media", apps, "--system"},
         1,
         R"(^tactyl-installer: .*none\.so: cannot load the hook library)"},
        {"$BOX",
         {"add-product", "--system", id, apps},
         10,
         R"(^tactyl-installer: --system acts on the real system, but ORVEX_ROOT names the )"
         R"(sandbox .*; unset ORVEX_ROOT or leave out --system\nusage: )"},
        {"$BOX", {"add-product", id, apps}, 1, R"(cannot load the hook library)"},
        {"$BOX",
         {"add-product", "{e05b2f76-1c4a-4d92-a3e8-7b6c5d4e3f54}", apps},
         10,
         R"(^tactyl-installer: add-product: '\{e05b2f76-1c4a-4d92-a3e8-7b6c5d4e3f54\}' is not )"
         R"(a product ID \(a GUID in braces, in upper-case hexadecimal digits, such as )"
         R"(\{E05B2F76-1C4A-4D92-A3E8-7B6C5D4E3F54\}\)\nusage: )"},
        {"$BOX",
         {"add-product", "E05B2F76-1C4A-4D92-A3E8-7B6C5D4E3F54", apps},
         10,
         R"(is not a product ID)"},
        {"$BOX",
         {"add-product", "{E05B2F76-1C4A-4D92-A3E8-7B6C5D4E3F5}", apps},
         10,
         R"(is not a product ID)"},
        {"$BOX",
         {"add-product", "{E05B2F76-1C4A-4D92-A3E8+7B6C5D4E3F54}", apps},
         10,
         R"(is not a product ID)"},
        {"$BOX",
         {"add-product", "{G05B2F76-1C4A-4D92-A3E8-7B6C5D4E3F54}", apps},
         10,
         R"(is not a product ID)"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--hook", missingHook});
        std::string joined;
        for (const std::string& arg : args)
            joined += " " + arg;
        SCOPED_TRACE(std::string("ORVEX_ROOT=") + (c.root ? c.root : "(unset)") + joined);
        tooltest::Env env;
        if (c.root)
            env.push_back(
                {"ORVEX_ROOT", std::string(c.root) == "$BOX" ? box.dir().string() : c.root});
        const ToolResult result = runTool("tactyl-installer", args, env);
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_TRUE(std::regex_search(result.err, std::regex(c.pattern))) << result.err;
        EXPECT_TRUE(result.out.empty()) << result.out;
    }
}

} // namespace
