// ExtractJob: one central record as the extraction engine writes it.
#pragma once

#include <cstdint>
#include <string>

namespace pkg {
namespace zip {

// ExtractJob is what the engine needs of one record to read and write it. A thread fills its one
// job from the plan and the central directory for each entry it takes (the plan keeps a few
// bytes per entry, not a job), so that the threads never touch the package's objects.
struct ExtractJob {
    // fName is the record's name as the archive stores it, to its first NUL; fPath its segments
    // below the folder, joined by "/", or empty for the folder itself and for a job not written.
    std::string fName;
    std::string fPath;
    bool fFolder = false;        // a folder record (name ending in "/")
    bool fWrite = true;          // false: the record is only checked (a skipped name)
    std::uint16_t fMethod = 0;   // the record's compression method
    std::uint16_t fFlags = 0;    // its general purpose flags
    std::uint16_t fNameLen = 0;  // the central record's name length
    std::uint16_t fExtraLen = 0; // its extra field's length, when known (a guess for reading)
    std::uint16_t fDosDate = 0;
    std::uint16_t fDosTime = 0;
    // fExactTime is the UTC modification time an extra block records, when fHasExactTime.
    bool fHasExactTime = false;
    std::int64_t fExactTime = 0;
    std::uint32_t fExactNanos = 0;
    std::uint32_t fCRC32 = 0;
    std::uint32_t fMode = 0; // permission bits to give the file or folder; 0: the default
    std::uint64_t fHeaderOffset = 0;
    std::uint64_t fCompressedSize = 0;
    std::uint64_t fSize = 0;
    // fDataLimit is where the next record's local header begins (or the end of the file): the
    // entry's data must end there, so that no two entries share bytes.
    std::uint64_t fDataLimit = 0;
};

} // namespace zip
} // namespace pkg
