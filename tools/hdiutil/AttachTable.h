// AttachTable: the disk-image tool's record of attached images, kept in a file under
// ORVEX_ROOT so that separate runs of the tool (attach, info, detach) see the same state.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// Attachment is one attached image: its device entry ("/dev/disk2"), the image's absolute path,
// the mount point, and the mode the mount-point folder had before the volume covered it.
struct Attachment {
    std::string devEntry;
    std::string imagePath;
    std::string mountPoint;
    mode_t mountPointMode = 0755;
};

// AttachTable reads and writes the record file.
class AttachTable {
public:
    // load reads the record file; a missing file is an empty table. False with `error` for a
    // file that cannot be read or is damaged.
    bool load(std::string& error);
    // save replaces the record file atomically, creating its folder when missing.
    bool save(std::string& error) const;
    // entries are the attached images in the order they were attached.
    std::vector<Attachment>& entries() { return fEntries; }
    // nextDevEntry returns a device entry that no attached image uses.
    std::string nextDevEntry() const;

    // recordFile returns the path of the record file.
    static std::string recordFile();

private:
    std::vector<Attachment> fEntries;
};
