// PkgToolSources.h: what create and add write, from their PATH and NAME=FILE operands.
#pragma once

#include "PkgTool.h"

#include <cstdint>
#include <ctime>
#include <string>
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
std::vector<Source> expandSources(Args::const_iterator first, Args::const_iterator last,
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
