// MediaDb.h: the media database "Media_db.db": what an installation medium can install, and
// the local copy into which every medium the installer runs from is merged. All functions
// have C names, return a CapsiResult code, and hand out strings owned by the session's store.
#pragma once

#include "CapsSession.h"
#include "CapsiDataStore.h"
#include "CapsiResult.h"

// gMdbSchemas: versions 1 and 2 of the media database.
extern const char* const* const gMdbSchemas[];

extern "C" {

// MdbPayload, MdbProduct, MdbDependency: one row of Payloads, Suites and DependencyData; an SQL
// NULL is handed out as "".
struct MdbPayload {
    const char* PayloadID;
    const char* payload_name;
    const char* payload_family;
    const char* payload_version;
    const char* payload_type;
};

struct MdbProduct {
    const char* ProductID;
    const char* group_name;
    const char* group_family;
    const char* display_name;
};

struct MdbDependency {
    const char* PayloadID;
    const char* PayloadIDb;
    const char* product_family;
    const char* product_name;
    const char* type;
    const char* version;
};

// mdbOpenSession opens or creates the local media database ("caps"/"Media_db.db" in the base
// folder) and gives the folder and the file the installer's owner and modes.
int mdbOpenSession(CapsSession** session);

// mdbOpenSessionNoCreate is mdbOpenSession, but 8 when the local file is not there.
int mdbOpenSessionNoCreate(CapsSession** session);

// mdbOpenSessionWithPath opens "Media_db.db" in `folder` (a medium), upgrading its schema only
// when `upgrade`: 10 for a null argument, 1 with a null session when the folder is missing.
int mdbOpenSessionWithPath(CapsSession** session, const char* folder, bool upgrade);

// mdbCloseSession commits, closes and frees the session; the close result (10 for null).
int mdbCloseSession(CapsSession* session);

// mdbSessionCommit and mdbSessionRollback end the open transaction: 10 for a null session, 0
// for a session without a store.
int mdbSessionCommit(CapsSession* session);
int mdbSessionRollback(CapsSession* session);

// The reads below return 10 for a null pointer argument, 9 for a session without a store, 8
// when nothing matches; lists are the row-major, null-terminated lists of queryList.

// mdbGetProductIDList lists the distinct product ids of Suites.
int mdbGetProductIDList(CapsSession* session, const char*** list);
// mdbGetPayloads lists the distinct payload ids of Payloads.
int mdbGetPayloads(CapsSession* session, const char*** list);
// mdbGetPayloadProducts lists the products that hold the payload.
int mdbGetPayloadProducts(CapsSession* session, const char* payloadID, const char*** list);
// mdbGetProductPayloads lists the payloads of the product.
int mdbGetProductPayloads(CapsSession* session, const char* productID, const char*** list);
// mdbGetPayloadIDList lists the payloads whose data in `domain` maps `key` to `value`.
int mdbGetPayloadIDList(CapsSession* session, int domain, const char* key, const char* value,
                        const char*** list);
// mdbGetPayloadsForInventory lists the non-patch payloads of the channel.
int mdbGetPayloadsForInventory(CapsSession* session, const char* channelID, const char*** list);
// mdbGetPayloadData reads one value of a payload's data.
int mdbGetPayloadData(CapsSession* session, const char* payloadID, int domain, const char* key,
                      const char** value);
// mdbGetDependencyData lists (PayloadIDb, type) pairs of the payload's dependencies.
int mdbGetDependencyData(CapsSession* session, const char* payloadID, const char*** list);
// mdbGetDependencyPayloadListOfType lists the distinct dependencies of one type.
int mdbGetDependencyPayloadListOfType(CapsSession* session, const char* payloadID, const char* type,
                                      const char*** list);
// mdbGetBrandingData reads one branding resource of a product.
int mdbGetBrandingData(CapsSession* session, const char* productID, const char* resourceType,
                       const char** value);
// mdbGetEulaLanguageList lists a product's licence languages (EULA_Ref, else EULA_Files).
int mdbGetEulaLanguageList(CapsSession* session, const char* productID, const char*** list);
// mdbGetEulaDataRaw reads a product's licence text for a language as stored in EULA_Content.
int mdbGetEulaDataRaw(CapsSession* session, const char* productID, const char* langCode,
                      const char** value);
// mdbGetEulaData hands out the Base64 form of the EULA_Content text, or else the EULA_Files
// text (already in that form) with its code.
int mdbGetEulaData(CapsSession* session, const char* productID, const char* langCode,
                   const char** value);
// mdbGetPayload reads one payload: 8 also when the store is not open, 12 for a wrong shape.
int mdbGetPayload(CapsSession* session, const char* payloadID, MdbPayload* payload);
// mdbGetProduct reads one product, with the results of mdbGetPayload.
int mdbGetProduct(CapsSession* session, const char* productID, MdbProduct* product);
// mdbGetDependencyDataEx hands out every dependency row of the payload as an array ended by an
// all-null record, with the results of mdbGetPayload.
int mdbGetDependencyDataEx(CapsSession* session, const char* payloadID,
                           MdbDependency** dependencies);
// mdbGetDEVersion hands out the "DEVersion" of the product (the first product when `productID`
// is null), or "5" when there is none; always 0 (10 only for a null `value`).
int mdbGetDEVersion(CapsSession* session, const char** value, const char* productID);

// GetSetupManifest hands out the medium's "payloads/setup.xml" as a zero-terminated buffer
// owned by the session: 10 for a null session or buffer, 8 when the manifest is not there.
int GetSetupManifest(CapsSession* session, const char* mediaFolder, char** buffer);

// DefaultMediaDBProgressHandler is the progress function used when none is given: always 0.
int DefaultMediaDBProgressHandler(double percent);

// UpdateLocalMediaDB brings the medium's "Media_db.db" into the local media database: a copy
// when there is no local file, else a merge of every table, row by row, in one transaction.
// `progress` (or the default) is told 0.0 first, the percentage as rows are merged, and 100.0
// at the end; a non-zero answer cancels with 18 and leaves the local database as it was.
// 8 when the medium has no database, -16 when the copy failed.
int UpdateLocalMediaDB(const char* mediaFolder, CapsiProgressFunction progress);

// mdbPerformCleanup removes from the local media database the products that the product
// database does not list, the payloads that belong to no listed product, and licence texts
// nothing refers to; then compacts the file.
int mdbPerformCleanup(void);

} // extern "C"

namespace installdb {

// mediaDbSpec describes the local media database's store (upgradeOnOpen as given).
DbFileSpec mediaDbSpec(bool upgradeOnOpen);

} // namespace installdb
