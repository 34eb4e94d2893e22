// PkgToolSources.h: what create and add write, from their PATH and NAME=FILE operands.
#pragma once

#include "PkgTool.h"

#include <cstdint>
#include <ctime>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pkgtool {

// Source is one entry to write: its name in the package and, for a file, the local file it
// comes from with that file's size and modification time when the operands were expanded.
struct Source {
    std::string name;
    std::string file; // empty for a directory
    bool directory = false;
    std::uint64_t size = 0;
    std::time_t modified = 0;
    bool hasModified = false; // a directory made by NAME/= has no local folder
    std::uint32_t mode = 0;   // the file's or folder's st_mode; 0 without a local one
    // What the file was when the operands were expanded: it is read only if it still is.
    dev_t device = 0;
    ino_t inode = 0;
    bool regular = false;     // a regular file (an operand named outright may be a pipe)
    bool inFolder = false;    // found inside a packed folder, not named outright
    bool throughLink = false; // reached through a link inside a folder (--follow-links)
};

// SourceList is the entries to write, in order, held compactly: a package of a million files
// must not cost a million pairs of strings. Names live in blocks of text, folder paths in a
// text of their own, each entry in a small record; a file inside a packed folder keeps only
// its folder's path, its own being that path and the last segment of its name. operator[]
// gives an entry as a Source. A writer that is done with the first entries lets them go
// (forgetBefore), so that what waits to be written is all the list holds.
class SourceList {
public:
    // size is the number of entries.
    std::size_t size() const { return fBase + fRecords.size(); }
    // operator[] returns the entry at `index` (below size(), not forgotten).
    Source operator[](std::size_t index) const;
    // isDirectory is true when the entry at `index` is a directory, without building a Source.
    bool isDirectory(std::size_t index) const { return (record(index).flags & kDirectory) != 0; }
    // fileSize is the size recorded for the entry at `index`, without building a Source.
    std::uint64_t fileSize(std::size_t index) const { return record(index).size(); }
    // forgetBefore lets the entries before `index` go; they must not be asked for again.
    void forgetBefore(std::size_t index);

    // add appends `source`; inside a packed folder, `folder` (from addFolderPath) stands for
    // the folder that holds it, whose path joined with the last segment of the name is
    // source.file.
    void add(const Source& source, std::size_t folder = kNoFolder);
    // addFolderPath keeps the path of a folder whose files are added next and returns what
    // add takes for them.
    std::size_t addFolderPath(const std::string& path);
    // keepLastOfEachName removes every entry whose name comes again later, keeping the order.
    void keepLastOfEachName();

    // kNoFolder is the folder of an entry named outright.
    static const std::size_t kNoFolder = ~static_cast<std::size_t>(0);

private:
    enum : std::uint8_t {
        kDirectory = 1,
        kHasModified = 2,
        kRegular = 4,
        kInFolder = 8,
        kThroughLink = 16,
        kJoinedPath = 32 // the path is its folder's joined with the name's last segment
    };
    // Wide is a 64-bit value kept in two 32-bit halves, so that a record packs into 48 bytes.
    struct Wide {
        std::uint32_t low;
        std::uint32_t high;
        void set(std::uint64_t v) {
            low = static_cast<std::uint32_t>(v);
            high = static_cast<std::uint32_t>(v >> 32);
        }
        std::uint64_t get() const { return (std::uint64_t(high) << 32) | low; }
    };
    struct Record {
        std::uint32_t nameBlock; // the block of fNames holding the name
        std::uint32_t nameAt;    // where in it the name starts
        std::uint32_t nameSize;
        std::uint32_t path; // index in fPaths: its path, or its folder's (kJoinedPath)
        Wide bytes;
        Wide modified;
        Wide inode;
        std::uint16_t mode;   // st_mode, which fits 16 bits
        std::uint16_t device; // index in fDevices
        std::uint8_t flags;
        std::uint64_t size() const { return bytes.get(); }
    };
    const Record& record(std::size_t index) const { return fRecords[index - fBase]; }
    std::string_view nameOf(const Record& r) const {
        return std::string_view(fNames[r.nameBlock].get() + r.nameAt, r.nameSize);
    }
    // keepName stores a name in the last block of fNames (a new one when it does not fit).
    void keepName(const std::string& name, Record& r);
    std::uint32_t keepPath(const std::string& path);
    std::uint16_t deviceIndex(std::uint64_t device);

    static constexpr std::size_t kNameBlock = 1 << 20;
    std::vector<std::unique_ptr<char[]>> fNames; // blocks of names, freed as they are done
    std::size_t fNameUsed = 0;                   // bytes used in the last block
    std::size_t fNameRoom = 0;                   // its size
    std::deque<Record> fRecords; // a deque grows without copying, and frees from the front
    std::size_t fBase = 0;       // entries forgotten before fRecords.front()
    std::size_t fForgotten = 0;  // bytes of records let go since memory was last given back
    static constexpr std::size_t kTrimStep = 1 << 20;
    std::string fPathText;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> fPaths; // fPathText offset and size
    std::vector<std::uint64_t> fDevices;
};

// ExpandOptions are the choices of create and add about what a folder holds.
struct ExpandOptions {
    // followLinks packs what a link inside a folder names (each folder at most once) instead of
    // skipping the link with a warning.
    bool followLinks = false;
};

// expandSources turns operands into the entries to write, in order:
// - PATH: a file becomes the entry named by the path; a folder becomes a directory entry and,
//   recursively, its files and folders, each folder's contents sorted by name. Names are the
//   path as given, as zip -r names them: without a leading "/" or "./" and without "." or
//   ".." segments ("." itself packs a folder's contents without a directory entry for it).
// - NAME=FILE: the file FILE as the entry NAME, or the folder FILE packed under NAME/; a NAME
//   ending in "/" makes that directory entry alone, as it always did. A path holding "=" is
//   given as NAME=PATH.
// What an operand names outright is followed if it is a link and read whatever it is (a pipe
// included). Inside a folder a link is skipped with a warning on standard error: root packing a
// folder that another user can write must not pack whatever that user links to. With
// options.followLinks it is followed instead, and a folder reached a second time (through a
// link to a folder packed already, or back up) is skipped with a warning, so that links cannot
// multiply the entries. A name given twice is written once, at its last place. A path that is
// missing or unreadable, or anything but a file, a folder or a link inside a folder, throws
// Failure naming it, before anything is written.
SourceList expandSources(Args::const_iterator first, Args::const_iterator last,
                         const ExpandOptions& options = ExpandOptions());

// openSource opens the file of `source` for reading and returns its descriptor, or -1 with
// `error` set: it must still be the very file seen when the operands were expanded (same device
// and inode, a regular file if it was one), so that a file swapped meanwhile for a FIFO, a
// device or a link is not read. A regular file is opened without blocking, and inside a folder
// never through a link (unless it was reached through one).
int openSource(const Source& source, std::string& error);

// stampModified gives the entry of `source` the source file's or folder's modification time
// and Unix mode; it must be called before a file entry is opened for writing or a directory
// entry is created.
void stampModified(pkg::PkgEntry& entry, const Source& source);

} // namespace pkgtool
