// The payload cache: "pcd.db" in the folder "Orvex PCD" of the base folder, and the smaller
// "cache.db" in its "cache" folder, which every user may write. Both hold the key-value table
// `domain_data` (domain, subdomain, key -> value). Every function returns a library result code.
#pragma once

#include "CapsSession.h"

#include <time.h>

extern "C" {

// pcdOpenSession opens (creating when missing) "pcd.db", then opens and closes "cache.db" once
// so that it exists with its current schema and its world-writable folder. A "cache.db" that
// cannot be opened (every user can write it) is passed over: the session is that of "pcd.db"
// alone. 10 for a null `session`. On any failure of "pcd.db" `*session` is null and the
// failing code is returned.
int pcdOpenSession(CapsSession** session);

// pcdOpenSessionNoCreate is pcdOpenSession, but returns 8 when "pcd.db" is not an existing
// regular file.
int pcdOpenSessionNoCreate(CapsSession** session);

// pcdOpenCacheSession opens (creating when missing) "cache.db" alone.
int pcdOpenCacheSession(CapsSession** session);

// pcdOpenCacheSessionNoCreate is pcdOpenCacheSession, but returns 8 when "cache.db" is not an
// existing regular file.
int pcdOpenCacheSessionNoCreate(CapsSession** session);

// pcdCloseSession commits, closes and frees a session of either file (as capsCloseSession).
int pcdCloseSession(CapsSession* session);

// pcdSessionCommit commits the session's open transaction (as capsSessionCommit).
int pcdSessionCommit(CapsSession* session);

// pcdSessionRollback discards the session's open transaction (as capsSessionRollback).
int pcdSessionRollback(CapsSession* session);

// pcdGetLastModTime sets `*time` to the modification time of "pcd.db": 10 for null, 8 when the
// file is missing, else 0.
int pcdGetLastModTime(time_t* time);

// pcdCacheGetLastModTime is pcdGetLastModTime for "cache.db".
int pcdCacheGetLastModTime(time_t* time);

// pcdGetDomainData hands out the value of (domain, subdomain, key) through `value`; 8 when there
// is none. The string belongs to the session.
int pcdGetDomainData(CapsSession* session, int domain, const char* subdomain, const char* key,
                     const char** value);

// pcdSetDomainData stores `value` under (domain, subdomain, key), replacing an earlier value; a
// null `value` deletes the row.
int pcdSetDomainData(CapsSession* session, int domain, const char* subdomain, const char* key,
                     const char* value);

// pcdRemoveDomainData deletes the row (domain, subdomain, key).
int pcdRemoveDomainData(CapsSession* session, int domain, const char* subdomain, const char* key);

// pcdGetDomainDataKeys hands out the null-terminated list of keys of (domain, subdomain); 8 and
// an empty list when there are none.
int pcdGetDomainDataKeys(CapsSession* session, int domain, const char* subdomain,
                         const char*** keys);

// pcdGetDomainDataSubdomains hands out the distinct subdomains of `domain`; 8 and an empty list
// when there are none.
int pcdGetDomainDataSubdomains(CapsSession* session, int domain, const char*** subdomains);

} // extern "C"
