// plat_utils.h: the file-system helpers shared by every installer database: the base folder,
// path joining and splitting, existence tests, folder creation with the installer's owner and
// permissions, database file copies, persistent file aliases, and template path matching.
// They keep C++ linkage and report failure only through their results; none logs.
#pragma once

#include "CapsiResult.h"

#include <cstdio>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <vector>

// kCapsiPathLimit: two path parts whose lengths add up to more than this are not joined.
constexpr size_t kCapsiPathLimit = 1024;

// capsiDbPath sets `out` to the base folder of all installer databases: the local-domain
// application-support folder followed by "/Orvex". False when that folder is not there.
bool capsiDbPath(std::string& out);

// capsiPathAppend sets `out` to `first`, then one "/" and `second` without its leading
// slashes; an empty `second` gives `first` unchanged. False, with `out` untouched, when the
// two lengths add up to more than kCapsiPathLimit.
bool capsiPathAppend(const std::string& first, const std::string& second, std::string& out);

// capsiPathBasename sets `out` to the last component of `path` by the POSIX basename rules.
bool capsiPathBasename(const std::string& path, std::string& out);

// capsiPathParent sets `out` to `path` without its last component by the POSIX dirname rules.
bool capsiPathParent(const std::string& path, std::string& out);

// capsiPathExists, capsiFileExists and capsiDirectoryExists test the path's own status (a
// symbolic link is not followed): anything, a regular file, a folder.
bool capsiPathExists(const std::string& path);
bool capsiFileExists(const std::string& path);
bool capsiDirectoryExists(const std::string& path);

// capsiGetFileModTime returns the path's own modification time in seconds since 1970, or 0
// when its status cannot be read.
time_t capsiGetFileModTime(const std::string& path);

// capsiCreateDirectory creates one folder with mode 0775 (mask 002 for the call) in its parent,
// which is opened as orvex::sys::openFolder opens folders (a link on the way is followed only
// where nobody else can have planted it): 0 when created or already a folder that opens so,
// 4 when something else is there or creation failed, 10 when the name is too long, 11 when
// permission is denied or the caller is not the super-user.
int capsiCreateDirectory(const std::string& path);

// capsiCreatePath creates `path` and every missing parent with capsiCreateDirectory: 0 when
// the folder is there afterwards, 4 when a non-folder is in the way, else the failing code.
int capsiCreatePath(const std::string& path);

// capsiSetDBMod gives the regular file `path`, opened as openRegularFile opens it, the mode
// 0644 through that descriptor: 0, or -1 with errno set (also for anything but such a file).
int capsiSetDBMod(const std::string& path);

// capsiSetDbAccess gives `folder` and then `folder`/`name`, each only if it exists, owner 0
// and group 80 (when the caller is the super-user) and the permissions of a database folder
// (0755, shared 01777) or file (0644, shared 0666). Both are changed through descriptors opened
// without following a link (the folder as orvex::sys::openFolder resolves it); a file that is
// not a regular file with one name is left alone. Failures are ignored; the result is 0.
int capsiSetDbAccess(const std::string& folder, const std::string& name, bool shared);

// capsiFlushFileBuffers does nothing: closing an SQLite connection already synchronises.
void capsiFlushFileBuffers(const std::string& path);

// openRegularFile opens the regular file `path` for reading, once, and sets `status` from that
// descriptor; -1 with errno set otherwise. The folder holding it is opened as
// orvex::sys::openFolder opens folders, and a link at the name is followed only when that
// folder passes orvex::sys::trustedFolder: a name in a folder that others can write (a medium
// in /tmp, the shared cache) is never read through a link planted there. Opening does not wait
// (a FIFO put in the file's place is refused, not waited on); the descriptor then reads as
// usual.
int openRegularFile(const std::string& path, struct stat& status);

// openFile opens `path` as openRegularFile does, for reading as a C stream, or returns null.
FILE* openFile(const std::string& path);

// capsiLoadFileContents replaces `bytes` with the contents of `path`, opened once as
// openRegularFile opens it: true when the whole
// file was read (an empty file gives an empty vector), false when it cannot be examined,
// opened or fully read.
bool capsiLoadFileContents(const std::string& path, std::vector<unsigned char>& bytes);

// capsiCopyDatabaseFile copies `source` (opened once as openRegularFile opens it) over
// `destination` and gives the copy mode 0644. The
// copy is written beside the destination and renamed over it only when complete, so a failed
// copy leaves the destination as it was and no partial file behind. True after a full copy.
bool capsiCopyDatabaseFile(const std::string& source, const std::string& destination);

// capsiCopyFileWithProgress copies `source` to `destination` in blocks of 16384 bytes,
// telling `progress` the percentage written after each block: 0 done (mode 0644), 1 failed, 2
// cancelled by a non-zero answer. Like capsiCopyDatabaseFile it writes beside the destination
// and renames over it only when complete, so a failed or cancelled copy leaves no destination
// of its own and nothing at that name is ever opened or truncated. An empty source is copied
// without any progress call. A null `progress` is never called.
int capsiCopyFileWithProgress(const std::string& source, const std::string& destination,
                              CapsiProgressFunction progress);

// pdbiGetAliasDataForFile sets `out` to the alias text (Base64 of a persistent file
// reference) of the existing file or folder `path`; false, with `out` untouched, on failure.
bool pdbiGetAliasDataForFile(const std::string& path, std::string& out);

// pdbiGetAliasDataStringToPath sets `out` to the current path of the file or folder that the
// alias text refers to, also after it was moved where the file system allows it; false when
// the text is not an alias or nothing is found.
bool pdbiGetAliasDataStringToPath(const std::string& text, std::string& out);

// EliminateMatchingPathComponentsFromEnd strips equal last components from the template and
// the real path while the template is not `token` and the real path is not "/"; two equal
// paths both become "/". Callers then compare the template with `token`: when equal, what is
// left of the real path is the folder that the token stands for. Always true.
bool EliminateMatchingPathComponentsFromEnd(std::string& templatePath, std::string& realPath,
                                            const std::string& token);
