#include "ReinstallModeProcs.h"

#include "CustomHookFunctions.h"

int ReinstallPreSystemCheckProc(const CCustomHookSession& session) {
    session.log("In ReinstallPreSystemCheckProc");
    return 0;
}

int PrePayloadReinstallProc(const CCustomHookSession& session) {
    session.log("QVHK: In PrePayloadReinstallProc");
    return 0;
}

int PostPayloadReinstallProc(const CCustomHookSession& session) {
    session.log("QVHK: In PostPayloadReinstallProc");
    runInstallationTasks(session);
    return 0;
}

int ReinstallSessionOpenProc(const CCustomHookSession& session) {
    session.log("In ReinstallSessionOpenProc");
    return 0;
}

int ReinstallSessionCloseProc(const CCustomHookSession& session) {
    session.log("In ReinstallSessionCloseProc");
    return 0;
}
