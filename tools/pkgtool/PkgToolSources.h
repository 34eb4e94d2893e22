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
};

// expandSources turns operands into the entries to write, in order:
// - PATH: a file becomes the entry named by the path; a folder becomes a directory entry and,
//   recursively, its files and folders, each folder's contents sorted by name. Names are the
//   path as given, as zip -r names them: without a leading "/" or "./" and without "." or
//   ".." segments ("." itself packs a folder's contents without a directory entry for it).
// - NAME=FILE: the file FILE as the entry NAME, or the folder FILE packed under NAME/; a NAME
//   ending in "/" makes that directory entry alone, as it always did. A path holding "=" is
//   given as NAME=PATH.
// Links are followed, and what an operand names outright is read whatever it is (a pipe
// included). A name given twice is written once, at its last place. A path that is missing or
// unreadable, anything but a file or a folder inside a folder, or a folder inside itself
// (through a link) throws Failure naming it, before anything is written.
std::vector<Source> expandSources(Args::const_iterator first, Args::const_iterator last);

// stampModified gives the file entry of `source` the source file's modification time; it must
// be called before the entry is opened for writing.
void stampModified(const pkg::SPRefType<pkg::PkgFile>& file, const Source& source);

} // namespace pkgtool
