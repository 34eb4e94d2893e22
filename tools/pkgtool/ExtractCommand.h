// ExtractCommand.h: pkgtool extract, the package library's extraction engine on the command line.
#pragma once

#include "PkgTool.h"

namespace pkgtool {

// runExtract handles `extract [-j N] [-n] [-o] [-k] [-x PATTERN] PKG DIR [NAME...]`: it writes
// the entries of PKG that the NAMEs and -x choose (see NameSelection.h; a NAME that matches
// nothing: kExitNoMatch before anything is made) below DIR, made when missing, on N threads
// (default: one per core it may run on). A file that exists is replaced unless -n is given
// (-o, the default, says so); every entry skipped or written otherwise than stored gets a
// warning line and a count on standard error. With -k damaged entries are left out, named and
// counted, the others written, and the status is kExitDamaged. Files are written under
// temporary names and renamed when complete, get the DOS time of their entry and, for entries made
// on Unix, its mode; no link in DIR is followed. Any failure removes what the run made and names
// the entry and its cause: a package or system error is thrown on with Context::entry set, for
// main's "pkgtool: PKG: ENTRY: MESSAGE (code N)"; damaged data (content that does not match the
// CRC-32 of its record, deflated data that does not inflate) is reported here and returns
// kExitDamaged. SIGINT and SIGTERM stop the run, remove what it made and end the process by the
// signal. A failed or stopped run that made DIR (and folders above it) removes them too.
int runExtract(Context& ctx, const Invocation& call);

} // namespace pkgtool
