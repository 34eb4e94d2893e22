// PkgToolStdio.h: "-" as a package operand, standard input for the readers and standard output
// for create. A ZIP file is read from its end (the central directory) and written with seeks
// back to its local headers, so both go through a private temporary file that has no name.
#pragma once

#include "PkgTool.h"

#include "support/TrustedPath.h"

#include <string>

namespace pkgtool {

// kStandardStream is the operand that names standard input or output.
const char kStandardStream[] = "-";

// kStandardInputName and kStandardOutputName are how messages name "-".
const char kStandardInputName[] = "(standard input)";
const char kStandardOutputName[] = "(standard output)";

// privateTemporaryFile returns a new file for reading and writing in $TMPDIR (or /tmp) that no
// name reaches (O_TMPFILE; where the file system has none, a file made exclusively, 0600, and
// unlinked at once); throws Failure when it cannot.
orvex::sys::UniqueFd privateTemporaryFile();

// spoolStandardInput copies all of standard input into a privateTemporaryFile and returns it,
// positioned at its start; throws Failure when standard input is a terminal, cannot be read or
// the copy not written.
orvex::sys::UniqueFd spoolStandardInput();

// refuseTerminalOutput throws Failure when standard output is a terminal, as zip refuses to
// write an archive there.
void refuseTerminalOutput();

// refuseStandardStream throws UsageError when `operand` is "-" for `verb`, which changes or
// writes a package file in place and has no use for standard input or output.
void refuseStandardStream(const std::string& operand, const std::string& verb);

// copyToStandardOutput writes the whole file `fd` (from its start) to standard output; throws
// Failure when a write fails (a closed pipe included).
void copyToStandardOutput(int fd);

} // namespace pkgtool
