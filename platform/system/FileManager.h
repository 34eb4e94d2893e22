// FileManager: whole-tree file operations with the semantics of the platform's file manager,
// which the installer hook uses to put plug-in bundles into hosts and take them out again.
// Every failure comes back as false with a readable description of what went wrong.
//
// The hook runs as the super-user in folders that other users can write, so each operation
// resolves the folder holding its item once (orvex::sys::openFolder: a symbolic link on the way
// is followed only where nobody else can have planted it) and works below it by descriptor. A
// link found where a folder or a file is expected is never followed: removing takes the link
// itself, every other operation fails.
#pragma once

#include <string>
#include <vector>

namespace orvex::sys {

// copyItem copies the file, folder tree or symbolic link at `source` to `target`. The target
// must not exist yet: an existing item there is never replaced or merged into, and the copy then
// fails. Regular files keep their permission bits plus write permission for their new owner (a
// copy taken off read-only media can later be removed by that owner); symbolic links are copied
// as links. A copy that fails half-way removes what it had made. Returns true on success; on
// failure `error` receives a description such as "\"A.aip\" couldn't be copied to \"Formats\"
// because an item with the same name already exists."
bool copyItem(const std::string& source, const std::string& target, std::string& error);

// removeItem deletes the file, symbolic link or folder tree at `path` (links are removed, never
// followed, also when one takes the place of a folder while it is being removed). Returns true
// on success; on failure, including an item that does not exist, `error` receives a
// description.
bool removeItem(const std::string& path, std::string& error);

// removeEmptyFolder deletes the folder `path` when it is empty; false with a description
// otherwise (also for a link in its place).
bool removeEmptyFolder(const std::string& path, std::string& error);

// createDirectoryChain creates the folder `path` and every missing parent (mode 0755 before the
// umask). An existing folder counts as success; an existing non-folder, or a link that is not
// followed, is an error.
bool createDirectoryChain(const std::string& path, std::string& error);

// listDirectory fills `names` with the names of the items in the folder `path`, without "." and
// "..", in the order the file system returns them. Returns false with a description when the
// folder cannot be read.
bool listDirectory(const std::string& path, std::vector<std::string>& names, std::string& error);

// The functions below work inside a folder the caller has already opened (as openFolder opens
// it), so that a folder that others can write is named once and never again; `path` names that
// folder in messages and to the file-step probe.

// listDirectoryAt fills `names` as listDirectory does, for the open folder `folder`.
bool listDirectoryAt(int folder, const std::string& path, std::vector<std::string>& names,
                     std::string& error);

// clearFolderAt deletes everything inside the open folder `folder` as removeItem does (links
// are removed, never followed) and keeps the folder itself. Returns false with a description
// of the first item that could not be removed.
bool clearFolderAt(int folder, const std::string& path, std::string& error);

// setTreeWritableAt adds (true) or takes away (false) write permission on everything below the
// open folder `folder`, not on the folder itself: a folder is opened up before its contents
// and closed after them. Each item is opened without following a link and changed through
// that descriptor; links, items that are neither folder nor file, and files that have other
// names too (a hard link to someone else's file) are left as they are.
void setTreeWritableAt(int folder, const std::string& path, bool writable);

} // namespace orvex::sys
