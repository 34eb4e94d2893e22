// The progress line of pkgtool's long-running verbs: on a terminal it counts the entries in
// place and ends with a line end; into a pipe nothing but the verb's own output is written.
#include "TestFiles.h"
#include "ToolRun.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testfiles::Sandbox;
using tooltest::Env;
using tooltest::ToolResult;

// Showing the line at once keeps the test independent of how long the work takes.
const Env kShowAtOnce = {{"PKGTOOL_PROGRESS_AFTER_MS", "0"}};

// ProgressCase is one verb run in a sandbox, with the path its progress line names (the
// package written, or read by extract) and the count it must end with.
struct ProgressCase {
    const char* verb;
    std::vector<std::string> args; // NEW and SOURCE are paths inside the sandbox
    const char* subject;
    const char* finalCount;
};

const ProgressCase kVerbs[] = {
    {"create", {"NEW", "text/x-demo", "a.txt=FILE", "b/=", "b/c.txt=FILE"}, "NEW", "3/3"},
    {"save-as", {"SOURCE", "NEW"}, "NEW", "4/4"}, // mimetype and a, b, c
    {"extract", {"SOURCE", "NEW"}, "SOURCE", "4/4"},
};

std::vector<std::string> resolve(const std::vector<std::string>& args, const Sandbox& box) {
    std::vector<std::string> out;
    for (std::string arg : args) {
        for (const char* word : {"NEW", "SOURCE", "FILE"}) {
            const std::string::size_type at = arg.find(word);
            if (at != std::string::npos)
                arg.replace(at, std::string(word).size(), box.path(word));
        }
        out.push_back(arg);
    }
    return out;
}

// prepare makes FILE and SOURCE (a package of "mimetype" and three entries) in the sandbox.
void prepare(const Sandbox& box) {
    testfiles::writeFile(box.path("FILE"), std::string(5000, 'x'));
    const ToolResult made = tooltest::runTool(
        "pkgtool", resolve({"create", "SOURCE", "text/x-demo", "a=FILE", "b=FILE", "c=FILE"}, box));
    ASSERT_EQ(made.status, 0) << made.err;
}

TEST(PkgToolProgress, CountsEntriesOnATerminalOnly) {
    for (const ProgressCase& c : kVerbs) {
        SCOPED_TRACE(c.verb);
        std::vector<std::string> args = {c.verb};
        for (const std::string& arg : c.args)
            args.push_back(arg);

        Sandbox terminalBox;
        prepare(terminalBox);
        const ToolResult terminal =
            tooltest::runOnTerminal("pkgtool", resolve(args, terminalBox), kShowAtOnce);
        EXPECT_EQ(terminal.status, 0) << terminal.out;
        const std::string last =
            "\rpkgtool: " + terminalBox.path(c.subject) + ": " + c.finalCount + " entries";
        EXPECT_NE(terminal.out.find(last), std::string::npos) << terminal.out;
        // The terminal shows "\n" as "\r\n": the line is ended, the prompt starts clean.
        EXPECT_EQ(terminal.out.substr(terminal.out.size() - 2), "\r\n") << terminal.out;

        Sandbox pipeBox;
        prepare(pipeBox);
        const ToolResult piped = tooltest::runTool("pkgtool", resolve(args, pipeBox), kShowAtOnce);
        EXPECT_EQ(piped.status, 0) << piped.err;
        EXPECT_EQ(piped.err, "");
        EXPECT_EQ(piped.out, "");
    }
}

// create and test count bytes as extract does, so that a large entry moves the line; -q keeps
// a terminal free of it.
TEST(PkgToolProgress, CountsBytesAndQuietShowsNone) {
    Sandbox box;
    testfiles::writeFile(box.path("FILE"), std::string(400000, 'x'));
    const struct {
        std::vector<std::string> args;
        const char* line; // the last state of the line, after the path it names
    } cases[] = {
        {{"create", "SOURCE", "text/x-demo", "a=FILE", "b=FILE", "c=FILE"},
         ": 3/3 entries, 1.2/1.2 MB"},
        {{"test", "SOURCE"}, ": 4/4 entries, 1.2/1.2 MB"},
        {{"extract", "SOURCE", "NEW"}, ": 4/4 entries, 1.2/1.2 MB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const std::vector<std::string> args = resolve(c.args, box);
        const ToolResult shown = tooltest::runOnTerminal("pkgtool", args, kShowAtOnce);
        EXPECT_EQ(shown.status, 0) << shown.out;
        EXPECT_NE(shown.out.find("\rpkgtool: " + box.path("SOURCE") + c.line), std::string::npos)
            << shown.out;

        std::vector<std::string> quiet = args;
        quiet.push_back("-q");
        if (c.args[0] == "extract")
            boost::filesystem::remove_all(box.path("NEW"));
        const ToolResult silent = tooltest::runOnTerminal("pkgtool", quiet, kShowAtOnce);
        EXPECT_EQ(silent.status, 0) << silent.out;
        EXPECT_EQ(silent.out.find("entries"), std::string::npos) << silent.out;
        if (c.args[0] == "extract")
            boost::filesystem::remove_all(box.path("NEW"));
    }
}

} // namespace
