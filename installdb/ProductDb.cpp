// Sessions of the product database and its simple statements: payload data, dependencies,
// upgrade pairs and user actions.
#include "ProductDb.h"

#include "CapsDb.h"
#include "CapsSchemas.h"
#include "CapsiDataStore.h"
#include "CapsiResult.h"
#include "ProductDbStore.h"

namespace installdb {

// The same spec serves opening, the modification time and the backup, so the file is named in one
// place.
const DbFileSpec gPdbDbFile = {
    "caps", "pdb.db", gPdbSchemas, false, false, kSchemaTypeSingleVersion, true};

// Whole seconds since the epoch. The type is long so that the value fits the `%ld` with which
// pdbSetUserAction formats it.
long pdbNow() {
    return static_cast<long>(::time(nullptr));
}

} // namespace installdb

using namespace installdb;

namespace {

// readableDependencyType is false for "Requires" and the types beyond the table, which the
// dependency reads refuse.
bool readableDependencyType(int type) {
    // Both ends of the range are inclusive. A refused type is reported as a bad argument, not as
    // an empty result.
    return type >= kPdbDependencyConflicts && type <= kPdbDependencyLast &&
           type != kPdbDependencyRequires;
}

} // namespace

extern "C" {

// The last argument is the no-create switch: false lets a missing "pdb.db" be created, true in the
// next function does not.
int pdbOpenSession(CapsSession** session) {
    return openDbSession(session, gPdbDbFile, false);
}

int pdbOpenSessionNoCreate(CapsSession** session) {
    return openDbSession(session, gPdbDbFile, true);
}

// The backup comes after the commit so that it can include the new data, and a failed commit skips
// it. The outcome of capsBackup is not looked at: kCapsiOK speaks for the commit alone.
int pdbSessionCommit(CapsSession* session) {
    if (int result = commitDbSession(session); result != kCapsiOK)
        return result;
    // The installer relies on every product-database commit refreshing the caps backup.
    capsBackup();
    return kCapsiOK;
}

// Does the closing steps itself instead of calling closeDbSession, because the commit has to go
// through pdbSessionCommit to refresh the backup. The returned code is that of dbClose.
int pdbCloseSession(CapsSession* session) {
    if (!session)
        return kCapsiBadArgument;
    int result = kCapsiOK;
    // A session without a store has nothing to commit or close; it is only freed, and the result
    // is kCapsiOK.
    if (session->store) {
        pdbSessionCommit(session);
        result = session->store->dbClose();
    }
    // The session is freed even when dbClose fails, so the caller must drop its pointer whatever
    // code comes back.
    freeDbSession(session);
    return result;
}

int pdbSessionRollback(CapsSession* session) {
    return rollbackDbSession(session);
}

// Works from the file name and needs no session. A commit calls capsBackup, not this function.
int pdbBackup(void) {
    return backupDbFile(gPdbDbFile.fileName);
}

int pdbGetLastModTime(time_t* time) {
    return dbFileModTime(gPdbDbFile, time);
}

int pdbGetPayloadData(CapsSession* session, const char* payloadID, int domain, const char* key,
                      const char** value) {
    CapsiDataStore* store = nullptr;
    if (!payloadID || !key || !value)
        return kCapsiBadArgument;
    if (int result = sessionStore(session, store); result != kCapsiOK)
        return result;
    // `domain` is a TEXT column compared with a number; SQLite converts the number to text first,
    // so 2 matches a stored '2'.
    return store->querySingle(
        value,
        "SELECT value FROM payload_data WHERE payloadID = '%q' AND domain = %d AND key = '%q'",
        payloadID, domain, key);
}

int pdbSetPayloadData(CapsSession* session, const char* payloadID, int domain, const char* key,
                      const char* value) {
    // A null value means delete, and pdbRemovePayloadData then checks the remaining arguments. To
    // keep a key with no content, pass an empty string.
    if (!value)
        return pdbRemovePayloadData(session, payloadID, domain, key);
    CapsiDataStore* store = nullptr;
    if (!payloadID || !key)
        return kCapsiBadArgument;
    if (int result = sessionStore(session, store); result != kCapsiOK)
        return result;
    // The payload must already be in `payloads`: the trigger cti_payload_data aborts the insert
    // for an unknown PayloadID. For a known one, the key (PayloadID, domain, key) makes a second
    // write replace the first.
    return store->queryNR("INSERT OR REPLACE INTO payload_data (PayloadID, domain, key, value) "
                          "VALUES ('%q', %d, '%q', '%q')",
                          payloadID, domain, key, value);
}

int pdbRemovePayloadData(CapsSession* session, const char* payloadID, int domain, const char* key) {
    CapsiDataStore* store = nullptr;
    if (!payloadID || !key)
        return kCapsiBadArgument;
    if (int result = sessionStore(session, store); result != kCapsiOK)
        return result;
    return store->queryNR(
        "DELETE FROM payload_data WHERE PayloadID = '%q' AND domain = %d AND key = '%q'", payloadID,
        domain, key);
}

// Clears all keys of one domain in a single statement; other domains of the payload are untouched.
int pdbRemovePayloadDomainData(CapsSession* session, const char* payloadID, int domain) {
    CapsiDataStore* store = nullptr;
    // Domain 5 is still accepted, 6 is refused before the database is touched.
    if (!payloadID || domain > 5)
        return kCapsiBadArgument;
    if (int result = sessionStore(session, store); result != kCapsiOK)
        return result;
    return store->queryNR("DELETE FROM payload_data WHERE PayloadID = '%q' AND domain = %d",
                          payloadID, domain);
}

int pdbGetPayloadDataKeys(CapsSession* session, const char* payloadID, int domain,
                          const char*** keys) {
    CapsiDataStore* store = nullptr;
    if (!payloadID || !keys)
        return kCapsiBadArgument;
    if (int result = sessionStore(session, store); result != kCapsiOK)
        return result;
    return store->queryList(keys,
                            "SELECT key FROM payload_data WHERE payloadID = '%q' AND domain = %d",
                            payloadID, domain);
}

int pdbGetPayloadDataKeysAndValues(CapsSession* session, const char* payloadID, int domain,
                                   const char*** pairs) {
    CapsiDataStore* store = nullptr;
    if (!payloadID || !pairs)
        return kCapsiBadArgument;
    if (int result = sessionStore(session, store); result != kCapsiOK)
        return result;
    // The column order is part of the contract: the key is selected before its value, and callers
    // read the list in that order.
    return store->queryList(
        pairs, "SELECT key,value FROM payload_data WHERE payloadID = '%q' AND domain = %d",
        payloadID, domain);
}

// Follows a dependency from its owner to the other side: with a row (A, B, 5), asking for A and
// type 5 gives B.
int pdbGetPayloadDependency(CapsSession* session, const char* payloadID, int type,
                            const char*** payloadIDs) {
    CapsiDataStore* store = nullptr;
    if (!payloadID || !payloadIDs || !readableDependencyType(type))
        return kCapsiBadArgument;
    if (int result = sessionStore(session, store); result != kCapsiOK)
        return result;
    return store->queryList(
        payloadIDs, "SELECT payloadIDb FROM dependencies WHERE payloadID = '%q' AND type = %d",
        payloadID, type);
}

// The same lookup from the other side: with a row (A, B, 5), asking for B and type 5 gives A. B
// need not be in `payloads` itself.
int pdbGetPayloadDependencyReverse(CapsSession* session, const char* payloadID, int type,
                                   const char*** payloadIDs) {
    CapsiDataStore* store = nullptr;
    if (!payloadID || !payloadIDs || !readableDependencyType(type))
        return kCapsiBadArgument;
    if (int result = sessionStore(session, store); result != kCapsiOK)
        return result;
    return store->queryList(
        payloadIDs, "SELECT payloadID FROM dependencies WHERE payloadIDb = '%q' AND type = %d",
        payloadID, type);
}

// Returns the links of one type across all payloads, with the owning payload first in each pair.
int pdbGetPayloadDependencyKeysAndValues(CapsSession* session, int type, const char*** pairs) {
    CapsiDataStore* store = nullptr;
    if (!pairs || !readableDependencyType(type))
        return kCapsiBadArgument;
    if (int result = sessionStore(session, store); result != kCapsiOK)
        return result;
    return store->queryList(pairs, "SELECT payloadID,payloadIDb FROM dependencies where type = %d",
                            type);
}

// Unlike the reads, this accepts kPdbDependencyRequires, so such rows can be stored but not
// fetched through the functions above. `payloadID` must exist in `payloads`, or the insert trigger
// aborts.
int pdbAddPayloadDependency(CapsSession* session, const char* payloadID, int type,
                            const char* otherID) {
    CapsiDataStore* store = nullptr;
    if (!payloadID || !otherID || type > kPdbDependencyLast)
        return kCapsiBadArgument;
    if (int result = sessionStore(session, store); result != kCapsiOK)
        return result;
    // The table's key leaves out the type, so adding a pair again under another type changes its
    // type instead of adding a second row.
    return store->queryNR("INSERT OR REPLACE INTO dependencies (payloadID, payloadIDb, type) "
                          "VALUES ('%q', '%q', %d)",
                          payloadID, otherID, type);
}

int pdbRemovePayloadDependency(CapsSession* session, const char* payloadID, int type,
                               const char* otherID) {
    CapsiDataStore* store = nullptr;
    if (!payloadID)
        return kCapsiBadArgument;
    if (int result = sessionStore(session, store); result != kCapsiOK)
        return result;
    // A null `otherID` is a wildcard, not an error: all links of this type that the payload owns
    // are deleted. A caller that means one link must make sure the pointer is set.
    if (!otherID)
        return store->queryNR("DELETE FROM dependencies WHERE payloadID = '%q' AND type = %d",
                              payloadID, type);
    return store->queryNR(
        "DELETE FROM dependencies WHERE payloadID = '%q' AND type = %d AND payloadIDb = '%q'",
        payloadID, type, otherID);
}

int pdbAddUpgradedPayloads(CapsSession* session, const char* originalID, const char* upgradedID) {
    CapsiDataStore* store = nullptr;
    if (!originalID || !upgradedID)
        return kCapsiBadArgument;
    if (int result = sessionStore(session, store); result != kCapsiOK)
        return result;
    // Both IDs form the key, so repeating a pair leaves one row, while one original may be paired
    // with several upgrades.
    return store->queryNR("INSERT OR REPLACE INTO upgraded_payloads (payloadIDOriginal, "
                          "payloadIDUpgraded) VALUES ('%q', '%q')",
                          originalID, upgradedID);
}

// Deletes by the upgraded side, so all originals paired with that payload go at once.
int pdbRemoveUpgradePayloads(CapsSession* session, const char* upgradedID) {
    CapsiDataStore* store = nullptr;
    if (!upgradedID)
        return kCapsiBadArgument;
    if (int result = sessionStore(session, store); result != kCapsiOK)
        return result;
    int result =
        store->queryNR("DELETE FROM upgraded_payloads WHERE payloadIDUpgraded = '%q'", upgradedID);
    // Having nothing to delete counts as success here, so a caller can clear the pairs without
    // checking first. Other failures are passed on.
    return result == kCapsiNotFound ? kCapsiOK : result;
}

int pdbGetUpgradedPayloadsKeysAndValues(CapsSession* session, const char*** pairs) {
    CapsiDataStore* store = nullptr;
    if (!pairs)
        return kCapsiBadArgument;
    if (int result = sessionStore(session, store); result != kCapsiOK)
        return result;
    return store->queryList(pairs,
                            "SELECT payloadIDOriginal,payloadIDUpgraded FROM upgraded_payloads");
}

int pdbSetUserAction(CapsSession* session, const char* productID, const char* actor) {
    CapsiDataStore* store = nullptr;
    if (!productID || !actor)
        return kCapsiBadArgument;
    if (int result = sessionStore(session, store); result != kCapsiOK)
        return result;
    // `user_actions` has no primary key, so REPLACE finds nothing to replace and each successful
    // call adds a row. The values are given without column names and must keep the table's order:
    // product_id, actor, time_action. The time is stored as text.
    return store->queryNR("INSERT OR REPLACE into user_actions VALUES('%q','%q','%ld')", productID,
                          actor, pdbNow());
}

int pdbGetUserAction(CapsSession* session, const char*** triples) {
    CapsiDataStore* store = nullptr;
    if (!triples)
        return kCapsiBadArgument;
    if (int result = sessionStore(session, store); result != kCapsiOK)
        return result;
    // `SELECT *` yields the three columns in table order, which is what makes the list one of
    // triples; a column added to the table would change that shape.
    return store->queryList(triples, "SELECT * FROM user_actions");
}

int pdbGetUserActionForProductID(CapsSession* session, const char* productID,
                                 const char*** triples) {
    CapsiDataStore* store = nullptr;
    if (!productID || !triples)
        return kCapsiBadArgument;
    if (int result = sessionStore(session, store); result != kCapsiOK)
        return result;
    // May give several triples for one product, one for each recorded action, in no promised
    // order.
    return store->queryList(triples, "SELECT * FROM user_actions WHERE product_id = '%q' ",
                            productID);
}

int pdbRemoveUserAction(CapsSession* session, const char* productID) {
    CapsiDataStore* store = nullptr;
    if (!productID)
        return kCapsiBadArgument;
    if (int result = sessionStore(session, store); result != kCapsiOK)
        return result;
    // Removes all recorded actions of the product, not just the latest.
    return store->queryNR("DELETE FROM user_actions WHERE product_id = '%q' ", productID);
}

} // extern "C"
