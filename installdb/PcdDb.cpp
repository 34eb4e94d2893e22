#include "PcdDb.h"

#include "CapsDb.h"
#include "CapsSchemas.h"
#include "CapsiDataStore.h"
#include "CapsiResult.h"
#include "DbFileLink.h"
#include "plat_utils.h"

namespace {

using installdb::DbFileSpec;

// Apart from names and schemas, this spec differs from that of the cache in one flag, the first of
// the two booleans after the schemas.
const DbFileSpec gPcdDbFile = {"Orvex PCD",         "pcd.db", gPcdSchemas, false, false,
                               kSchemaTypeStandard, true};

// "cache.db" is written by every user: a 0666 file in a sticky, world-writable folder.
const DbFileSpec gCacheDbFile = {"Orvex PCD/cache",   "cache.db", gHbSchemas, true, false,
                                 kSchemaTypeStandard, true};

} // namespace

extern "C" {

int pcdOpenSessionNoCreate(CapsSession** session) {
    if (!session)
        return kCapsiBadArgument;
    *session = nullptr;
    std::string folder, file;
    if (!installdb::dbFolderPath(gPcdDbFile.folder, folder) ||
        !installdb::dbFilePath(gPcdDbFile, file))
        return kCapsiError;
    if (!installdb::lookAtDbFile(folder, gPcdDbFile.fileName).regularFile)
        return kCapsiNotFound;
    return pcdOpenSession(session);
}

int pcdOpenSession(CapsSession** session) {
    if (!session)
        return kCapsiBadArgument;
    *session = nullptr;
    // A cache folder whose path cannot be worked out fails the whole call before "pcd.db" is
    // opened, unlike a cache file that cannot be opened, which is passed over further down.
    std::string cacheFolder;
    if (!installdb::dbFolderPath(gCacheDbFile.folder, cacheFolder))
        return kCapsiError;
    // The new session stays in a local until the cache step is done; the caller's pointer is set
    // only on success.
    CapsSession* pcd = nullptr;
    if (int result = installdb::openDbSession(&pcd, gPcdDbFile, false); result != kCapsiOK)
        return result;
    // Opening the shared cache creates it and brings it up to date. Every user can write it, so
    // a cache that cannot be used (version rows of a newer library, a damaged file, something
    // other than a regular file in its place) says nothing about the payload cache: for this
    // session it is as if there were none, and the payload cache opens all the same.
    CapsSession* cache = nullptr;
    if (pcdOpenCacheSession(&cache) == kCapsiOK)
        pcdCloseSession(cache);
    *session = pcd;
    return kCapsiOK;
}

int pcdOpenCacheSession(CapsSession** session) {
    return installdb::openDbSession(session, gCacheDbFile, false);
}

int pcdOpenCacheSessionNoCreate(CapsSession** session) {
    return installdb::openDbSession(session, gCacheDbFile, true);
}

int pcdCloseSession(CapsSession* session) {
    return installdb::closeDbSession(session);
}

int pcdSessionCommit(CapsSession* session) {
    return installdb::commitDbSession(session);
}

int pcdSessionRollback(CapsSession* session) {
    return installdb::rollbackDbSession(session);
}

int pcdGetLastModTime(time_t* time) {
    return installdb::dbFileModTime(gPcdDbFile, time);
}

int pcdCacheGetLastModTime(time_t* time) {
    return installdb::dbFileModTime(gCacheDbFile, time);
}

int pcdGetDomainData(CapsSession* session, int domain, const char* subdomain, const char* key,
                     const char** value) {
    // Arguments are checked before the session, so a null key gives kCapsiBadArgument whatever
    // state the session is in.
    if (!subdomain || !key || !value)
        return kCapsiBadArgument;
    CapsiDataStore* store = nullptr;
    if (int result = installdb::sessionStore(session, store); result != kCapsiOK)
        return result;
    // `%q` is SQLite's format for text inside single quotes: it doubles each quote, so the key
    // it's is sent as it''s. Plain `%s` would end the literal early.
    return store->querySingle(
        value,
        "SELECT value FROM domain_data WHERE domain = %d AND subdomain = '%q' AND key = '%q'",
        domain, subdomain, key);
}

int pcdSetDomainData(CapsSession* session, int domain, const char* subdomain, const char* key,
                     const char* value) {
    // Null is tested before the other arguments because it turns the call into a delete, which
    // checks `subdomain` and `key` itself. An empty string is not null and is stored as a value.
    if (!value)
        return pcdRemoveDomainData(session, domain, subdomain, key);
    if (!subdomain || !key)
        return kCapsiBadArgument;
    CapsiDataStore* store = nullptr;
    if (int result = installdb::sessionStore(session, store); result != kCapsiOK)
        return result;
    // REPLACE works through the primary key (domain, subDomain, key): writing key "k" twice leaves
    // one row with the second value.
    return store->queryNR("INSERT OR REPLACE INTO domain_data (domain, subdomain, key, "
                          "value) VALUES (%d, '%q', '%q', '%q')",
                          domain, subdomain, key, value);
}

int pcdRemoveDomainData(CapsSession* session, int domain, const char* subdomain, const char* key) {
    if (!subdomain || !key)
        return kCapsiBadArgument;
    CapsiDataStore* store = nullptr;
    if (int result = installdb::sessionStore(session, store); result != kCapsiOK)
        return result;
    return store->queryNR(
        "DELETE FROM domain_data WHERE domain = %d AND subdomain = '%q' AND key = '%q'", domain,
        subdomain, key);
}

int pcdGetDomainDataKeys(CapsSession* session, int domain, const char* subdomain,
                         const char*** keys) {
    if (!subdomain || !keys)
        return kCapsiBadArgument;
    CapsiDataStore* store = nullptr;
    if (int result = installdb::sessionStore(session, store); result != kCapsiOK)
        return result;
    // The primary key makes a key unique within its domain and subdomain, so no DISTINCT is
    // needed. Without ORDER BY the order of the keys is not promised.
    return store->queryList(keys,
                            "SELECT key FROM domain_data WHERE domain = %d AND subdomain = '%q'",
                            domain, subdomain);
}

int pcdGetDomainDataSubdomains(CapsSession* session, int domain, const char*** subdomains) {
    if (!subdomains)
        return kCapsiBadArgument;
    CapsiDataStore* store = nullptr;
    if (int result = installdb::sessionStore(session, store); result != kCapsiOK)
        return result;
    // DISTINCT is needed because a subdomain has one row per key: rows (1, a, x), (1, a, y) and
    // (1, b, x) give a and b for domain 1.
    return store->queryList(subdomains,
                            "SELECT DISTINCT subdomain FROM domain_data WHERE domain = %d", domain);
}

} // extern "C"
