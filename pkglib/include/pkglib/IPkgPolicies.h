// IPkgPolicies: the optional policy object a caller may hand to the package factory.
#pragma once

#include <pkglib/PkgExport.h>

namespace pkg {

// IPkgPolicies answers the library's policy questions. Without a policies object every policy
// value is 0. The library asks three keys; kConformancePolicy answers a bit set of
// kConformanceMaintain and kConformanceStrict.
class PKGLIB_API IPkgPolicies {
public:
    // Policies are the keys the library asks.
    enum Policies {
        kDataDescriptorPolicy = 0, // 2: always mark entries with a data descriptor; 3: never
        kCRCPolicy = 1,            // 0 or 4: unseekable outputs take the announced CRC; 5: CRC 0
        kConformancePolicy = 100   // bit set of the two values below
    };

    // kConformanceMaintain keeps a package conforming: a bad or missing "mimetype" entry is
    // repaired on opening, and it may not be removed or misplaced.
    static const unsigned long kConformanceMaintain = 1;
    // kConformanceStrict refuses to open a package whose "mimetype" entry is missing or bad.
    static const unsigned long kConformanceStrict = 2;

    // ~IPkgPolicies releases the policy object.
    virtual ~IPkgPolicies() {}
    // getPolicy returns the value of the policy `key`.
    virtual unsigned long getPolicy(Policies key) const = 0;
};

} // namespace pkg
