// EntryCheck.h: reading an entry's whole content, which the library holds against the entry's
// record, for the verbs that must notice damaged data (cat, test).
#pragma once

#include "PkgTool.h"

#include <cstdint>
#include <functional>
#include <string>

namespace pkgtool {

// readChecked reads the whole content of `file`, hands every block to `sink` (when given) and
// returns the number of bytes read. Content that does not match its record's CRC-32,
// damaged deflate data and an entry the library cannot decode are thrown as the package
// exception (PkgErr_Decompress for damage).
std::uint64_t readChecked(const pkg::SPRefType<pkg::PkgFile>& file,
                          const std::function<void(const char*, std::size_t)>& sink = nullptr);

} // namespace pkgtool
