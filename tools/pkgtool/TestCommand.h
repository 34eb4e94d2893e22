// TestCommand.h: pkgtool test, every entry of a package read and checked as unzip -t does.
#pragma once

#include "PkgTool.h"

namespace pkgtool {

// runTest reads every file entry of PKG whole and compares its CRC-32 with its record's. Each
// damaged entry (a CRC mismatch, data that does not decompress) and each entry that cannot be
// checked (encrypted, or compressed with a method other than stored and deflated) gets one line
// "pkgtool: PKG: NAME: WHAT" on standard error; a summary "PKG: N files tested, D damaged"
// follows on standard output. It returns kExitDamaged when an entry is damaged, 1 when some
// could not be checked, else 0; a package that does not open fails with the library's error.
int runTest(Context& ctx, const Invocation& call);

} // namespace pkgtool
