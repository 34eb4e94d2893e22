#ifndef DRAFTEL_STRINGLISTS_H
#define DRAFTEL_STRINGLISTS_H

#include <map>
#include <string>
#include <vector>

namespace draftel {

// StringList is one string-list resource of a plug-in bundle: its entries, numbered from 1.
//
// On disk a list is the UTF-8 text file Contents/Resources/<id>.txt of the bundle: one entry per
// line, in order. Lines starting with "#" are comments and empty lines are skipped; in an entry,
// "\n" stands for a line break, "\\" for a backslash and a leading "\#" for "#".
class StringList {
public:
    // Parse reads a list from the text of its file.
    static StringList Parse(const std::string& text);

    // size returns the number of entries.
    size_t size() const { return fEntries.size(); }

    // entry returns entry `index` (from 1), or null when there is none.
    const std::string* entry(long index) const;

private:
    std::vector<std::string> fEntries;
};

// StringLists reads the string lists of one bundle on first use and keeps them.
class StringLists {
public:
    // StringLists serves the lists of the bundle folder `bundle` (may be empty: no lists).
    explicit StringLists(std::string bundle) : fBundle(std::move(bundle)) {}

    // find returns list `id`, or null when the bundle has none.
    const StringList* find(long id);

private:
    std::string fBundle;
    std::map<long, StringList> fLists;
    std::map<long, bool> fMissing;
};

} // namespace draftel

#endif
