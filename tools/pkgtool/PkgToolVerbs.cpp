// PkgToolVerbs.cpp: the table of pkgtool's verbs. A new verb or option is one entry here (and
// the function that runs it); parsing, usage and help follow from the table.
#include "ExtractCommand.h"
#include "PkgToolCommandLine.h"
#include "TestCommand.h"

namespace pkgtool {

namespace {

// Describes the pkgtool commands as data. Each entry ties a verb to the function that runs it, the
// options it takes, the least and greatest number of operands, the operand synopsis and the help
// text. Options with the same meaning in several verbs are defined once up front and copied into
// each entry that lists them, so a change to their wording reaches all of those verbs. The table
// itself is built on the first call of verbTable and stays unchanged afterwards.
const OptionSpec kFollowLinks = {
    'L', "follow-links", nullptr,
    "pack what links inside folders name (each folder once) instead of skipping them"};

// The null stands where an option with a value gives that value's name, as -x does with PATTERN,
// so -q takes none. Verbs opt in by listing it: test, extract, create and save-as do.
const OptionSpec kQuiet = {'q', "quiet", nullptr, "no progress line, even on a terminal"};

// kExclude is the -x of every verb that takes NAMEs; see NameSelection.h for what they match.
const OptionSpec kExclude = {'x', "exclude", "PATTERN",
                             "leave out the entries PATTERN matches (repeatable)"};

} // namespace

// The operand limits are only as strict as the loosest form of a verb. extract needs PKG and DIR,
// yet its minimum is 1, because with -d the folder is an option's value and PKG may stand alone;
// create has 1 although its plain form also names a MIMETYPE, which --zip drops. The finer rules
// therefore cannot come from these numbers. -j is spelled out in test, extract and create instead
// of being shared, since its help text differs in each.
const std::vector<VerbSpec>& verbTable() {
    // Entries are positional, so a new one must keep the order of the fields. kListJson and
    // kCreateZip stand where other options give their letter. Backslashes in the help are escaped
    // for C++: "\\t" in the text of list prints as \t, and "\\\\" prints as two backslashes.
    static const std::vector<VerbSpec> verbs = {
        {"list",
         runList,
         {{'v', "verbose", nullptr, "the table of unzip -v"},
          {kListJson, "json", nullptr,
           "one JSON object per entry and line (JSON Lines); a name that is not UTF-8 has "
           "\"name_hex\" too"},
          {'0', "null", nullptr, "the names alone, each ended by a NUL byte"},
          kExclude},
         1,
         kAnyCount,
         "PKG [NAME...]",
         "Lists the entries (or those named): METHOD SIZE COMPRESSED CRC32 NAME, "
         "tab-separated; in a name holding a tab, line end or carriage return these show as "
         "\\t, \\n, \\r and a backslash as \\\\. PKG - reads standard input."},
        {"info",
         runInfo,
         {},
         1,
         1,
         "PKG",
         "Shows the mimetype, the conformance (its code and what it means), the number of "
         "entries and the comment."},
        {"cat",
         runCat,
         {kExclude},
         2,
         kAnyCount,
         "PKG NAME...",
         "Writes the files named to standard output, in the archive's order; exit 2 on a CRC "
         "mismatch."},
        {"test",
         runTest,
         {{'j', "jobs", "N", "read on N threads (default: the machine's cores)"}, kQuiet, kExclude},
         1,
         kAnyCount,
         "PKG [NAME...]",
         "Reads every entry (or those named) and checks its CRC-32, as unzip -t does; exit 2 "
         "on damage."},
        {"extract",
         runExtract,
         {{'j', "jobs", "N", "write on N threads (default: the machine's cores)"},
          {'d', "directory", "DIR", "extract into DIR (then every operand after PKG is a NAME)"},
          {'n', "never-overwrite", nullptr, "leave files that exist as they are (skipped)"},
          {'o', "overwrite", nullptr, "replace files that exist (the default; never asks)"},
          {'k', "keep-going", nullptr,
           "extract every sound entry past damaged ones, then exit 2 naming them"},
          kExclude,
          kQuiet},
         1,
         kAnyCount,
         "PKG DIR [NAME...] (with -d DIR: PKG [NAME...])",
         "Extracts the entries (or those named) into DIR with the plug-in's engine, restoring "
         "times and Unix modes; warns of every entry skipped or changed; exit 2 on damaged "
         "data, which leaves nothing (without -k). PKG - reads the package from standard "
         "input."},
        {"create",
         runCreate,
         {{'j', "jobs", "N", "deflate on N threads (default: one per core)"},
          kFollowLinks,
          {kCreateZip, "zip", nullptr, "a plain ZIP: no MIMETYPE operand, no mimetype entry"},
          kQuiet},
         1,
         kAnyCount,
         "PKG MIMETYPE|- PATH|NAME=FILE... (with --zip no MIMETYPE; folders packed whole; "
         "NAME/ = a directory)",
         "Makes a new package: the stored mimetype entry first, then the files and folders; "
         "a MIMETYPE of - (or --zip) makes a plain ZIP without one. PKG - writes standard "
         "output."},
        {"add",
         runAdd,
         {kFollowLinks},
         2,
         kAnyCount,
         "PKG PATH|NAME=FILE...",
         "Adds files and folders to a package or replaces them; a missing PKG is made as a "
         "plain ZIP, as zip does."},
        {"remove",
         runRemove,
         {kExclude},
         2,
         kAnyCount,
         "PKG NAME...",
         "Removes the entries named from a package (NAME/: and all below it)."},
        {"save-as",
         runSaveAs,
         {kQuiet},
         2,
         2,
         "PKG NEW",
         "Writes the package anew as NEW; PKG stays as it is."},
        {"rewrite", runRewrite, {}, 1, 1, "PKG", "Rewrites the package file in place."},
        {"comment",
         runComment,
         {},
         1,
         2,
         "PKG [TEXT]",
         "Prints the archive comment, or sets it to TEXT ('' removes it)."},
    };
    // The static local is initialized once, even if threads make the first call together, and
    // lasts until the program exits, so callers may keep references to its entries.
    return verbs;
}

} // namespace pkgtool
