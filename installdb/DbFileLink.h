// DbFileLink.h: what lies at a database's name in its folder, and whether a symbolic link there
// is followed. Links are refused where someone else could have planted one (a folder that others
// can write, such as the shared cache or /tmp) and followed where only the super-user or the
// caller can change the folder: there an administrator put the link, and refusing it would
// leave the installer without its database.
#pragma once

#include <string>

namespace installdb {

// DbFileState describes the name of one database file.
struct DbFileState {
    bool present = false;     // something has the name, a link that is not followed included
    bool regularFile = false; // a regular file: the name itself, or what a followed link names
    bool followLinks = false; // a link at the name is followed (see lookAtDbFile)
};

// lookAtDbFile tells what lies at `fileName` in the folder `dirPath`. The folder is opened as
// orvex::sys::openFolder opens it, and a link at the name is followed only when that folder
// passes orvex::sys::trustedFolder, the rule openFolder follows links by. A folder that is
// missing holds nothing; one that cannot be opened that way is looked at by name, following no
// link at the name.
DbFileState lookAtDbFile(const std::string& dirPath, const std::string& fileName);

} // namespace installdb
