// Command-line behaviour shared by the tools: help, usage errors, errors naming what failed,
// and progress lines only on a terminal.
#include "ToolRun.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

using tooltest::runTool;
using tooltest::TempFolder;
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
std::string substitute(std::string text, const TempFolder& sandbox, bool escape) {
    const std::vector<std::pair<std::string, std::string>> values = {
        {"$MISSING", sandbox.file("missing/none.vumo")},
        {"$PKG", std::string(ORVEX_BUILD_DIR) + "/examples/sketch.vumo"},
        {"$MEDIA", std::string(ORVEX_BUILD_DIR) + "/media"},
        {"$JUNKBUNDLE", sandbox.file("Junk.aip")},
        {"$EMPTYBUNDLE", sandbox.file("Empty.aip")},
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
    // --help: usage on standard output, exit 0; pkgtool also tells its version.
    {"pkgtool", {"--help"}, 0, kOut, R"(^usage: pkgtool list )"},
    {"pkgtool", {"-h"}, 0, kOut, R"(^usage: pkgtool )"},
    {"pkgtool", {"--version"}, 0, kOut, R"(^pkgtool \d+\.\d+\.\d+\n$)"},
    {"vumo-host", {"--help"}, 0, kOut, R"(^usage: vumo-host check )"},
    {"tactyl-installer", {"--help"}, 0, kOut, R"(^usage: tactyl-installer install)"},
    // Wrong arguments: what is wrong and the usage on standard error, exit 2.
    {"pkgtool", {}, 2, kErr, R"(^pkgtool: .+\nusage: pkgtool )"},
    {"pkgtool", {"frob", "$PKG"}, 2, kErr, R"(^pkgtool: .*frob.*\nusage: pkgtool )"},
    {"pkgtool", {"list"}, 2, kErr, R"(^pkgtool: .+\nusage: pkgtool )"},
    {"vumo-host", {}, 2, kErr, R"(\busage: vumo-host )"},
    {"vumo-host", {"frob", "$PKG"}, 2, kErr, R"(^vumo-host: .*frob.*\nusage: vumo-host )"},
    {"tactyl-installer", {"frob"}, 2, kErr, R"(^usage: tactyl-installer )"},
    {"tactyl-installer", {"install"}, 2, kErr, R"(^usage: tactyl-installer )"},
    // A missing input names itself, says what is wrong and exits 1.
    {"pkgtool", {"list", "$MISSING"}, 1, kErr, R"(^pkgtool: $MISSING: \S.*\n$)"},
    {"pkgtool",
     {"cat", "$PKG", "nope.txt"},
     1,
     kErr,
     R"(^pkgtool: $PKG: nope\.txt: \S.*\npkgtool: 'pkgtool list $PKG' shows the entries\n$)"},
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
     {"check", "$PKG", "--plugin", "$JUNKBUNDLE"},
     1,
     kErr,
     R"(^vumo-host: $JUNKBUNDLE: cannot load .+\n$)"},
    {"tactyl-installer",
     {"install", "--media", "$MISSING"},
     1,
     kErr,
     R"(^tactyl-installer: $MISSING: no installation medium.*--media FOLDER\n$)"},
    {"tactyl-installer",
     {"install", "--media", "$MEDIA", "--hook", "$MISSING"},
     1,
     kErr,
     R"(^tactyl-installer: $MISSING: cannot load the hook library: .+--hook LIBRARY\n$)"},
};

TEST(ToolCli, EachCaseGivesItsStatusAndMessage) {
    TempFolder sandbox;
    const std::string junkLibrary = sandbox.file("Junk.aip/Contents/Linux/OrvexVumosLoader.so");
    boost::filesystem::create_directories(sandbox.file("Junk.aip/Contents/Linux"));
    ASSERT_TRUE(tooltest::writeFile(junkLibrary, "not a shared object\n"));
    boost::filesystem::create_directories(sandbox.file("Empty.aip/Contents/Resources"));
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
