// PkgToolCommandLine.h: pkgtool's verbs, their options and operands, and the parsing of a command
// line against them. A verb or an option is added in one place, the table in PkgToolVerbs.cpp.
#pragma once

#include "PkgTool.h"

#include <cstddef>
#include <string>
#include <vector>

namespace pkgtool {

// VerbFn runs one verb; it returns the exit status, or throws (see PkgToolMain.cpp).
typedef int (*VerbFn)(Context&, const Invocation&);

// OptionSpec is one option of a verb: its letter, its long name (or null), whether it takes a
// value (named `valueName` in the help), and a line of help. A letter below kLongOnly is no
// short option, only the code of a long one (Invocation::has takes that code).
struct OptionSpec {
    char letter;
    const char* longName;
    const char* valueName; // null for an option without a value
    const char* help;
};

// kLongOnly is the first code that is a short option letter; codes below it name long options
// that have no letter.
const char kLongOnly = ' ';

// kListJson and kCreateZip are the codes of list --json and create --zip.
const char kListJson = 1;
const char kCreateZip = 2;

// kAnyCount is the maxOperands of a verb that takes any number of operands.
const std::size_t kAnyCount = static_cast<std::size_t>(-1);

// VerbSpec is one verb: its name, what runs it, its options, how many operands it takes, the
// operands' synopsis for the usage ("PKG NAME...") and a line saying what it does, for its help.
struct VerbSpec {
    const char* name;
    VerbFn run;
    std::vector<OptionSpec> options;
    std::size_t minOperands;
    std::size_t maxOperands;
    const char* operands;
    const char* summary = nullptr;
};

// verbTable returns every verb, in the order of the usage text.
const std::vector<VerbSpec>& verbTable();

// findVerb returns the verb called `name`, or null.
const VerbSpec* findVerb(const std::string& name);

// usageLine returns "pkgtool VERB [-v] OPERANDS" for one verb.
std::string usageLine(const VerbSpec& verb);

// usageText returns the usage of every verb, the first line starting "usage: ", each ending in
// a line end.
std::string usageText();

// verbHelp returns the usage line of `verb`, its summary and one line per option, for
// `pkgtool VERB --help`.
std::string verbHelp(const VerbSpec& verb);

// ParsedLine is the outcome of parseInvocation: either help was asked for, or an invocation.
struct ParsedLine {
    bool help = false;
    Invocation call;
};

// parseInvocation parses the options and operands after the verb (argv[0] is the verb itself)
// with getopt_long: options go anywhere before "--", which ends them (a lone "-" is an
// operand), and --help or -h asks for the verb's help. An unknown option, a missing value or a
// wrong number of operands throws UsageError.
ParsedLine parseInvocation(const VerbSpec& verb, int argc, char** argv);

} // namespace pkgtool
