// AppSupportFolder.h: the stand-in for the system's lookup of the local-domain
// application-support folder.
#pragma once

#include <string>

namespace orvex::sys {

// findLocalAppSupportFolder sets `out` to localAppSupportFolder() ("$ORVEX_ROOT/var/lib")
// when that folder exists; like the system's lookup without creation, it creates nothing and
// returns false when the folder is missing.
bool findLocalAppSupportFolder(std::string& out);

} // namespace orvex::sys
