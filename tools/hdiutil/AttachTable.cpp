/*
 * Holds the list of attached images in memory and exchanges it with a text file of one
 * tab-separated line per image. A caller loads, edits the list through entries() and saves; until
 * save runs, a change exists only in memory. Device numbers are worked out from the loaded list,
 * so load has to come before nextDevEntry.
 */
#include "AttachTable.h"

#include "system/FileManager.h"
#include "system/Settings.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

const char kRecordFolder[] = "/var/run/hdiutil";
const char kRecordName[] = "/attached";
const char kDevPrefix[] = "/dev/disk";

} // namespace

std::string AttachTable::recordFile() {
    return orvex::sys::rootedPath(kRecordFolder) + kRecordName;
}

bool AttachTable::load(std::string& error) {
    fEntries.clear();
    std::ifstream in(recordFile());
    if (!in)
        return true;
    std::string line;
    while (std::getline(in, line)) {
        // One line per image: device, image path, mount point, octal mode, tab-separated.
        std::vector<std::string> fields;
        std::string::size_type start = 0;
        for (;;) {
            std::string::size_type tab = line.find('\t', start);
            fields.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
            if (tab == std::string::npos)
                break;
            start = tab + 1;
        }
        // A blank line splits into one empty field and so counts as damage. Entries read before
        // the damaged line stay in the list.
        if (fields.size() != 4) {
            error = recordFile() + ": damaged record";
            return false;
        }
        Attachment a;
        a.devEntry = fields[0];
        a.imagePath = fields[1];
        a.mountPoint = fields[2];
        a.mountPointMode = static_cast<mode_t>(std::strtoul(fields[3].c_str(), nullptr, 8));
        fEntries.push_back(a);
    }
    return true;
}

bool AttachTable::save(std::string& error) const {
    const std::string folder = orvex::sys::rootedPath(kRecordFolder);
    if (!orvex::sys::createDirectoryChain(folder, error))
        return false;
    std::ostringstream text;
    for (const Attachment& a : fEntries) {
        char mode[16];
        std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(a.mountPointMode & 07777));
        text << a.devEntry << '\t' << a.imagePath << '\t' << a.mountPoint << '\t' << mode << '\n';
    }
    const std::string file = recordFile();
    // The temporary file sits in the same folder so that rename stays within one file system and
    // swaps the record in one step. mkstemp replaces the X's in place, leaving the real name in
    // temp.
    std::string temp = file + ".XXXXXX";
    int fd = mkstemp(&temp[0]);
    if (fd < 0) {
        error = file + ": " + std::strerror(errno);
        return false;
    }
    const std::string data = text.str();
    bool ok = write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    // close comes first in the expression so that it runs even after a failed write.
    ok = close(fd) == 0 && ok;
    ok = ok && std::rename(temp.c_str(), file.c_str()) == 0;
    if (!ok) {
        error = file + ": " + std::strerror(errno);
        unlink(temp.c_str());
    }
    return ok;
}

std::string AttachTable::nextDevEntry() const {
    // Numbering starts at 2 and goes one past the highest in use: disk2 and disk5 give disk6, and
    // gaps are not filled.
    unsigned long next = 2;
    for (const Attachment& a : fEntries) {
        if (a.devEntry.compare(0, std::strlen(kDevPrefix), kDevPrefix) == 0) {
            unsigned long n =
                std::strtoul(a.devEntry.c_str() + std::strlen(kDevPrefix), nullptr, 10);
            if (n >= next)
                next = n + 1;
        }
    }
    return kDevPrefix + std::to_string(next);
}
