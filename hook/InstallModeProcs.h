// InstallModeProcs: the hook's procedures for the phases of an installation. Each writes its
// banner line to the log and returns 0; only the post-payload phase does real work.
#pragma once

#include "CustomHookSession.h"

// InstallPreSystemCheckProc logs "In InstallPreSystemCheckProc".
int InstallPreSystemCheckProc(const CCustomHookSession& session);
// PrePayloadInstallProc logs "QVHK: In PrePayloadInstallProc".
int PrePayloadInstallProc(const CCustomHookSession& session);
// PostPayloadInstallProc logs "QVHK: In PostPayloadInstallProc" and runs the installation tasks
// (runInstallationTasks), the installer's payload being in place by now.
int PostPayloadInstallProc(const CCustomHookSession& session);
// InstallSessionOpenProc logs "In InstallSessionOpenProc".
int InstallSessionOpenProc(const CCustomHookSession& session);
// InstallSessionCloseProc logs "In InstallSessionCloseProc".
int InstallSessionCloseProc(const CCustomHookSession& session);
