// Registering, removing, reading and installing payloads of the product database, with the
// conflict and upgrade rules of installation.
#include "ProductDb.h"

#include "CapsiDataStore.h"
#include "CapsiResult.h"
#include "ProductDbStore.h"

#include <cstdlib>
#include <cstring>

using namespace installdb;

namespace {

// Keeps the rows of `payloads` and applies the conflict and upgrade rules when a payload is
// installed. The public functions test their pointers, get the store through sessionStore and then
// run SQL on it; checkConflicts and recordUpgrades use `session->store` directly and rely on their
// caller having done so. A dependency row (A, B, type) is stored once, under the payload that
// declared it, so installation queries both directions. Registration writes such rows,
// installation reads them later, and the new state is written only after the checks have passed.
const char kSelectDependents[] =
    "SELECT payloadID FROM dependencies WHERE payloadIDb = '%q' AND type=%d";
const char kSelectDependencies[] =
    "SELECT payloadIDb FROM dependencies WHERE payloadID = '%q' AND type=%d";
// The replaced payload comes first and the one that replaced it second; pdbRemovePayload relies on
// this order when it reads the pairs.
const char kRecordUpgrade[] = "INSERT OR REPLACE INTO upgraded_payloads (payloadIDOriginal, "
                              "payloadIDUpgraded) VALUES ('%q', '%q')";

// The values are variadic, so their order and types must match the format: an int for %d, the long
// of pdbNow for %ld. The time is rewritten even when the state stays the same, which changes the
// payload's place in the lists of pdbGetPayloads.
int updateInstallState(CapsiDataStore* store, const char* payloadID, int state) {
    return store->queryNR(
        "UPDATE payloads SET installState ='%d', installTime = '%ld' WHERE PayloadID = '%q'", state,
        pdbNow(), payloadID);
}

// isListed tells whether `payloadID` has a row in `payloads`: 0 listed, 8 not, else a failure.
int isListed(CapsSession* session, const char* payloadID) {
    // The state itself is dropped and only the result code counts, so a payload with state 0 is
    // listed just as one with state 2.
    int state = 0;
    return pdbGetInstallState(session, payloadID, &state);
}

// checkConflicts returns 16 when a listed payload is named by `statement` (either direction of
// a conflict), 0 when none is, or the failure of a read.
int checkConflicts(CapsSession* session, const char* statement, const char* payloadID) {
    const char** ids = nullptr;
    int result = session->store->queryList(&ids, statement, payloadID, kPdbDependencyConflicts);
    if (result == kCapsiNotFound)
        return kCapsiOK;
    if (result != kCapsiOK)
        return result;
    for (; *ids; ++ids) {
        // Being listed is enough to block: the other payload need not be installed. An id that was
        // named as a conflict but has no row gives 8 and is passed over.
        result = isListed(session, *ids);
        if (result == kCapsiOK)
            return kCapsiConflict;
        if (result != kCapsiNotFound)
            return result;
    }
    return kCapsiOK;
}

// recordUpgrades adds the upgrade pairs between `payloadID` and the listed payloads that upgrade
// it (the first one only) and those it upgrades (all of them).
int recordUpgrades(CapsSession* session, const char* payloadID) {
    CapsiDataStore* store = session->store;
    const char** ids = nullptr;
    // Both halves write the same pair whichever payload is installed first. If A upgrades B, the
    // row is (A, B, 1): installing B finds A here and records (B, A), while installing A finds B
    // in the second half and records (B, A) again, which the REPLACE absorbs.
    int result = store->queryList(&ids, kSelectDependents, payloadID, kPdbDependencyUpgrades);
    if (result != kCapsiOK && result != kCapsiNotFound)
        return result;
    for (; *ids; ++ids) {
        result = isListed(session, *ids);
        if (result == kCapsiNotFound)
            continue;
        if (result != kCapsiOK)
            return result;
        if ((result = store->queryNR(kRecordUpgrade, payloadID, *ids)) != kCapsiOK)
            return result;
        break;
    }
    result = store->queryList(&ids, kSelectDependencies, payloadID, kPdbDependencyUpgrades);
    if (result != kCapsiOK && result != kCapsiNotFound)
        return result;
    for (; *ids; ++ids) {
        result = isListed(session, *ids);
        if (result == kCapsiNotFound)
            continue;
        if (result != kCapsiOK)
            return result;
        if ((result = store->queryNR(kRecordUpgrade, *ids, payloadID)) != kCapsiOK)
            return result;
    }
    return kCapsiOK;
}

// poolCopy copies `text` (null taken as empty) into the store's pool; null when memory is out.
const char* poolCopy(CapsiDataStore* store, const char* text) {
    if (!text)
        text = "";
    // The terminator is counted, so even an empty text asks for one byte and a null return can
    // only mean that the allocation failed.
    size_t size = std::strlen(text) + 1;
    char* copy = static_cast<char*>(store->allocBuffer(size));
    if (copy)
        std::memcpy(copy, text, size);
    return copy;
}

} // namespace

extern "C" {

int pdbAddPayload(CapsSession* session, const char* payloadID, const char* productFamily,
                  const char* productName, const char* version, const char* signature,
                  const char* const* conflicts, const char* const* upgrades) {
    CapsiDataStore* store = nullptr;
    if (!payloadID || !productFamily || !productName || !version || !signature)
        return kCapsiBadArgument;
    if (int result = sessionStore(session, store); result != kCapsiOK)
        return result;
    // %q is SQLite's escape for text inside single quotes: it doubles each quote, so a name such
    // as a'b is stored whole instead of ending the literal.
    int result = store->queryNR("INSERT OR REPLACE INTO payloads (payloadID, productFamily, "
                                "productName, version, signature) VALUES ('%q', '%q', '%q', "
                                "'%q', '%q')",
                                payloadID, productFamily, productName, version, signature);
    if (result != kCapsiOK)
        return result;
    // Registering again resets the state, so a payload that was at 2 is back at 0 and must go
    // through pdbSetInstallState once more. A constraint result from this update does not stop the
    // registration.
    result = store->queryNR(
        "UPDATE payloads SET installState = '%d', installTime = '%ld' where PayloadID = '%q'",
        kPdbStateRegistered, pdbNow(), payloadID);
    if (result != kCapsiOK && result != kCapsiConstraint)
        return result;
    const char* const* lists[] = {conflicts, upgrades};
    const int types[] = {kPdbDependencyConflicts, kPdbDependencyUpgrades};
    for (int i = 0; i < 2; ++i) {
        // A null list is skipped and an empty one ends at once. Rows written before a failing one
        // are not undone here; that is left to the caller's rollback.
        for (const char* const* id = lists[i]; id && *id; ++id) {
            result = store->queryNR("INSERT OR REPLACE INTO dependencies (payloadID, payloadIDb, "
                                    "type) VALUES ('%q', '%q', %d)",
                                    payloadID, *id, types[i]);
            if (result != kCapsiOK)
                return result;
        }
    }
    return kCapsiOK;
}

int pdbRemovePayload(CapsSession* session, const char* payloadID) {
    CapsiDataStore* store = nullptr;
    if (!payloadID)
        return kCapsiBadArgument;
    if (int result = sessionStore(session, store); result != kCapsiOK)
        return result;
    const char** pairs = nullptr;
    // All pairs are read before anything is deleted, as a flat list: entry 0 is the original,
    // entry 1 its upgrade, entry 2 the next original. Finding no pairs is no error and just skips
    // the loop.
    int result = store->queryList(
        &pairs, "SELECT payloadIDOriginal,payloadIDUpgraded FROM upgraded_payloads");
    if (result != kCapsiOK && result != kCapsiNotFound)
        return result;
    // The payloads this one upgraded go with it.
    for (; result == kCapsiOK && pairs[0] && pairs[1]; pairs += 2) {
        // Only direct predecessors are followed. With the pairs (A, B) and (B, C), removing C
        // deletes B here and then C itself, but does not go on to A.
        if (std::strcmp(pairs[1], payloadID) != 0)
            continue;
        int deleted = store->queryNR("DELETE FROM payloads WHERE payloadID = '%q'", pairs[0]);
        if (deleted != kCapsiOK && deleted != kCapsiNotFound)
            return deleted;
    }
    // The payload's own row goes last, so a failure above returns with this delete not yet run.
    return store->queryNR("DELETE FROM payloads WHERE payloadID = '%q'", payloadID);
}

int pdbGetPayload(CapsSession* session, const char* payloadID, PdbPayload* payload) {
    CapsiDataStore* store = nullptr;
    if (!payloadID || !payload)
        return kCapsiBadArgument;
    if (int result = sessionStore(session, store); result != kCapsiOK)
        return result;
    const char** row = nullptr;
    int rows = 0, columns = 0;
    int result = store->queryTable(&row, &rows, &columns,
                                   "SELECT payloadID, productFamily, productName, version, "
                                   "signature, installState, installTime FROM payloads WHERE "
                                   "PayloadID = '%q'",
                                   payloadID);
    if (result != kCapsiOK)
        return result;
    if (rows == 0)
        return kCapsiNotFound;
    // The cells are addressed by position below, up to row[6], so the column count must agree with
    // the SELECT. row[0] is already the first data cell, not a column title.
    if (columns != 7)
        return kCapsiDatabaseError;
    // Columns other than the id may hold SQL NULL (a null cell): strings become "", numbers 0.
    const char* strings[5];
    // All copies are made before `payload` is touched, so running out of memory leaves the
    // caller's struct as it was.
    for (int i = 0; i < 5; ++i) {
        if (!(strings[i] = poolCopy(store, row[i])))
            return kCapsiNoMemory;
    }
    payload->payloadID = strings[0];
    payload->productFamily = strings[1];
    payload->productName = strings[2];
    payload->version = strings[3];
    payload->signature = strings[4];
    payload->installState = row[5] ? std::atoi(row[5]) : 0;
    payload->installTime = row[6] ? std::atoi(row[6]) : 0;
    return kCapsiOK;
}

int pdbGetPayloads(CapsSession* session, int filter, const char*** payloadIDs) {
    CapsiDataStore* store = nullptr;
    if (!payloadIDs || filter < 0 || filter > 4)
        return kCapsiBadArgument;
    if (int result = sessionStore(session, store); result != kCapsiOK)
        return result;
    // Filter 4 drops the WHERE clause instead of matching a state. It therefore also lists rows
    // whose installState is SQL NULL, which no filter from 0 to 3 matches, although
    // pdbGetInstallState reports them as 0.
    if (filter == 4)
        return store->queryList(payloadIDs,
                                "SELECT DISTINCT PayloadID FROM payloads ORDER BY installTime");
    return store->queryList(
        payloadIDs,
        "SELECT DISTINCT PayloadID FROM payloads WHERE installState = %d ORDER BY installTime",
        filter);
}

int pdbGetInstallState(CapsSession* session, const char* payloadID, int* state) {
    CapsiDataStore* store = nullptr;
    if (!payloadID || !state)
        return kCapsiBadArgument;
    if (int result = sessionStore(session, store); result != kCapsiOK)
        return result;
    // Starts as null so that a missing value becomes state 0. Once the query has run, `*state` is
    // written even if it failed, so callers must look at the result to tell state 0 from an
    // unlisted payload.
    const char* value = nullptr;
    int result = store->querySingle(
        &value, "SELECT installState FROM payloads WHERE payloadID = '%q'", payloadID);
    *state = value ? std::atoi(value) : 0;
    return result;
}

int pdbSetInstallState(CapsSession* session, const char* payloadID, int state) {
    CapsiDataStore* store = nullptr;
    if (!payloadID || (state != kPdbStateRegistered && state != kPdbStateInstalled))
        return kCapsiBadArgument;
    if (int result = sessionStore(session, store); result != kCapsiOK)
        return result;
    if (state == kPdbStateInstalled) {
        // A conflict declared by either side counts. If A was registered with B among its
        // conflicts, the row is (A, B, 0): installing B finds A among the dependents, installing A
        // finds B among the dependencies. Setting state 0 skips these checks.
        int result = checkConflicts(session, kSelectDependents, payloadID);
        if (result == kCapsiOK)
            result = checkConflicts(session, kSelectDependencies, payloadID);
        if (result == kCapsiOK)
            result = recordUpgrades(session, payloadID);
        if (result != kCapsiOK)
            return result;
    }
    return updateInstallState(store, payloadID, state);
}

} // extern "C"
