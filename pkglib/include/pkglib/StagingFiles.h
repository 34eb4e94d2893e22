// StagingFiles.h: removing the library's staging files when the process is ended by a signal.
#pragma once

#include <pkglib/PkgExport.h>

namespace pkg {

// removeStagingFiles unlinks every staging file the library has made in this process and not
// yet removed: the files in the staging folder that hold entry content until a package is
// written. A process that ends on a signal (SIGINT, SIGTERM, SIGHUP) calls it from its signal
// handler, so that the interrupted update leaves none of them behind; it is safe there: it
// only calls unlink(2) on names kept in a table that grows as files are staged, and neither
// allocates nor locks. Every staging file is in it: the library makes none whose path (1023
// bytes at most) the table cannot hold. A package whose staging files are gone cannot be
// written afterwards: call it only when the process ends.
PKGLIB_API void removeStagingFiles() noexcept;

} // namespace pkg
