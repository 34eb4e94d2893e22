// ExtractCommand.h: pkgtool extract, the plug-in's own extraction run from the command line.
#pragma once

#include "PkgTool.h"

namespace pkgtool {

// kExitCRCMismatch is the exit status of an extraction that found an entry whose content does
// not match the CRC-32 of its record.
const int kExitCRCMismatch = kExitDamaged;

// runExtract writes every entry of PKG below DIR (created when missing) with the plug-in's
// ZipPackage wrapper, in central-directory order. A package that does not open fails with the
// library's error; a file that cannot be written fails with a Failure; a CRC mismatch reports
// the failure and returns kExitCRCMismatch.
int runExtract(Context& ctx, const Invocation& call);

} // namespace pkgtool
