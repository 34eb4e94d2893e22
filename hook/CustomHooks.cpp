#include "sdk/CustomHooks.h"

#include "CustomHookSession.h"
#include "InstallModeProcs.h"
#include "ReinstallModeProcs.h"
#include "UninstallModeProcs.h"

#include <exception>
#include <string>

namespace {

typedef int (*ModeProc)(const CCustomHookSession&);

// Sizes all three tables and bounds the entry mode check; raising it without adding a procedure to
// each table would leave a null pointer to be called.
const uint32_t kEntryModeCount = 5;

// One column of procedures per install mode, indexed by entry mode.
const ModeProc gInstallProcs[kEntryModeCount] = {InstallPreSystemCheckProc, PrePayloadInstallProc,
                                                 PostPayloadInstallProc, InstallSessionOpenProc,
                                                 InstallSessionCloseProc};
// Position is the entry mode, so the order must match the other tables: kKXReinstall with entry
// mode 2 runs PostPayloadReinstallProc.
const ModeProc gReinstallProcs[kEntryModeCount] = {
    ReinstallPreSystemCheckProc, PrePayloadReinstallProc, PostPayloadReinstallProc,
    ReinstallSessionOpenProc, ReinstallSessionCloseProc};
const ModeProc gUninstallProcs[kEntryModeCount] = {
    UninstallPreSystemCheckProc, PrePayloadUninstallProc, PostPayloadUninstallProc,
    UninstallSessionOpenProc, UninstallSessionCloseProc};

} // namespace

extern "C" int32_t KXInstallerCustomHookInitSession(void* installerContext) {
    (void)installerContext;
    return 0;
}

extern "C" int32_t KXInstallerCustomHookCloseSession(void* installerContext) {
    (void)installerContext;
    return 0;
}

extern "C" int32_t KXInstallerCustomHookProc(const KXPropertyPair* propertyMap, uint32_t entryMode,
                                             int32_t installMode, uintptr_t hookContext,
                                             KXLogCallback logCallback) {
    const CCustomHookSession session(propertyMap, entryMode, installMode, hookContext, logCallback);
    const ModeProc* column = nullptr;
    switch (installMode) {
    case kKXInstall:
        column = gInstallProcs;
        break;
    case kKXReinstall:
        column = gReinstallProcs;
        break;
    case kKXUninstall:
        column = gUninstallProcs;
        break;
    // The install mode is judged first, so a call with both modes unsupported reports only this
    // one.
    default:
        session.log("Unsupported install mode specified.");
        return kKXHookUnsupportedInstallMode;
    }
    // The value is unsigned, so this one test suffices: 0 to 4 pass and 5 is the first refused.
    if (entryMode >= kEntryModeCount) {
        session.log("Unsupported entry mode specified.");
        return kKXHookUnsupportedEntryMode;
    }
    // Nothing the tasks meet may stop the installer, so no exception leaves the hook either.
    try {
        return column[entryMode](session);
    } catch (const std::exception& e) {
        session.log(std::string("QVHK: Unexpected failure: ") + e.what());
    } catch (...) {
        session.log("QVHK: Unexpected failure");
    }
    // Reached only after an exception was caught.
    return kKXHookOK;
}
