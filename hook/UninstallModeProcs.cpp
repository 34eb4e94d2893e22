#include "UninstallModeProcs.h"

#include "CustomHookFunctions.h"

int UninstallPreSystemCheckProc(const CCustomHookSession& session) {
    session.log("In UninstallPreSystemCheckProc");
    return 0;
}

int PrePayloadUninstallProc(const CCustomHookSession& session) {
    session.log("QVHK: In PrePayloadUninstallProc");
    runUnInstallationTasks(session);
    return 0;
}

int PostPayloadUninstallProc(const CCustomHookSession& session) {
    session.log("QVHK: In PostPayloadUninstallProc");
    return 0;
}

int UninstallSessionOpenProc(const CCustomHookSession& session) {
    session.log("In UninstallSessionOpenProc");
    return 0;
}

int UninstallSessionCloseProc(const CCustomHookSession& session) {
    session.log("In UninstallSessionCloseProc");
    return 0;
}
