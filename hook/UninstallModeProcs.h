// UninstallModeProcs: the hook's procedures for the phases of a removal. Each writes its banner
// line to the log and returns 0; only the pre-payload phase does real work, while the installer's
// payload (and so the product database's record of the hosts) is still there.
#pragma once

#include "CustomHookSession.h"

// UninstallPreSystemCheckProc logs "In UninstallPreSystemCheckProc".
int UninstallPreSystemCheckProc(const CCustomHookSession& session);
// PrePayloadUninstallProc logs "QVHK: In PrePayloadUninstallProc" and runs the removal tasks
// (runUnInstallationTasks).
int PrePayloadUninstallProc(const CCustomHookSession& session);
// PostPayloadUninstallProc logs "QVHK: In PostPayloadUninstallProc".
int PostPayloadUninstallProc(const CCustomHookSession& session);
// UninstallSessionOpenProc logs "In UninstallSessionOpenProc".
int UninstallSessionOpenProc(const CCustomHookSession& session);
// UninstallSessionCloseProc logs "In UninstallSessionCloseProc".
int UninstallSessionCloseProc(const CCustomHookSession& session);
