/*
 * Logs a banner for each phase of an installation and, in the post-payload phase, starts the
 * installation tasks.
 */
#include "InstallModeProcs.h"

#include "CustomHookFunctions.h"

int InstallPreSystemCheckProc(const CCustomHookSession& session) {
    session.log("In InstallPreSystemCheckProc");
    return 0;
}

int PrePayloadInstallProc(const CCustomHookSession& session) {
    session.log("QVHK: In PrePayloadInstallProc");
    return 0;
}

int PostPayloadInstallProc(const CCustomHookSession& session) {
    session.log("QVHK: In PostPayloadInstallProc");
    // The tasks' result is dropped, so this phase reports 0 whatever they achieved.
    runInstallationTasks(session);
    return 0;
}

int InstallSessionOpenProc(const CCustomHookSession& session) {
    session.log("In InstallSessionOpenProc");
    return 0;
}

int InstallSessionCloseProc(const CCustomHookSession& session) {
    session.log("In InstallSessionCloseProc");
    return 0;
}
