// ProductDatabase: the hook's read-only use of the installer's product database, kept behind
// three calls so that host discovery reads like its log.
#pragma once

#include <string>

namespace hookdb {

// ProductSession is an open product database; opaque to the hook.
struct ProductSession;

// openProductDatabase opens the product database without creating it; null when it is missing
// or cannot be opened.
ProductSession* openProductDatabase();

// InstalledState is the answer of an installed-state lookup: `result` is the database layer's
// result code (0 for success), `state` the installed-state value (0 not installed, 1 installed
// where recorded, 2 installed elsewhere and found, 3 recorded but missing), `folder` the install
// folder when the lookup delivered one (`hasFolder`).
struct InstalledState {
    int result = 0;
    int state = 0;
    bool hasFolder = false;
    std::string folder;
};

// installedPayloadState runs the installed-state lookup for `payloadID`.
InstalledState installedPayloadState(ProductSession* session, const char* payloadID);

// closeProductDatabase commits and closes the session; its result is not needed by the hook.
void closeProductDatabase(ProductSession* session);

} // namespace hookdb
