// UpdateInPlace.h: changing a package file in place, with entries written straight into it.
#pragma once

#include <pkglib/PkgExport.h>
#include <pkglib/PkgTypes.h>

namespace pkg {

// beginUpdateInPlace starts the update that doUNSAFEUpdateInPlace makes and commits at once,
// leaving it open: the package file itself keeps its unchanged entries where they are, its
// old central directory and end records are saved in the package's journal (synced) and cut
// off, and the entries queued so far are written after the entries kept. Files written during
// the update go straight into the package file after them, as into a new file (the first
// writer directly, raw or deflating); endUpdate writes the directory and end records, syncs
// the file and removes the journal. Until then a failure, cancelUpdate, close or a killed
// process leaves the package as it was (the next open for writing restores it). It fails as
// doUNSAFEUpdateInPlace does (PkgErr_UpdateInProgress, PkgErr_UpdateRequiresWrite for a package
// opened without output, PkgErr_UnsupportedOperation for a package that is not a ZIP package);
// a failure once the update started abandons it, which stays in progress for cancelUpdate.
PKGLIB_API void beginUpdateInPlace(PkgPackage& package);

} // namespace pkg
