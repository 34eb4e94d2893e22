// The product database "pdb.db" beside "caps.db": every payload the installer registered, with
// its install state, data values, dependencies, upgrade pairs and the user actions taken on it,
// and the installed-state lookup that finds where an installed product lives now. Every
// function returns a library result code (0 success) unless its comment says otherwise; lists
// and values handed out belong to the session and stay valid until it is closed. Every payload
// operation gives 10 for a null session or a null required pointer, and 9 for a session that
// holds no store.
#pragma once

#include "CapsSession.h"

#include <stdint.h>
#include <string>
#include <time.h>

// PdbPayload is one row of `payloads`, filled by pdbGetPayload; the strings belong to the
// session, and a column without a value is handed out as an empty string (numbers as 0).
struct PdbPayload {
    const char* payloadID;
    const char* productFamily;
    const char* productName;
    const char* version;
    const char* signature;
    int32_t installState;
    int32_t installTime;
};

// kPdbState...: the install states written to `payloads.installState`.
enum { kPdbStateRegistered = 0, kPdbStateInstalled = 2 };

// kPdbDependency...: dependency types of the `dependency_type` table.
enum {
    kPdbDependencyConflicts = 0,
    kPdbDependencyUpgrades = 1,
    kPdbDependencyRequires = 2,
    kPdbDependencyLast = 7
};

// kPdbNotInstalled...kPdbInstalledLost: the values the installed-state lookup reports.
enum {
    kPdbNotInstalled = 0,   // not installed, or no install folder recorded
    kPdbInstalledHere = 1,  // installed where the database says
    kPdbInstalledMoved = 2, // installed in another place, which the lookup found
    kPdbInstalledLost = 3   // recorded as installed, but its files are gone and no new place known
};

extern "C" {

// pdbOpenSession opens "pdb.db" in the "caps" folder, creating folder, file and schema when
// missing; 10 for a null `session`, and `*session` is null on any failure.
int pdbOpenSession(CapsSession** session);

// pdbOpenSessionNoCreate sets `*session` to null, then returns 8 when "pdb.db" is not an existing
// regular file (creating nothing); otherwise as pdbOpenSession.
int pdbOpenSessionNoCreate(CapsSession** session);

// pdbCloseSession commits by pdbSessionCommit (which refreshes the backup of "caps.db"), closes
// and frees the session; returns the result of the close, 10 for a null session.
int pdbCloseSession(CapsSession* session);

// pdbSessionCommit commits the open transaction (a failed commit is returned), then refreshes the
// backup copy of "caps.db", whose result is not reported. 10 for a null session.
int pdbSessionCommit(CapsSession* session);

// pdbSessionRollback discards the open transaction (as capsSessionRollback).
int pdbSessionRollback(CapsSession* session);

// pdbBackup copies "pdb.db" into the "backup" folder, with the results of capsBackup.
int pdbBackup(void);

// pdbGetLastModTime sets `*time` to the modification time of "pdb.db" (as capsGetLastModTime).
int pdbGetLastModTime(time_t* time);

// pdbAddPayload registers (or re-registers) a payload with install state 0 and the current time,
// then records a conflict with every id of the null-terminated `conflicts` and an upgrade of every
// id of `upgrades` (both optional). The first failure is returned.
int pdbAddPayload(CapsSession* session, const char* payloadID, const char* productFamily,
                  const char* productName, const char* version, const char* signature,
                  const char* const* conflicts, const char* const* upgrades);

// pdbRemovePayload deletes the payload, its data and dependencies, and every payload recorded as
// upgraded by it.
int pdbRemovePayload(CapsSession* session, const char* payloadID);

// pdbGetPayload fills `payload` from the payload's row: 9 when the session holds no store, 8 when
// the store is not open or the payload is not listed.
int pdbGetPayload(CapsSession* session, const char* payloadID, PdbPayload* payload);

// pdbGetPayloads lists the payload ids with install state `filter` (0 to 3), or all of them for
// filter 4, oldest install time first; 10 for any other filter, 8 when none matches.
int pdbGetPayloads(CapsSession* session, int filter, const char*** payloadIDs);

// pdbGetInstallState sets `*state` to the payload's install state (0 when it has none); 8 when
// the payload is not listed.
int pdbGetInstallState(CapsSession* session, const char* payloadID, int* state);

// pdbSetInstallState sets the install state to 0 or 2 (anything else: 10) with the current time.
// Installing is refused with 16 when a listed payload conflicts with this one either way; it also
// records the upgrade pairs between this payload and the listed payloads it upgrades or that
// upgrade it.
int pdbSetInstallState(CapsSession* session, const char* payloadID, int state);

// pdbGetPayloadData hands out the value of (payload, domain, key); 8 when there is none.
int pdbGetPayloadData(CapsSession* session, const char* payloadID, int domain, const char* key,
                      const char** value);

// pdbSetPayloadData stores `value` under (payload, domain, key), replacing an earlier one; a null
// `value` deletes it. 6 when the payload is not listed.
int pdbSetPayloadData(CapsSession* session, const char* payloadID, int domain, const char* key,
                      const char* value);

// pdbRemovePayloadData deletes the value of (payload, domain, key).
int pdbRemovePayloadData(CapsSession* session, const char* payloadID, int domain, const char* key);

// pdbRemovePayloadDomainData deletes every value of the payload in `domain` (at most 5, else 10).
int pdbRemovePayloadDomainData(CapsSession* session, const char* payloadID, int domain);

// pdbGetPayloadDataKeys lists the keys of the payload in `domain`.
int pdbGetPayloadDataKeys(CapsSession* session, const char* payloadID, int domain,
                          const char*** keys);

// pdbGetPayloadDataKeysAndValues lists the payload's (key, value) pairs in `domain`, two entries
// per pair.
int pdbGetPayloadDataKeysAndValues(CapsSession* session, const char* payloadID, int domain,
                                   const char*** pairs);

// pdbGetPayloadDependency lists the payloads this one has a dependency of `type` on. Types 0, 1
// and 3 to 7 are accepted; 2 ("Requires") and others give 10.
int pdbGetPayloadDependency(CapsSession* session, const char* payloadID, int type,
                            const char*** payloadIDs);

// pdbGetPayloadDependencyReverse lists the payloads that have a dependency of `type` on this one,
// with the type rule of pdbGetPayloadDependency.
int pdbGetPayloadDependencyReverse(CapsSession* session, const char* payloadID, int type,
                                   const char*** payloadIDs);

// pdbGetPayloadDependencyKeysAndValues lists every (payload, other payload) pair of `type`, with
// the type rule of pdbGetPayloadDependency.
int pdbGetPayloadDependencyKeysAndValues(CapsSession* session, int type, const char*** pairs);

// pdbAddPayloadDependency records a dependency of `type` (at most 7, else 10) of the payload on
// `otherID`, replacing any other type between the two; 6 when the payload is not listed.
int pdbAddPayloadDependency(CapsSession* session, const char* payloadID, int type,
                            const char* otherID);

// pdbRemovePayloadDependency deletes the payload's dependencies of `type` on `otherID`, or on
// every payload when `otherID` is null.
int pdbRemovePayloadDependency(CapsSession* session, const char* payloadID, int type,
                               const char* otherID);

// pdbAddUpgradedPayloads records that `upgradedID` upgraded `originalID`.
int pdbAddUpgradedPayloads(CapsSession* session, const char* originalID, const char* upgradedID);

// pdbRemoveUpgradePayloads deletes every pair in which `upgradedID` is the upgrading payload.
int pdbRemoveUpgradePayloads(CapsSession* session, const char* upgradedID);

// pdbGetUpgradedPayloadsKeysAndValues lists every (original, upgraded) pair.
int pdbGetUpgradedPayloadsKeysAndValues(CapsSession* session, const char*** pairs);

// pdbSetUserAction records that `actor` acted on `productID`, with the current time.
int pdbSetUserAction(CapsSession* session, const char* productID, const char* actor);

// pdbGetUserAction lists every user action as (product id, actor, time) triples.
int pdbGetUserAction(CapsSession* session, const char*** triples);

// pdbGetUserActionForProductID lists the user actions of `productID` as triples.
int pdbGetUserActionForProductID(CapsSession* session, const char* productID,
                                 const char*** triples);

// pdbRemoveUserAction deletes the user actions of `productID`.
int pdbRemoveUserAction(CapsSession* session, const char* productID);

// pdbGetSetInstalledPayloadState finds out whether and where the payload is installed, from its
// recorded install folder ("INSTALLDIR", domain 0, else 5), configuration file ("HVTConfigPath"),
// the payload cache, the media database's path template and its key folder ("KeyFolder",
// "KeyFolderAlias"). `*state` receives a kPdb... lookup value and `*folder` (when `folder` is not
// null) the install folder or null. With `update` set, a new place that was found is written back
// as "INSTALLDIR" (and "HVTConfigPath"). The result is 0 or the code of the last read or write
// that failed; 10 when the session, the payload id or `state` is null.
int pdbGetSetInstalledPayloadState(CapsSession* session, const char* payloadID, int* state,
                                   const char** folder, bool update);

// pdbGetInstalledPayloadState is the lookup without write-back, for a payload whose install state
// is 2; for any other payload it reports state 0, no folder, and the result of reading the
// install state. 10 when an argument is null.
int pdbGetInstalledPayloadState(CapsSession* session, const char* payloadID, int* state,
                                const char** folder);

// pdbCanApplyUpdateForInventory sets `*canApply` to whether the media payloads of the channel
// `channelID` are installed (state 1 or 2; a payload in state 3 makes it false and ends the walk).
// Returns the media database's open result when that fails, else the code of the last list or
// lookup.
int pdbCanApplyUpdateForInventory(CapsSession* session, const char* channelID, bool* canApply);

// pdbGetAliasDataForFile sets `aliasText` to the Base64 text of a persistent file reference to
// `path`; true on success, and `aliasText` is left as it was on failure.
bool pdbGetAliasDataForFile(const std::string& path, std::string& aliasText);

} // extern "C"
