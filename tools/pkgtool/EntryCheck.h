// EntryCheck.h: reading an entry's whole content while checking it against its record, for
// the verbs that must notice damaged data (cat, test).
#pragma once

#include "PkgTool.h"

#include <cstdint>
#include <functional>
#include <string>

namespace pkgtool {

// Checked is what reading one entry found.
struct Checked {
    std::uint32_t crc = 0;      // CRC-32 of the bytes read
    std::uint32_t recorded = 0; // CRC-32 the record gives
    std::uint64_t size = 0;     // bytes read

    // matches is true when the bytes read are the recorded ones.
    bool matches() const { return crc == recorded; }
    // mismatch says what differs, e.g. "CRC-32 is 1a2b3c4d, the record says 5e6f7a8b".
    std::string mismatch() const;
};

// readChecked reads the whole content of `file`, hands every block to `sink` (when given) and
// returns its CRC-32 beside the recorded one. A failure of the stream (damaged deflate data,
// an entry the library cannot decode) is thrown as the package exception.
Checked readChecked(const pkg::SPRefType<pkg::PkgFile>& file,
                    const std::function<void(const char*, std::size_t)>& sink = nullptr);

} // namespace pkgtool
