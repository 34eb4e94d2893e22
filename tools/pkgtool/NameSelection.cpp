// NameSelection.cpp: names, "dir/" and shell wildcards as unzip takes them, and -x exclusions.
#include "NameSelection.h"

#include "PkgToolStdio.h"

#include <cstring>
#include <fnmatch.h>
#include <iostream>

namespace pkgtool {

const char kNameSelectionHelp[] =
    "A NAME is an entry's name; NAME/ takes everything below it too; *, ? and [...] match as\n"
    "in unzip (* and ? match / as well; quote them from the shell). A NAME that matches no\n"
    "entry: \"filename not matched\", exit 11, and nothing is done.\n";

namespace {

// hasWildcard is true when `pattern` holds a character that fnmatch gives a meaning.
bool hasWildcard(const std::string& pattern) {
    return pattern.find_first_of("*?[\\") != std::string::npos;
}

// withoutDotSlash returns `text` without the "./" it begins with, however often.
std::string_view withoutDotSlash(std::string_view text) {
    while (text.size() >= 2 && text[0] == '.' && text[1] == '/')
        text.remove_prefix(2);
    return text;
}

// matches is nameMatches without the leading "./" rule.
bool matches(const std::string& pattern, std::string_view name) {
    const bool below = !pattern.empty() && pattern.back() == '/';
    if (name.size() == pattern.size() || (below && name.size() > pattern.size())) {
        if (name.compare(0, below ? pattern.size() : name.size(), pattern) == 0)
            return true;
    }
    if (!hasWildcard(pattern))
        return false;
    // fnmatch takes NUL-terminated text; entry names hold no NUL (they end at the first).
    const std::string text(name);
    if (::fnmatch(pattern.c_str(), text.c_str(), 0) == 0)
        return true;
    return below && ::fnmatch((pattern + "*").c_str(), text.c_str(), 0) == 0;
}

} // namespace

bool nameMatches(const std::string& pattern, std::string_view name) {
    if (matches(pattern, name))
        return true;
    // "./a.txt" names the entry a.txt too, as the library's look-up by name takes it.
    const std::string_view bare = withoutDotSlash(pattern);
    return bare.size() != pattern.size() && matches(std::string(bare), name);
}

NameSelection::NameSelection(const Invocation& call, std::size_t firstName) {
    if (call.operands.size() > firstName)
        fNames.assign(call.operands.begin() + static_cast<std::ptrdiff_t>(firstName),
                      call.operands.end());
    fMatched.assign(fNames.size(), false);
    for (const auto& option : call.options)
        if (option.first == 'x')
            fExcluded.push_back(option.second);
}

bool NameSelection::selects(std::string_view name) {
    bool chosen = fNames.empty();
    for (std::size_t i = 0; i < fNames.size(); ++i)
        if (nameMatches(fNames[i], name)) {
            fMatched[i] = true;
            chosen = true;
        }
    if (!chosen)
        return false;
    for (const std::string& pattern : fExcluded)
        if (nameMatches(pattern, name))
            return false;
    return true;
}

void NameSelection::matchAll(const pkg::PkgRecordView& records) {
    for (const pkg::PkgRecord record : records)
        selects(record.entryName());
}

bool NameSelection::reportUnmatched(const Context& ctx) const {
    bool any = false;
    for (std::size_t i = 0; i < fNames.size(); ++i)
        if (!fMatched[i]) {
            reportError(ctx.package + ": " + fNames[i], "filename not matched");
            any = true;
        }
    if (any) {
        // A package read from standard input is listed from there again.
        const std::string& operand =
            ctx.package == kStandardInputName ? std::string(kStandardStream) : ctx.package;
        std::cerr << "pkgtool: 'pkgtool list " << operand << "' shows the entries\n";
    }
    return any;
}

} // namespace pkgtool
