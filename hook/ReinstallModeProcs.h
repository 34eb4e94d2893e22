// ReinstallModeProcs: the hook's procedures for the phases of a re-installation. Each writes its
// banner line to the log and returns 0; only the post-payload phase does real work.
#pragma once

#include "CustomHookSession.h"

// ReinstallPreSystemCheckProc logs "In ReinstallPreSystemCheckProc".
int ReinstallPreSystemCheckProc(const CCustomHookSession& session);
// PrePayloadReinstallProc logs "QVHK: In PrePayloadReinstallProc".
int PrePayloadReinstallProc(const CCustomHookSession& session);
// PostPayloadReinstallProc logs "QVHK: In PostPayloadReinstallProc" and runs the installation
// tasks (runInstallationTasks).
int PostPayloadReinstallProc(const CCustomHookSession& session);
// ReinstallSessionOpenProc logs "In ReinstallSessionOpenProc".
int ReinstallSessionOpenProc(const CCustomHookSession& session);
// ReinstallSessionCloseProc logs "In ReinstallSessionCloseProc".
int ReinstallSessionCloseProc(const CCustomHookSession& session);
