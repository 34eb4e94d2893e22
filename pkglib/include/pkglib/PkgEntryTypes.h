// PkgEntryType and CompressionMethod: the small enumerations of the package entry model.
#pragma once

namespace pkg {

// PkgEntryType is the kind of an entry. PkgEntry_None is only returned by entryExists, for a
// name that has no entry or whose entry is deleted.
enum PkgEntryType { PkgEntry_None = 0, PkgEntry_File = 1, PkgEntry_Directory = 2 };

// CompressionMethod holds the ZIP method field of an entry: stored (0) or deflated (8). No other
// value is accepted for an entry. A package's default method may be -1, which entries read as
// deflated, so the type is wide enough for it.
enum CompressionMethod : int { stored = 0, deflated = 8 };

} // namespace pkg
