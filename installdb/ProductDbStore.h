// Internal helpers shared by the files of the product database.
#pragma once

#include "CapsSession.h"

class CapsiDataStore;

namespace installdb {

// gPdbDbFile describes "pdb.db" in the "caps" folder and its store flags.
extern const DbFileSpec gPdbDbFile;

// pdbNow is the current time in seconds since 1970, as the tables record it.
long pdbNow();

} // namespace installdb
