// ExtractCommand.h: pkgtool extract, the package library's extraction engine on the command line.
#pragma once

#include "PkgTool.h"

namespace pkgtool {

// runExtract handles `extract [-j N] PKG DIR [NAME...]` (-j: `call` option 'j'): it writes the
// entries of PKG (or those named; a NAME ending in "/" takes everything below it) below DIR, made
// when missing, on N threads (default: one per core it may run on). Files are written under
// temporary names and renamed when complete, get the DOS time of their entry and, for entries made
// on Unix, its mode; no link in DIR is followed. Any failure removes what the run made and names
// the entry and its cause: a package or system error is thrown on with Context::entry set, for
// main's "pkgtool: PKG: ENTRY: MESSAGE (code N)"; damaged data (content that does not match the
// CRC-32 of its record, deflated data that does not inflate) is reported here and returns
// kExitDamaged. SIGINT and SIGTERM stop the run, remove what it made and end the process by the
// signal.
int runExtract(Context& ctx, const Invocation& call);

} // namespace pkgtool
