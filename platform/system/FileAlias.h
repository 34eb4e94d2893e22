// FileAlias.h: the stand-in for file-system alias records: a persistent reference to a file
// or folder that still finds it after it was moved or renamed on the same file system.
//
// A record holds the kernel's file handle of the item (name_to_handle_at) where the file
// system offers one, the mount point it belongs to, its device and inode numbers and the
// absolute path it had. Resolving tries the handle first (open_by_handle_at, which needs the
// CAP_DAC_READ_SEARCH capability, in practice the super-user) and reads the item's current
// path back from the kernel; when that is not possible it falls back to the recorded path,
// which must still name an item. Without a handle a moved item is not found.
#pragma once

#include <string>
#include <vector>

namespace orvex::sys {

// makeFileAlias fills `record` with the alias record of the existing item `path` (symbolic
// links are followed, as the system's references do); false when the item cannot be found.
bool makeFileAlias(const std::string& path, std::vector<unsigned char>& record);

// resolveFileAlias sets `path` to the current absolute path of the item `record` refers to;
// false when the record is malformed or the item cannot be found.
bool resolveFileAlias(const std::vector<unsigned char>& record, std::string& path);

} // namespace orvex::sys
