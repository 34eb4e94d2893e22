// CCustomHookSession: the per-call view of what the installer passed to the hook's phase entry
// point, and the only way the hook writes its log.
#pragma once

#include "sdk/CustomHooks.h"

#include <cstdint>
#include <string>

class CCustomHookSession {
public:
    // CCustomHookSession keeps the five words of one KXInstallerCustomHookProc call; the
    // property map must stay valid for the session's lifetime.
    CCustomHookSession(const KXPropertyPair* propertyMap, uint32_t entryMode, int32_t installMode,
                       uintptr_t hookContext, KXLogCallback logCallback)
        : fPropertyMap(propertyMap), fEntryMode(entryMode), fInstallMode(installMode),
          fHookContext(hookContext), fLogCallback(logCallback) {}

    // GetPropetyValue looks `name` up in the property map; the first pair whose name equals it
    // byte for byte wins, and the scan stops at the first pair with a null name. When found,
    // `*value` receives the installer's own string (not a copy) and the result is true. Every
    // other outcome returns false and leaves `*value` untouched; a null name, a null `value` or
    // a null map is also logged.
    bool GetPropetyValue(const char* name, const char** value) const;

    // log passes one line to the installer's log callback; without a callback it does nothing.
    void log(const char* line) const;
    // log passes one line to the installer's log callback.
    void log(const std::string& line) const { log(line.c_str()); }

    // entryMode is the phase passed by the installer.
    uint32_t entryMode() const { return fEntryMode; }
    // installMode is the install mode passed by the installer.
    int32_t installMode() const { return fInstallMode; }

private:
    const KXPropertyPair* fPropertyMap;
    uint32_t fEntryMode;
    int32_t fInstallMode;
    uintptr_t fHookContext; // kept for the installer; never read
    KXLogCallback fLogCallback;
};
