// Command-line behaviour shared by the tools: help, usage errors, errors naming what failed,
// and progress lines only on a terminal.
#include "ToolRun.h"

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
// package, $MEDIA the built installation medium; in the pattern they stand for themselves.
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
    // A missing input names itself, says what is wrong and exits 1.
    {"pkgtool", {"list", "$MISSING"}, 1, kErr, R"(^pkgtool: $MISSING: \S.*\n$)"},
};

TEST(ToolCli, EachCaseGivesItsStatusAndMessage) {
    TempFolder sandbox;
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
