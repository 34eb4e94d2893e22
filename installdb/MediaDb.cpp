// Media database sessions and reads.
#include "MediaDb.h"

#include "Base64.h"
#include "plat_utils.h"

#include <cstring>

namespace installdb {

// Opens, ends and reads the media database through C functions over a session's CapsiDataStore. A
// session comes from one of the three open functions and must be ended with mdbCloseSession, after
// which strings read from its store may no longer be used. Except for mdbGetDEVersion, the reads
// check their pointers first, then ask sessionStore for the store, and only then run their SELECT,
// so a null argument is reported ahead of a missing store. mediaDbSpec gives the local and the
// medium opens the same file description, with only the upgrade choice left to the caller.
DbFileSpec mediaDbSpec(bool upgradeOnOpen) {
    return DbFileSpec{"caps", "Media_db.db",    gMdbSchemas,  false,
                      true,   kSchemaTypeMedia, upgradeOnOpen};
}

} // namespace installdb

namespace {

using installdb::mediaDbSpec;

// queryRecords runs a record SELECT through queryTable and checks its shape: 8 when it
// yields no row, 12 when its rows do not have `columns` cells; otherwise the store's result.
template <class... Args>
int queryRecords(CapsiDataStore* store, int columns, const char*** cells, int* rows,
                 const char* format, Args... args) {
    // Receives the column count of the result, which is compared with `columns` at the end.
    int found = 0;
    int code = store->queryTable(cells, rows, &found, format, args...);
    if (code != kCapsiOK)
        return code;
    // The row test comes before the shape test, so an empty result is reported as 8 and never as
    // 12.
    if (*rows == 0)
        return kCapsiNotFound;
    // Callers index the flat cell array with fixed offsets, so another column count would make
    // them read cells of the wrong field or row.
    return found == columns ? kCapsiOK : kCapsiDatabaseError;
}

// cell returns a row's value for a record field: SQL NULL becomes "".
const char* cell(const char* value) {
    // Record fields are thus never null, but a caller cannot tell a stored NULL from an empty
    // string.
    return value ? value : "";
}

} // namespace

extern "C" {

int mdbOpenSession(CapsSession** session) {
    // A local file made here gets both versions: under the media rules a file without version
    // rows counts as version 1 and would only be offered version 2, which needs the tables of
    // version 1, leaving an empty file into which no later medium could be merged.
    installdb::DbFileSpec spec = mediaDbSpec(true);
    // The existence test must run before the open, because the open creates the file and the test
    // would then always find it.
    std::string path;
    if (installdb::dbFilePath(spec, path) && !capsiPathExists(path))
        spec.schemaType = kSchemaTypeStandard;
    int opened = installdb::openDbSession(session, spec, false);
    if (opened != kCapsiOK)
        return opened;
    // Owner and modes are set last, when the file is sure to exist. When the folder path cannot be
    // built, this step is left out and the open still counts as a success.
    std::string folder;
    if (installdb::dbFolderPath("caps", folder))
        return capsiSetDbAccess(folder, "Media_db.db", false);
    return kCapsiOK;
}

// Tests for the file and then hands over to mdbOpenSession, which therefore finds it present and
// keeps the media schema type. The session is nulled first, so a result of 8 leaves no stale
// pointer with the caller.
int mdbOpenSessionNoCreate(CapsSession** session) {
    if (!session)
        return kCapsiBadArgument;
    *session = nullptr;
    std::string path;
    if (!installdb::dbFilePath(mediaDbSpec(true), path) || !capsiFileExists(path))
        return kCapsiNotFound;
    return mdbOpenSession(session);
}

// Unlike mdbOpenSession, this keeps the media schema type in every case and does not touch owner
// or modes. UpdateLocalMediaDB passes false for `upgrade`, so a merge does not ask for a schema
// change on the medium.
int mdbOpenSessionWithPath(CapsSession** session, const char* folder, bool upgrade) {
    if (!session || !folder)
        return kCapsiBadArgument;
    *session = nullptr;
    if (!capsiPathExists(folder))
        return kCapsiError;
    return installdb::openDbSessionInFolder(session, folder, mediaDbSpec(upgrade), false);
}

// Closing commits, so a caller that wants to drop its changes must call mdbSessionRollback first.
int mdbCloseSession(CapsSession* session) {
    return installdb::closeDbSession(session);
}

int mdbSessionCommit(CapsSession* session) {
    return installdb::commitDbSession(session);
}

// A failed merge calls this before mdbSessionCommit, so that the commit has none of the merged
// rows left to keep.
int mdbSessionRollback(CapsSession* session) {
    return installdb::rollbackDbSession(session);
}

int mdbGetProductIDList(CapsSession* session, const char*** list) {
    if (!list)
        return kCapsiBadArgument;
    CapsiDataStore* store = nullptr;
    if (int result = installdb::sessionStore(session, store); result != kCapsiOK)
        return result;
    return store->queryList(list, "SELECT DISTINCT ProductID FROM Suites");
}

int mdbGetPayloads(CapsSession* session, const char*** list) {
    if (!list)
        return kCapsiBadArgument;
    CapsiDataStore* store = nullptr;
    if (int result = installdb::sessionStore(session, store); result != kCapsiOK)
        return result;
    return store->queryList(list, "SELECT DISTINCT PayloadID FROM Payloads");
}

int mdbGetPayloadProducts(CapsSession* session, const char* payloadID, const char*** list) {
    if (!payloadID || !list)
        return kCapsiBadArgument;
    CapsiDataStore* store = nullptr;
    if (int result = installdb::sessionStore(session, store); result != kCapsiOK)
        return result;
    // %q doubles single quotes, so an id such as a'b is written 'a''b' and stays inside its
    // literal. The pair (ProductID, PayloadID) is the table's primary key, so no product is listed
    // twice.
    return store->queryList(list, "SELECT ProductID FROM SuitePayloads WHERE PayloadID = '%q'",
                            payloadID);
}

int mdbGetProductPayloads(CapsSession* session, const char* productID, const char*** list) {
    if (!productID || !list)
        return kCapsiBadArgument;
    CapsiDataStore* store = nullptr;
    if (int result = installdb::sessionStore(session, store); result != kCapsiOK)
        return result;
    // The same table read from the other side. A product without payloads and an unknown product
    // both give 8.
    return store->queryList(list, "SELECT PayloadID FROM SuitePayloads WHERE ProductID = '%q'",
                            productID);
}

int mdbGetPayloadIDList(CapsSession* session, int domain, const char* key, const char* value,
                        const char*** list) {
    if (!key || !value || !list)
        return kCapsiBadArgument;
    CapsiDataStore* store = nullptr;
    if (int result = installdb::sessionStore(session, store); result != kCapsiOK)
        return result;
    // The domain column is TEXT while %d writes a bare number; SQLite converts the number to text
    // for the comparison, so domain 0 matches a stored '0'.
    return store->queryList(
        list,
        "SELECT PayloadID FROM PayloadData WHERE  domain = %d AND key = '%q' AND value = '%q'",
        domain, key, value);
}

int mdbGetPayloadsForInventory(CapsSession* session, const char* channelID, const char*** list) {
    if (!channelID || !list)
        return kCapsiBadArgument;
    CapsiDataStore* store = nullptr;
    if (int result = installdb::sessionStore(session, store); result != kCapsiOK)
        return result;
    // The channel is stored in PayloadData and the type in Payloads, hence the join. The domain is
    // not tested, so a payload that has the same ChannelID under two domains is listed twice. The
    // comparison with 'patch' is case-sensitive.
    return store->queryList(list,
                            "SELECT d.PayloadID from PayloadData d, Payloads p where d.PayloadID "
                            "= p.PayloadID AND d.key = 'ChannelID' AND d.value = '%q' AND "
                            "p.payload_type <> 'patch'",
                            channelID);
}

int mdbGetPayloadData(CapsSession* session, const char* payloadID, int domain, const char* key,
                      const char** value) {
    if (!payloadID || !key || !value)
        return kCapsiBadArgument;
    CapsiDataStore* store = nullptr;
    if (int result = installdb::sessionStore(session, store); result != kCapsiOK)
        return result;
    // PayloadID, domain and key form the primary key, so at most one row can match.
    return store->querySingle(
        value,
        "SELECT value FROM PayloadData WHERE PayloadID = '%q' AND domain = %d AND key = '%q'",
        payloadID, domain, key);
}

int mdbGetDependencyData(CapsSession* session, const char* payloadID, const char*** list) {
    if (!payloadID || !list)
        return kCapsiBadArgument;
    CapsiDataStore* store = nullptr;
    if (int result = installdb::sessionStore(session, store); result != kCapsiOK)
        return result;
    // Each row gives two neighbouring entries: list[0] is the first PayloadIDb, list[1] its type,
    // and list[2] starts the next row. Callers must step by two.
    return store->queryList(
        list, "SELECT PayloadIDb,type FROM DependencyData WHERE PayloadID = '%q' ", payloadID);
}

int mdbGetDependencyPayloadListOfType(CapsSession* session, const char* payloadID, const char* type,
                                      const char*** list) {
    if (!payloadID || !type || !list)
        return kCapsiBadArgument;
    CapsiDataStore* store = nullptr;
    if (int result = installdb::sessionStore(session, store); result != kCapsiOK)
        return result;
    // DISTINCT matters here, because the primary key also covers family, name and version: two
    // rows that differ only in version would otherwise list the same id twice.
    return store->queryList(list,
                            "SELECT DISTINCT PayloadIDb FROM DependencyData WHERE type == '%q' and "
                            "PayloadID = '%q' ",
                            type, payloadID);
}

int mdbGetBrandingData(CapsSession* session, const char* productID, const char* resourceType,
                       const char** value) {
    if (!productID || !resourceType || !value)
        return kCapsiBadArgument;
    CapsiDataStore* store = nullptr;
    if (int result = installdb::sessionStore(session, store); result != kCapsiOK)
        return result;
    // The ProductID column can hold payload ids as well: the delete trigger on Payloads clears
    // Branding by the payload's id.
    return store->querySingle(
        value, "SELECT resource_data FROM Branding WHERE ProductID = '%q' AND resource_type= '%q' ",
        productID, resourceType);
}

int mdbGetEulaLanguageList(CapsSession* session, const char* productID, const char*** list) {
    if (!productID || !list)
        return kCapsiBadArgument;
    CapsiDataStore* store = nullptr;
    if (int result = installdb::sessionStore(session, store); result != kCapsiOK)
        return result;
    // Any failure here leads to the older table, including the error from a version 1 file that
    // has no EULA_Ref. The two tables are not combined: once EULA_Ref has a row for the product,
    // languages found only in EULA_Files are not listed.
    if (store->queryList(list, "SELECT DISTINCT langCode FROM EULA_Ref WHERE productID = '%q'",
                         productID) == kCapsiOK)
        return kCapsiOK;
    return store->queryList(list, "SELECT DISTINCT langCode FROM EULA_Files WHERE productID='%q'",
                            productID);
}

// Finds the text in two steps, from product and language to a hash and from the hash to the
// content. Languages or products with the same hash share one EULA_Content row.
int mdbGetEulaDataRaw(CapsSession* session, const char* productID, const char* langCode,
                      const char** value) {
    if (!productID || !langCode || !value)
        return kCapsiBadArgument;
    CapsiDataStore* store = nullptr;
    if (int result = installdb::sessionStore(session, store); result != kCapsiOK)
        return result;
    const char* hash = nullptr;
    int code = store->querySingle(
        &hash, "SELECT eula_hash FROM EULA_Ref WHERE langCode = '%q' AND productID = '%q'",
        langCode, productID);
    // Without a reference there is no hash to look up, so the first query's code, 8 for no match,
    // is the answer.
    if (code != kCapsiOK)
        return code;
    return store->querySingle(value, "SELECT Content FROM EULA_Content WHERE eula_hash = '%q'",
                              hash);
}

int mdbGetEulaData(CapsSession* session, const char* productID, const char* langCode,
                   const char** value) {
    if (!productID || !langCode || !value)
        return kCapsiBadArgument;
    CapsiDataStore* store = nullptr;
    if (int result = installdb::sessionStore(session, store); result != kCapsiOK)
        return result;
    const char* raw = nullptr;
    // Any failure of the hashed lookup, not just a missing row, falls through to EULA_Files below.
    if (mdbGetEulaDataRaw(session, productID, langCode, &raw) == kCapsiOK) {
        std::string encoded;
        // The length comes from strlen, so encoding stops at the first zero byte. A text of "Man"
        // becomes "TWFu".
        HVT::Base64Encode(raw, raw + std::strlen(raw), std::back_inserter(encoded));
        // `encoded` is destroyed on return, so the caller gets a copy from the store's pool.
        char* copy = store->pool.copyString(encoded.data(), encoded.size());
        if (!copy)
            return kCapsiNoMemory;
        *value = copy;
        return kCapsiOK;
    }
    // This text is stored as Base64 already and must not be encoded again.
    return store->querySingle(
        value, "SELECT eula FROM EULA_Files WHERE langCode = '%q' AND productID = '%q'", langCode,
        productID);
}

int mdbGetPayload(CapsSession* session, const char* payloadID, MdbPayload* payload) {
    if (!payloadID || !payload)
        return kCapsiBadArgument;
    CapsiDataStore* store = nullptr;
    if (int result = installdb::sessionStore(session, store); result != kCapsiOK)
        return result;
    const char** cells = nullptr;
    int rows = 0;
    // The columns are named in the order of MdbPayload's fields. The table itself declares
    // payload_family before payload_name, so SELECT * would swap the two.
    int code = queryRecords(store, 5, &cells, &rows,
                            "SELECT PayloadID, payload_name, payload_family, payload_version, "
                            "payload_type FROM Payloads WHERE PayloadID = '%q'",
                            payloadID);
    // On failure the caller's record is left as it was.
    if (code != kCapsiOK)
        return code;
    *payload =
        MdbPayload{cell(cells[0]), cell(cells[1]), cell(cells[2]), cell(cells[3]), cell(cells[4])};
    return kCapsiOK;
}

int mdbGetProduct(CapsSession* session, const char* productID, MdbProduct* product) {
    if (!productID || !product)
        return kCapsiBadArgument;
    CapsiDataStore* store = nullptr;
    if (int result = installdb::sessionStore(session, store); result != kCapsiOK)
        return result;
    const char** cells = nullptr;
    int rows = 0;
    // Works as in mdbGetPayload, with four columns in the order of MdbProduct's fields.
    int code = queryRecords(store, 4, &cells, &rows,
                            "SELECT ProductID, group_name, group_family, display_name FROM "
                            "Suites WHERE ProductID = '%q'",
                            productID);
    if (code != kCapsiOK)
        return code;
    *product = MdbProduct{cell(cells[0]), cell(cells[1]), cell(cells[2]), cell(cells[3])};
    return kCapsiOK;
}

int mdbGetDependencyDataEx(CapsSession* session, const char* payloadID,
                           MdbDependency** dependencies) {
    if (!payloadID || !dependencies)
        return kCapsiBadArgument;
    CapsiDataStore* store = nullptr;
    if (int result = installdb::sessionStore(session, store); result != kCapsiOK)
        return result;
    const char** cells = nullptr;
    int rows = 0;
    int code = queryRecords(store, 6, &cells, &rows,
                            "SELECT PayloadID, PayloadIDb, product_family, product_name, "
                            "version, type FROM DependencyData WHERE PayloadID = '%q'",
                            payloadID);
    if (code != kCapsiOK)
        return code;
    size_t count = static_cast<size_t>(rows);
    // One record more than there are rows makes room for the end marker: 2 rows need 3 records.
    auto* records =
        static_cast<MdbDependency*>(store->allocBuffer((count + 1) * sizeof(MdbDependency)));
    if (!records)
        return kCapsiNoMemory;
    // Zeroing leaves the extra record all null. Real records hold "" in place of NULL, so a null
    // PayloadID marks the end without doubt.
    std::memset(records, 0, (count + 1) * sizeof(MdbDependency));
    for (size_t row = 0; row < count; ++row) {
        // Cells lie row after row, six to a row: row 1 starts at cell 6, and its type, c[5], is
        // cell 11.
        const char* const* c = cells + row * 6;
        // The statement selects version before type; the record keeps type first.
        records[row] =
            MdbDependency{cell(c[0]), cell(c[1]), cell(c[2]), cell(c[3]), cell(c[5]), cell(c[4])};
    }
    *dependencies = records;
    return kCapsiOK;
}

int mdbGetDEVersion(CapsSession* session, const char** value, const char* productID) {
    // Static storage keeps the default valid after the call and after the session is closed.
    static const char kDefaultVersion[] = "5";
    if (!value)
        return kCapsiBadArgument;
    *value = kDefaultVersion;
    // The store is taken directly and not through sessionStore, because a null session or store is
    // no error here and gives the default.
    CapsiDataStore* store = session ? session->store : nullptr;
    if (!store)
        return kCapsiOK;
    if (!productID) {
        const char** products = nullptr;
        // The query has no ORDER BY, so SQLite decides which product comes first. If it fails,
        // productID stays null and the default stands.
        if (store->queryList(&products, "SELECT DISTINCT ProductID FROM Suites") == kCapsiOK)
            productID = products[0];
    }
    if (!productID || !*productID)
        return kCapsiOK;
    const char* version = nullptr;
    // The product's id is looked up as a PayloadID in PayloadData. A missing or empty value leaves
    // "5" in place.
    if (store->querySingle(
            &version,
            "SELECT value FROM PayloadData WHERE PayloadID = '%q' AND domain = %d AND key = '%q'",
            productID, 0, "DEVersion") == kCapsiOK &&
        version && *version)
        *value = version;
    return kCapsiOK;
}

// Zero tells the caller to go on; any other answer would cancel the update.
int DefaultMediaDBProgressHandler(double) {
    return 0;
}

} // extern "C"
