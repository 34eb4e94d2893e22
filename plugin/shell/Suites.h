#ifndef ORVEX_SHELL_SUITES_H
#define ORVEX_SHELL_SUITES_H

#include "sdk/DraftelSuites.h"

// The host's basic suite, stored by PluginMain from the header of every message; null before the
// first message.
extern const HXBasicSuite* sHXBasic;

// The suite globals filled by the suite table while the plug-in is started, null otherwise.
extern const HXAccessSuite* sHXAccess;
extern const HXPluginsSuite* sHXPlugins;
extern const DTNotifierSuite* sDTNotifier;
extern const DTContextSuite* sDTAppContext;
extern const QLXBasicSuite* sQLXBasic;
extern const DTUnicodeStringSuite* sDTUnicodeString;
extern const HXBlocksSuite* sHXBlocks;
extern const DTFilePathSuite* sDTFilePath;
extern const DTFileFormatSuite* sDTFileFormat;
extern const HXInterfaceSuite* sHXInterface;
extern const DTArtSetSuite* sDTArtSet;
extern const DTPlacedSuite* sDTPlaced;
extern const DTArtSuite* sDTArt;
extern const DTFoldersSuite* sDTFolders;
extern const DTRuntimeSuite* sDTRuntime;
extern const DTStringFormatUtilsSuite* sDTStringFormatUtils;
extern const DTUserSuite* sDTUser;

// ImportSuite is one row of a suite table: the suite's name and version and the global that
// receives it. A row with a null name ends a table; in the import table, a terminator whose
// version is kOptionalSuitesMarker is followed by optional rows up to the next null name.
struct ImportSuite {
    const char* name;
    int32_t version;
    const void** suite;
};

// kOptionalSuitesMarker ('OPTS') in a terminator's version announces optional suites.
constexpr int32_t kOptionalSuitesMarker = dtFourCC("OPTS");

// gBasicSuites and gImportSuites are the plug-in's two suite tables; all seventeen are required.
extern ImportSuite gBasicSuites[];
extern ImportSuite gImportSuites[];

// Suites acquires every suite of both tables when it is constructed and releases them when it
// is destroyed. All tables share one acquisition count: only the holder that brings it from 0
// to 1 acquires, only the one that brings it back to 0 releases.
class Suites {
public:
    // Suites acquires the plug-in's tables; the outcome is in Error(). It never throws.
    Suites();

    // Suites acquires the given tables instead (`basic` ends at a null name, `import` as
    // gImportSuites); used where a plug-in carries tables of its own.
    Suites(ImportSuite* basic, ImportSuite* import);

    // ~Suites calls ReleaseSuites() and ignores its result.
    ~Suites();

    Suites(const Suites&) = delete;
    Suites& operator=(const Suites&) = delete;

    // Error is 0, or the host's code for the first required suite it refused.
    ASErr Error() const { return fError; }

    // ReleaseSuites drops this holder; the last holder releases every acquired suite and clears
    // its global. It returns 0 or the code of the first release that failed (the suites after
    // it stay held).
    ASErr ReleaseSuites();

    // acquire_Optional_Suites retries the optional suites that are still missing; failures are
    // ignored. It does nothing when there are none or all are held.
    void acquire_Optional_Suites();

    // OptionalTotal, RequiredCount and OptionalAcquired report the table's counters.
    uint16_t OptionalTotal() const { return fOptionalTotal; }
    uint16_t RequiredCount() const { return fRequiredCount; }
    uint16_t OptionalAcquired() const { return fOptionalAcquired; }

    // fAcquiredCount is the number of holders of the acquired suites, shared by all tables.
    static uint16_t fAcquiredCount;

private:
    void Acquire();
    const ImportSuite* OptionalRows() const;

    ImportSuite* fBasic;
    ImportSuite* fImport;
    ASErr fError;
    uint16_t fOptionalTotal;
    uint16_t fRequiredCount;
    uint16_t fOptionalAcquired;
};

#endif
