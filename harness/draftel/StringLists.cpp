/*
 * Loads numbered string lists from a bundle's text files and looks up their entries. A lookup
 * tries the lists already parsed, then the ids known to be missing, and only then opens the file
 * and parses its text. Both outcomes are kept as long as the StringLists object lives, so a file
 * added or changed after its first lookup goes unseen.
 */
#include "StringLists.h"

#include <fstream>
#include <sstream>

namespace draftel {

StringList StringList::Parse(const std::string& text) {
    StringList list;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // Drops the carriage return of a CRLF line end before the empty test, so that a blank CRLF
        // line is skipped too.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        std::string entry;
        for (size_t i = 0; i < line.size(); ++i) {
            // The line \#a\nb becomes "#a", a line break and "b". A backslash before another
            // character, or at the end of the line, is kept as written.
            if (line[i] == '\\' && i + 1 < line.size()) {
                char next = line[i + 1];
                if (next == 'n' || next == '\\' || (next == '#' && i == 0)) {
                    entry.push_back(next == 'n' ? '\n' : next);
                    ++i;
                    continue;
                }
            }
            entry.push_back(line[i]);
        }
        list.fEntries.push_back(entry);
    }
    return list;
}

const std::string* StringList::entry(long index) const {
    if (index < 1 || static_cast<size_t>(index) > fEntries.size())
        return nullptr;
    return &fEntries[static_cast<size_t>(index) - 1];
}

const StringList* StringLists::find(long id) {
    auto found = fLists.find(id);
    if (found != fLists.end())
        return &found->second;
    if (fBundle.empty() || fMissing.count(id))
        return nullptr;
    std::ifstream file(fBundle + "/Contents/Resources/" + std::to_string(id) + ".txt",
                       std::ios::binary);
    if (!file) {
        fMissing[id] = true;
        return nullptr;
    }
    std::ostringstream text;
    text << file.rdbuf();
    // Map nodes do not move, so the returned pointer stays valid while further lists are loaded.
    return &fLists.emplace(id, StringList::Parse(text.str())).first->second;
}

} // namespace draftel
