// NameSelection.h: which entries the NAME operands and -x patterns of a verb select, the same
// way for extract, list, test, cat and remove.
#pragma once

#include "PkgTool.h"

#include <pkglib/PkgRecordView.h>

#include <string>
#include <string_view>
#include <vector>

namespace pkgtool {

// kNameSelectionHelp says, for the help of the verbs that take NAMEs, what a NAME matches.
extern const char kNameSelectionHelp[];

// nameMatches is true when the entry `name` is one that `pattern` names: the same name; for a
// pattern ending in "/", any name below it too; and for a pattern with wildcards, a name that
// fnmatch(3) matches without flags, as unzip matches: "*" and "?" match "/" and a leading
// ".", "[...]" and "[!...]" or "[^...]" match one of a set, and "\" makes the next character
// plain ("d/" and "d/*" both take everything below d). A pattern's leading "./" may be left out
// ("./a.txt" matches a.txt too).
bool nameMatches(const std::string& pattern, std::string_view name);

// NameSelection is one verb's choice of entries: those that a NAME matches (every entry when
// no NAME is given) and no -x PATTERN matches. It remembers which NAMEs matched something.
class NameSelection {
public:
    // NameSelection chooses by the operands of `call` from index `firstName` on and the values
    // of its -x options.
    NameSelection(const Invocation& call, std::size_t firstName);

    // selects is true when the entry `name` is chosen; it notes the NAMEs that match it.
    bool selects(std::string_view name);

    // choosesAll is true when there is no NAME and no exclusion: every entry is chosen.
    bool choosesAll() const { return fNames.empty() && fExcluded.empty(); }

    // matchAll runs selects over every record of `records` (named up to the first NUL, as the
    // package names its entries).
    void matchAll(const pkg::PkgRecordView& records);

    // reportUnmatched writes "pkgtool: PKG: NAME: filename not matched" for each NAME that
    // matched no entry so far, and a line that says how to see the entries; it returns true
    // when there was such a NAME (the verb then does nothing and exits with kExitNoMatch).
    bool reportUnmatched(const Context& ctx) const;

private:
    std::vector<std::string> fNames;
    std::vector<bool> fMatched;
    std::vector<std::string> fExcluded;
};

} // namespace pkgtool
