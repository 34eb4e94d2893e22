// PkgPropertyName: the names of per-package and per-entry properties.
#pragma once

namespace pkg {

// PkgPropertyName names a property. Zip properties (0 to 4 per entry, 1000 for the package)
// mirror ZIP header fields; generic properties (2000 to 2002, per entry) live in the package's
// properties document.
// The underlying type is fixed so that any number a caller passes is a value it can hold.
enum PkgPropertyName : int {
    kPropDOSDate = 0,        // zip, entry: 16-bit DOS date as iToHexString (4 digits)
    kPropDOSTime = 1,        // zip, entry: 16-bit DOS time as iToHexString (4 digits)
    kPropMacTypeCreator = 2, // zip, entry: 8 bytes type then creator, encodeHexString (16 digits)
    kPropUnixMode = 3,       // zip, entry: Unix st_mode in octal digits (written with host Unix)
    kPropUnixTime = 4,       // zip, entry: modification time, decimal seconds since 1970 UTC
    kPropComment = 1000,     // zip, package: the archive comment, plain UTF-8
    kPropDateTime = 2000,    // generic, entry: free text, document key "datetime"
    kPropMacType = 2001,     // generic, entry: free text, document key "mac_type"
    kPropMacCreator = 2002   // generic, entry: free text, document key "mac_creator"
};

} // namespace pkg
