// The caps database "caps.db": the installer framework's own store, of which this library owns
// only the life cycle (open, upgrade, commit, close, backup, integrity test, modification time).
// Every function returns a library result code (0 success).
#pragma once

#include "CapsSession.h"

#include <time.h>

extern "C" {

// capsOpenSession opens "caps.db" in the "caps" folder of the base folder, creating folder, file
// and the newest schema when missing and upgrading a version-1 file. 10 for a null `session`;
// on failure `*session` is null.
int capsOpenSession(CapsSession** session);

// capsOpenSessionNoCreate is capsOpenSession, but returns 8 without creating anything when
// "caps.db" is not an existing regular file.
int capsOpenSessionNoCreate(CapsSession** session);

// capsCloseSession commits, closes and frees the session; returns the result of the close.
int capsCloseSession(CapsSession* session);

// capsSessionCommit commits the session's open transaction (10 for a null session).
int capsSessionCommit(CapsSession* session);

// capsSessionRollback discards the session's open transaction (10 for a null session).
int capsSessionRollback(CapsSession* session);

// capsBackup copies "caps.db" over "backup/caps.db" in the base folder, creating the backup
// folder when missing. 8 when there is no "caps.db"; 4 when the copy fails; otherwise the result
// of creating the backup folder (0 when it existed).
int capsBackup(void);

// capsVerifyIntegrity returns 5 when "caps.db" is missing while its backup exists, else 0. It
// repairs nothing.
int capsVerifyIntegrity(void);

// capsGetLastModTime sets `*time` to the modification time of "caps.db" in seconds since 1970:
// 10 for a null `time`, 8 when the file is missing, else 0.
int capsGetLastModTime(time_t* time);

} // extern "C"

namespace installdb {

// gCapsDbFile describes "caps.db" and its store flags; the product database lies beside it.
extern const DbFileSpec gCapsDbFile;

// backupDbFile copies `fileName` from the "caps" folder into the "backup" folder by the steps of
// capsBackup, with its results.
int backupDbFile(const char* fileName);

// dbFileModTime is capsGetLastModTime for the database file of `spec`.
int dbFileModTime(const DbFileSpec& spec, time_t* time);

} // namespace installdb
