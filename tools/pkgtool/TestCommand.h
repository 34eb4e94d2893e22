// TestCommand.h: pkgtool test, every entry of a package read and checked as unzip -t does.
#pragma once

#include "PkgTool.h"

namespace pkgtool {

// runTest handles `test [-j N] [-q] PKG [NAME...]`: it reads every file entry of PKG (or those
// NAMEs and -x select) whole, on N threads (default: one per core it may run on) through the
// extraction engine, and compares its CRC-32 with its record's; nothing is written. A progress
// line shows on a terminal unless -q. Each damaged entry (a CRC mismatch, data that does not
// decompress, a local header that cannot be read, data that overlaps another entry's) and each
// entry that cannot be checked (encrypted, or compressed with a method the library does not
// decode) gets one line "pkgtool: PKG: NAME: WHAT" on standard error, in the central
// directory's order; a summary "PKG: N files tested, D damaged" follows on standard output. It
// returns kExitDamaged when an entry is damaged, 1 when some could not be checked, kExitNoMatch
// when a NAME matches nothing, else 0; a package that does not open or read fails with the
// library's error.
int runTest(Context& ctx, const Invocation& call);

} // namespace pkgtool
