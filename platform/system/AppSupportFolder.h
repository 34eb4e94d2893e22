// AppSupportFolder.h: the stand-in for the system's lookup of the local-domain
// application-support folder.
#pragma once

#include <string>

namespace orvex::sys {

// findLocalAppSupportFolder sets `out` to localAppSupportFolder() ("$ORVEX_ROOT/var/lib")
// when that folder exists; like the system's lookup without creation, it returns false when the
// folder is missing. In a sandbox the stand-in system first supplies the folder, as every real
// system has it (supplyFixedFolders).
bool findLocalAppSupportFolder(std::string& out);

} // namespace orvex::sys
