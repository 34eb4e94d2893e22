/* CustomHooks.h: the three entry points through which the installer drives the hook, and the
   types of what it passes. The installer loads the library, calls
   KXInstallerCustomHookInitSession, then KXInstallerCustomHookProc once for every phase of the
   chosen mode, then KXInstallerCustomHookCloseSession. */
#ifndef TACTYL_CUSTOMHOOKS_H
#define TACTYL_CUSTOMHOOKS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* KXPropertyPair: one installer property, a (name, value) pair of C strings. A property map is
   an array of pairs ended by a pair whose name is null. */
typedef struct KXPropertyPair {
    const char* name;
    const char* value;
} KXPropertyPair;

/* KXLogCallback: the installer's log sink; it is called with one line per call. */
typedef void (*KXLogCallback)(const char* line);

/* KXEntryMode: the phase of the installer's work in which KXInstallerCustomHookProc is called. */
enum KXEntryMode {
    kKXEntryPreSystemCheck = 0,
    kKXEntryPrePayload = 1,
    kKXEntryPostPayload = 2,
    kKXEntrySessionOpen = 3,
    kKXEntrySessionClose = 4
};

/* KXInstallMode: what the installer is doing with the product. */
enum KXInstallMode { kKXInstall = 0, kKXReinstall = 1, kKXUninstall = 2 };

/* KXHookResult: results of KXInstallerCustomHookProc. */
enum KXHookResult {
    kKXHookOK = 0,                     /* the phase ran; the hook never objects */
    kKXHookUnsupportedInstallMode = 3, /* installMode is not 0, 1 or 2 */
    kKXHookUnsupportedEntryMode = 4    /* entryMode is above 4 */
};

/* KXInstallerCustomHookInitSession starts a hook session; the argument is ignored and the
   result is always 0. */
int32_t KXInstallerCustomHookInitSession(void* installerContext);

/* KXInstallerCustomHookCloseSession ends a hook session; the argument is ignored and the result
   is always 0. */
int32_t KXInstallerCustomHookCloseSession(void* installerContext);

/* KXInstallerCustomHookProc runs the hook's procedure for one phase (entryMode) of one install
   mode. propertyMap and logCallback may be null. Returns 0 after any supported phase, whatever
   its tasks achieved, 3 for an unsupported install mode and 4 for an unsupported entry mode. */
int32_t KXInstallerCustomHookProc(const KXPropertyPair* propertyMap, uint32_t entryMode,
                                  int32_t installMode, uintptr_t hookContext,
                                  KXLogCallback logCallback);

#ifdef __cplusplus
}
#endif

#endif
