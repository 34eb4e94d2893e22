// StagingFiles.h: removing the library's staging files when the process is ended by a signal.
#pragma once

#include <pkglib/PkgExport.h>

namespace pkg {

// removeStagingFiles unlinks every staging file the library has made in this process and not
// yet removed: the files in the staging folder that hold entry content until a package is
// written. A process that ends on a signal (SIGINT, SIGTERM, SIGHUP) calls it from its signal
// handler, so that the interrupted update leaves none of them behind; it is safe there: it
// only calls unlink(2) on names kept in a fixed table, and neither allocates nor locks. The
// table holds up to 1024 live staging files with paths of up to 1023 bytes; others are not
// kept in it and are left to the library's usual removal. A package whose staging files are
// gone cannot be written afterwards: call it only when the process ends.
PKGLIB_API void removeStagingFiles() noexcept;

} // namespace pkg
