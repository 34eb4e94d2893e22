#include "CapsiDataStore.h"

#include "DbFileLink.h"
#include "plat_utils.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

// The empty list handed out by queryList before (and instead of) any result.
const char* gEmptyList[1] = {nullptr};

constexpr int kBusyTimeoutMs = 2000;

struct VersionRules {
    int newest;
    int assumedVersion;
    int assumedCompatibility;
};

VersionRules rulesFor(schemaType kind) {
    switch (kind) {
    case kSchemaTypeSingleVersion:
        return {1, 0, 0};
    case kSchemaTypeMedia:
        return {2, 1, 1};
    default:
        return {2, 0, 0};
    }
}

bool startsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Row collectors for the three query forms.
struct SingleResult {
    CapsiPool* pool;
    const char** value;
    int code;
};

int takeSingle(sqlite3_stmt* statement, void* context) {
    auto* result = static_cast<SingleResult*>(context);
    const char* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    size_t length = text ? static_cast<size_t>(sqlite3_column_bytes(statement, 0)) : 0;
    char* copy = result->pool->copyString(text ? text : "", length);
    if (!copy)
        result->code = kCapsiNoMemory;
    *result->value = copy;
    return 0; // one row is enough
}

struct ListResult {
    CapsiPool* pool;
    std::vector<const char*> entries;
    int code;
};

int takeRow(sqlite3_stmt* statement, void* context) {
    auto* result = static_cast<ListResult*>(context);
    int columns = sqlite3_column_count(statement);
    for (int column = 0; column < columns; ++column) {
        const char* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        const char* copy = nullptr;
        if (text) {
            copy = result->pool->copyString(
                text, static_cast<size_t>(sqlite3_column_bytes(statement, column)));
            if (!copy) {
                result->code = kCapsiNoMemory;
                return 0;
            }
        }
        try {
            result->entries.push_back(copy);
        } catch (const std::bad_alloc&) {
            result->code = kCapsiNoMemory;
            return 0;
        }
    }
    return 1;
}

int ignoreRow(sqlite3_stmt*, void*) {
    return 1;
}

} // namespace

CapsiDataStore::CapsiDataStore()
    : status(kCapsiError), db(nullptr), schemas(nullptr), upgradeOnOpen(false),
      kind(kSchemaTypeStandard) {}

CapsiDataStore::CapsiDataStore(const std::string& dirPath_, const std::string& fileName_,
                               CapsiSchemaTable schemas_, bool sharedAccess, bool skipAccess,
                               schemaType kind_, bool upgradeOnOpen_)
    : status(kCapsiError), db(nullptr), dirPath(dirPath_), fileName(fileName_), schemas(schemas_),
      upgradeOnOpen(upgradeOnOpen_), kind(kind_) {
    status = dbOpen();
    if (status == kCapsiOK && !skipAccess)
        capsiSetDbAccess(dirPath, fileName, sharedAccess);
}

CapsiDataStore::~CapsiDataStore() {
    if (db)
        sqlite3_close(db);
    db = nullptr;
    status = kCapsiError;
}

void CapsiDataStore::closeConnection() {
    if (db)
        sqlite3_close(db);
    db = nullptr;
    status = kCapsiError;
}

int CapsiDataStore::dbOpen() {
    std::string path;
    if (!capsiPathAppend(dirPath, fileName, path))
        return kCapsiBadArgument;
    const installdb::DbFileState file = installdb::lookAtDbFile(dirPath, fileName);
    if (!file.regularFile) {
        if (file.present)
            return kCapsiError;
        int created = capsiCreatePath(dirPath);
        if (created != kCapsiOK)
            return created;
    }

    // The name was checked above to be a regular file or nothing. In a folder that others can
    // write (the shared cache) a link swapped in since is refused rather than followed; in one
    // that only the super-user or the caller can change, a link is the administrator's and is
    // followed.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    if (!file.followLinks)
        flags |= SQLITE_OPEN_NOFOLLOW;
    int opened = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (opened != SQLITE_OK) {
        // sqlite3_open hands out a handle even when it fails; it must still be closed.
        if (db)
            sqlite3_close(db);
        db = nullptr;
        return capsiSQLiteErrorMap(opened);
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    status = kCapsiOK;
    if (!upgradeOnOpen)
        return kCapsiOK;

    VersionRules rules = rulesFor(kind);
    int current = rules.assumedVersion;
    int compatibility = rules.assumedCompatibility;
    const char* value = nullptr;
    int readResult = querySingle(&value, "SELECT value FROM pcd_meta WHERE key = 'schema_version'");
    if (readResult == kCapsiOK) {
        current = std::atoi(value);
        readResult = querySingle(
            &value, "SELECT value FROM pcd_meta WHERE key = 'schema_compatibility_version'");
        if (readResult == kCapsiOK)
            compatibility = std::atoi(value);
    }

    if (compatibility > rules.newest) {
        closeConnection();
        return kCapsiIncompatible;
    }

    bool applied = false;
    for (int version = current + 1; version <= rules.newest; ++version) {
        int loaded = loadSchema(version);
        if (loaded != kCapsiOK) {
            if (!applied)
                return kCapsiOK; // still usable at its older version
            closeConnection();
            return loaded;
        }
        applied = true;
    }
    if (applied || readResult == kCapsiOK)
        return kCapsiOK;
    closeConnection();
    return readResult;
}

int CapsiDataStore::dbClose() {
    if (status != kCapsiOK || !db)
        return kCapsiOK;
    int closed = sqlite3_close(db);
    db = nullptr;
    status = kCapsiError;
    return capsiSQLiteErrorMap(closed);
}

int CapsiDataStore::prepare(sqlite3_stmt** statement, const char* format, va_list args) {
    *statement = nullptr;
    char* text = sqlite3_vmprintf(format, args);
    if (!text)
        return kCapsiNoMemory;

    int result = kCapsiOK;
    if (status != kCapsiOK) {
        result = startsWith(text, "SELECT") ? kCapsiNotFound : status;
    } else {
        if (sqlite3_get_autocommit(db) &&
            (startsWith(text, "INSERT ") || startsWith(text, "UPDATE ") ||
             startsWith(text, "DELETE ")))
            result = capsiSQLiteErrorMap(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr));
        if (result == kCapsiOK) {
            int compiled = sqlite3_prepare_v2(db, text, -1, statement, nullptr);
            if (compiled != SQLITE_OK) {
                sqlite3_finalize(*statement);
                *statement = nullptr;
                result = capsiSQLiteErrorMap(compiled);
            }
        }
    }
    sqlite3_free(text);
    return result;
}

// runStatement prepares, steps while `onRow` answers non-zero for each row, and finalizes.
// A step failure other than SQLITE_ERROR gives its code; SQLITE_ERROR is left to finalizing,
// whose non-zero result replaces the result.
int CapsiDataStore::runStatement(int (*onRow)(sqlite3_stmt*, void*), void* context,
                                 const char* format, va_list args) {
    sqlite3_stmt* statement = nullptr;
    int result = prepare(&statement, format, args);
    if (result != kCapsiOK)
        return result;
    for (;;) {
        int stepped = sqlite3_step(statement);
        if (stepped == SQLITE_ROW) {
            if (!onRow(statement, context))
                break;
            continue;
        }
        if (stepped != SQLITE_DONE && stepped != SQLITE_ERROR)
            result = capsiSQLiteErrorMap(stepped);
        break;
    }
    int finalized = sqlite3_finalize(statement);
    if (finalized != SQLITE_OK)
        result = capsiSQLiteErrorMap(finalized);
    return result;
}

int CapsiDataStore::queryNR(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = runStatement(ignoreRow, nullptr, format, args);
    va_end(args);
    return result;
}

int CapsiDataStore::querySingle(const char** value, const char* format, ...) {
    if (!value)
        return kCapsiBadArgument;
    *value = "";
    va_list args;
    va_start(args, format);
    sqlite3_stmt* statement = nullptr;
    int result = prepare(&statement, format, args);
    va_end(args);
    if (result != kCapsiOK)
        return result;

    *value = nullptr;
    SingleResult single{&pool, value, kCapsiOK};
    int stepped = sqlite3_step(statement);
    if (stepped == SQLITE_ROW)
        takeSingle(statement, &single);
    else if (stepped == SQLITE_DONE)
        result = kCapsiNotFound;
    else if (stepped != SQLITE_ERROR)
        result = capsiSQLiteErrorMap(stepped);
    int finalized = sqlite3_finalize(statement);
    if (finalized != SQLITE_OK)
        result = capsiSQLiteErrorMap(finalized);
    return result == kCapsiOK ? single.code : result;
}

int CapsiDataStore::queryList(const char*** values, const char* format, ...) {
    if (!values)
        return kCapsiBadArgument;
    *values = gEmptyList;
    ListResult list{&pool, {}, kCapsiOK};
    va_list args;
    va_start(args, format);
    int result = runStatement(takeRow, &list, format, args);
    va_end(args);
    if (result != kCapsiOK)
        return result;
    if (list.code != kCapsiOK)
        return list.code;
    if (list.entries.empty())
        return kCapsiNotFound;
    auto* block =
        static_cast<const char**>(pool.malloc((list.entries.size() + 1) * sizeof(const char*)));
    if (!block)
        return kCapsiNoMemory;
    std::memcpy(block, list.entries.data(), list.entries.size() * sizeof(const char*));
    block[list.entries.size()] = nullptr;
    *values = block;
    return kCapsiOK;
}

int CapsiDataStore::queryTable(const char*** cells, int* rows, int* columns, const char* format,
                               ...) {
    if (!cells || !rows || !columns)
        return kCapsiBadArgument;
    *cells = gEmptyList;
    *rows = 0;
    *columns = 0;
    va_list args;
    va_start(args, format);
    sqlite3_stmt* statement = nullptr;
    int result = prepare(&statement, format, args);
    va_end(args);
    if (result != kCapsiOK)
        return result;

    ListResult list{&pool, {}, kCapsiOK};
    *columns = sqlite3_column_count(statement);
    int stepped;
    while ((stepped = sqlite3_step(statement)) == SQLITE_ROW && takeRow(statement, &list))
        ++*rows;
    if (stepped != SQLITE_ROW && stepped != SQLITE_DONE && stepped != SQLITE_ERROR)
        result = capsiSQLiteErrorMap(stepped);
    int finalized = sqlite3_finalize(statement);
    if (finalized != SQLITE_OK)
        result = capsiSQLiteErrorMap(finalized);
    if (result == kCapsiOK)
        result = list.code;
    if (result != kCapsiOK) {
        *rows = 0;
        return result;
    }
    if (list.entries.empty())
        return kCapsiOK;
    auto* block =
        static_cast<const char**>(pool.malloc((list.entries.size() + 1) * sizeof(const char*)));
    if (!block) {
        *rows = 0;
        return kCapsiNoMemory;
    }
    std::memcpy(block, list.entries.data(), list.entries.size() * sizeof(const char*));
    block[list.entries.size()] = nullptr;
    *cells = block;
    return kCapsiOK;
}

int CapsiDataStore::loadSchema(int version) {
    if (!db)
        return kCapsiError;
    if (version < 1)
        return kCapsiBadArgument;
    if (!schemas)
        return kCapsiSchemaMissing;
    for (int index = 0; index < version; ++index)
        if (!schemas[index])
            return kCapsiSchemaMissing;

    int begun = queryNR("BEGIN");
    if (begun != kCapsiOK)
        return begun;
    for (const char* const* statement = schemas[version - 1]; *statement; ++statement) {
        if (queryNR("%s", *statement) != kCapsiOK) {
            queryNR("ROLLBACK");
            return kCapsiError;
        }
    }
    return queryNR("COMMIT");
}

void* CapsiDataStore::allocBuffer(size_t size) {
    return pool.malloc(size);
}

int CapsiDataStore::commit() {
    if (status != kCapsiOK || !db)
        return kCapsiOK;
    if (!sqlite3_get_autocommit(db)) {
        int committed = queryNR("COMMIT");
        if (committed != kCapsiOK)
            return committed;
    }
    std::string path;
    if (capsiPathAppend(dirPath, fileName, path))
        capsiFlushFileBuffers(path);
    return kCapsiOK;
}

int CapsiDataStore::rollback() {
    if (status != kCapsiOK || !db || sqlite3_get_autocommit(db))
        return kCapsiOK;
    return queryNR("ROLLBACK");
}
