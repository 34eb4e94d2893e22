#ifndef DRAFTEL_HOSTSUITES_H
#define DRAFTEL_HOSTSUITES_H

// The host's suite tables, one function per source file that implements them. Host uses these
// to fill its catalogue; nothing outside the host includes this header.

#include "SuiteCatalog.h"
#include "sdk/DraftelSuites.h"

#include <string>

namespace draftel {

// Unimplemented answers every entry that this host does not provide.
ASErr Unimplemented();

// FillUnused points every slot of `entries` at Unimplemented.
template <size_t N>
void FillUnused(DTUnusedEntry (&entries)[N]) {
    for (auto& entry : entries)
        entry = Unimplemented;
}

// FillPlatformSpec fills the platform file record of the local `path`.
void FillPlatformSpec(const std::string& path, HXPlatformFileSpecification& spec);

// BasicSuiteTable returns the one basic suite that every message header carries.
const HXBasicSuite* BasicSuiteTable();

// OfferShellSuites and the other Offer functions put their suites into `catalog` under each
// suite's name and version, for plug-ins to acquire.
void OfferShellSuites(SuiteCatalog& catalog);      // access, plug-ins, notifier, context, dialogs
void OfferStringSuites(SuiteCatalog& catalog);     // Unicode strings and blocks
void OfferFilePathSuite(SuiteCatalog& catalog);    // file paths
void OfferFileFormatSuites(SuiteCatalog& catalog); // file formats and the interface suite
void OfferArtSuites(SuiteCatalog& catalog);        // art sets, placed art, art
void OfferIdleSuites(SuiteCatalog& catalog);       // folders, runtime, string format utils, user

} // namespace draftel

#endif
