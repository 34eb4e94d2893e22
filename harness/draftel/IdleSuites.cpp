// Suites that plug-ins of this system acquire but never call: they exist so that acquiring them
// succeeds, and every entry answers kUnimplementedErr.

#include "HostSuites.h"

namespace draftel {

namespace {

template <typename Suite>
Suite MakeIdle() {
    Suite s = {};
    FillUnused(s.reserved);
    return s;
}

const DTFoldersSuite kFolders = MakeIdle<DTFoldersSuite>();
const DTRuntimeSuite kRuntime = MakeIdle<DTRuntimeSuite>();
const DTStringFormatUtilsSuite kStringFormatUtils = MakeIdle<DTStringFormatUtilsSuite>();
const DTUserSuite kUser = MakeIdle<DTUserSuite>();

} // namespace

void OfferIdleSuites(SuiteCatalog& catalog) {
    catalog.offer(kDTFoldersSuite, kDTFoldersSuiteVersion, &kFolders);
    catalog.offer(kDTRuntimeSuite, kDTRuntimeSuiteVersion, &kRuntime);
    catalog.offer(kDTStringFormatUtilsSuite, kDTStringFormatUtilsSuiteVersion, &kStringFormatUtils);
    catalog.offer(kDTUserSuite, kDTUserSuiteVersion, &kUser);
}

} // namespace draftel
