/*
 * Defines the suite globals and two tables that tie each of them except sHXBasic to a suite name
 * and version, then fills and clears them through sHXBasic. sHXBasic must therefore be set before
 * a Suites object is constructed. The constructor walks the basic table, then the import table,
 * and stops at the first refusal; a release walks them in the same order. The static
 * fAcquiredCount lets several objects share one set of globals, while the error and the row
 * counters belong to each object.
 */
#include "Suites.h"

#include <initializer_list>

const HXBasicSuite* sHXBasic = nullptr;

const HXAccessSuite* sHXAccess = nullptr;
const HXPluginsSuite* sHXPlugins = nullptr;
const DTNotifierSuite* sDTNotifier = nullptr;
const DTContextSuite* sDTAppContext = nullptr;
const QLXBasicSuite* sQLXBasic = nullptr;
const DTUnicodeStringSuite* sDTUnicodeString = nullptr;
const HXBlocksSuite* sHXBlocks = nullptr;
const DTFilePathSuite* sDTFilePath = nullptr;
const DTFileFormatSuite* sDTFileFormat = nullptr;
const HXInterfaceSuite* sHXInterface = nullptr;
const DTArtSetSuite* sDTArtSet = nullptr;
const DTPlacedSuite* sDTPlaced = nullptr;
const DTArtSuite* sDTArt = nullptr;
const DTFoldersSuite* sDTFolders = nullptr;
const DTRuntimeSuite* sDTRuntime = nullptr;
const DTStringFormatUtilsSuite* sDTStringFormatUtils = nullptr;
const DTUserSuite* sDTUser = nullptr;

namespace {

// One row type serves globals of different suite types because the slot is untyped. The compiler
// cannot check that a row's name matches its global, so the two must be kept in step by hand.
template <typename T>
const void** Slot(const T** global) {
    return reinterpret_cast<const void**>(global);
}

} // namespace

ImportSuite gBasicSuites[] = {
    {kHXAccessSuite, kHXAccessSuiteVersion, Slot(&sHXAccess)},
    {kHXPluginsSuite, kHXPluginsSuiteVersion, Slot(&sHXPlugins)},
    {kDTNotifierSuite, kDTNotifierSuiteVersion, Slot(&sDTNotifier)},
    {kDTContextSuite, kDTContextSuiteVersion, Slot(&sDTAppContext)},
    {kQLXBasicSuite, kQLXBasicSuiteVersion, Slot(&sQLXBasic)},
    {nullptr, 0, nullptr},
};

ImportSuite gImportSuites[] = {
    {kDTUnicodeStringSuite, kDTUnicodeStringSuiteVersion, Slot(&sDTUnicodeString)},
    {kHXBlocksSuite, kHXBlocksSuiteVersion, Slot(&sHXBlocks)},
    {kDTFilePathSuite, kDTFilePathSuiteVersion, Slot(&sDTFilePath)},
    {kDTFileFormatSuite, kDTFileFormatSuiteVersion, Slot(&sDTFileFormat)},
    {kHXInterfaceSuite, kHXInterfaceSuiteVersion, Slot(&sHXInterface)},
    {kDTArtSetSuite, kDTArtSetSuiteVersion, Slot(&sDTArtSet)},
    {kDTPlacedSuite, kDTPlacedSuiteVersion, Slot(&sDTPlaced)},
    {kDTArtSuite, kDTArtSuiteVersion, Slot(&sDTArt)},
    {kDTFoldersSuite, kDTFoldersSuiteVersion, Slot(&sDTFolders)},
    {kDTRuntimeSuite, kDTRuntimeSuiteVersion, Slot(&sDTRuntime)},
    {kDTStringFormatUtilsSuite, kDTStringFormatUtilsSuiteVersion, Slot(&sDTStringFormatUtils)},
    {kDTUserSuite, kDTUserSuiteVersion, Slot(&sDTUser)},
    {nullptr, 0, nullptr}, // no optional suites
};

uint16_t Suites::fAcquiredCount = 0;

Suites::Suites() : Suites(gBasicSuites, gImportSuites) {}

Suites::Suites(ImportSuite* basic, ImportSuite* import)
    : fBasic(basic), fImport(import), fError(kNoErr), fOptionalTotal(0), fRequiredCount(0),
      fOptionalAcquired(0) {
    Acquire();
}

Suites::~Suites() {
    (void)ReleaseSuites();
}

void Suites::Acquire() {
    if (fAcquiredCount == 0) {
        // An error set here also stops both loops below before they call through a null sHXBasic.
        fError = sHXBasic ? kNoErr : kBadParameterErr;
        for (ImportSuite* table : {fBasic, fImport}) {
            for (ImportSuite* row = table; fError == kNoErr && row->name; ++row) {
                fError = sHXBasic->AcquireSuite(row->name, row->version, row->suite);
                if (fError == kNoErr && !*row->suite)
                    fError = kSuiteNotFoundErr;
                if (fError != kNoErr)
                    *row->suite = nullptr; // only suites really held are released later
            }
        }
        // A failed attempt leaves the count at 0, so the next object tries again, and
        // ReleaseSuites on this one still gives back the rows acquired before the refusal.
        if (fError == kNoErr)
            ++fAcquiredCount;
    } else {
        ++fAcquiredCount;
    }

    // Each object counts the rows for itself, even when it acquired nothing, because OptionalRows
    // needs fRequiredCount to find the terminator. The basic table is not counted, so the
    // plug-in's own tables give 12.
    const ImportSuite* row = fImport;
    while (row->name) {
        ++fRequiredCount;
        ++row;
    }
    if (row->version == kOptionalSuitesMarker) {
        for (++row; row->name; ++row)
            ++fOptionalTotal;
    }

    if (fError == kNoErr)
        acquire_Optional_Suites();
}

const ImportSuite* Suites::OptionalRows() const {
    // With gImportSuites the terminator is at index 12 and its version is 0, so the result is
    // null.
    const ImportSuite* terminator = fImport + fRequiredCount;
    return terminator->version == kOptionalSuitesMarker ? terminator + 1 : nullptr;
}

void Suites::acquire_Optional_Suites() {
    const ImportSuite* rows = OptionalRows();
    if (!rows || !sHXBasic || fOptionalAcquired >= fOptionalTotal)
        return;
    for (uint16_t i = 0; i < fOptionalTotal; ++i) {
        const ImportSuite& row = rows[i];
        if (*row.suite)
            continue;
        if (sHXBasic->AcquireSuite(row.name, row.version, row.suite) == kNoErr && *row.suite)
            ++fOptionalAcquired;
        else
            *row.suite = nullptr;
    }
}

ASErr Suites::ReleaseSuites() {
    // The test keeps the unsigned count from wrapping to 65535 when the acquisition failed and the
    // count is already 0.
    if (fAcquiredCount > 0)
        --fAcquiredCount;
    if (fAcquiredCount > 0)
        return kNoErr;
    if (!sHXBasic)
        return kBadParameterErr;

    for (ImportSuite* table : {fBasic, fImport}) {
        for (ImportSuite* row = table; row->name; ++row) {
            if (!*row->suite)
                continue;
            // A failure leaves this global set and the count at 0, so another call skips the rows
            // already cleared and resumes here.
            ASErr error = sHXBasic->ReleaseSuite(row->name, row->version);
            if (error)
                return error;
            *row->suite = nullptr;
        }
    }

    const ImportSuite* rows = OptionalRows();
    for (uint16_t i = 0; rows && fOptionalAcquired > 0 && i < fOptionalTotal; ++i) {
        const ImportSuite& row = rows[i];
        if (*row.suite) {
            ASErr error = sHXBasic->ReleaseSuite(row.name, row.version);
            if (error)
                return error;
            *row.suite = nullptr;
        }
        --fOptionalAcquired;
    }
    return kNoErr;
}
