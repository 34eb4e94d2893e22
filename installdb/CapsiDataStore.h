// CapsiDataStore.h: one open SQLite database of the installer with its result-buffer pool.
#pragma once

#include "CapsiPool.h"
#include "CapsiResult.h"

#include <cstdarg>
#include <cstddef>
#include <sqlite3.h>
#include <string>

// CapsiSchemaTable: a null-terminated array of schema versions; entry N-1 is the statement
// list of version N, itself a null-terminated array of SQL statements (an empty version holds
// only the terminator). A database defines its table as
//   static const char* const gFooSchema_v1[] = {"CREATE TABLE ...", ..., nullptr};
//   const char* const* const gFooSchemas[] = {gFooSchema_v1, gFooSchema_v2, nullptr};
typedef const char* const* const* CapsiSchemaTable;

// capsiSQLiteErrorMap returns the library result code (CapsiResult) of an SQLite result code.
int capsiSQLiteErrorMap(int sqliteCode);

// CapsiDataStore owns one connection to one database file. It creates the file and its folder
// when missing, brings the schema up to the newest version it knows, runs statements built
// with SQLite's formatter ("%q" inside single quotes for text, "%w" inside double quotes for
// identifiers, "%d" for numbers), hands out results owned by its pool, and wraps writes in the
// transaction that the first write opens. Every operation returns a CapsiResult code.
class CapsiDataStore {
public:
    // CapsiDataStore makes a store that is not open: status 1, no connection.
    CapsiDataStore();

    // CapsiDataStore stores its arguments and opens at once (dbOpen); the outcome is `status`.
    // After a successful open and unless `skipAccess`, owner and permissions of the folder and
    // the file are set with capsiSetDbAccess(dirPath, fileName, sharedAccess).
    CapsiDataStore(const std::string& dirPath, const std::string& fileName,
                   CapsiSchemaTable schemas, bool sharedAccess, bool skipAccess, schemaType kind,
                   bool upgradeOnOpen);

    CapsiDataStore(const CapsiDataStore&) = delete;
    CapsiDataStore& operator=(const CapsiDataStore&) = delete;

    // ~CapsiDataStore closes the connection without committing (an open transaction is
    // discarded) and frees every result ever handed out.
    ~CapsiDataStore();

    // dbOpen joins dirPath and fileName (10 beyond 1024 characters), refuses a name that
    // exists but is not a regular file (1), creates missing folders (their code), opens or
    // creates the file, sets the busy timeout of 2000 ms and, with upgradeOnOpen, applies the
    // missing schema versions by the rules of `kind` (13 when the file is too new for us).
    int dbOpen();

    // dbClose closes an open connection and returns the mapped close result; 0 when not open.
    // The handle is forgotten and status becomes 1 whatever the close returned.
    int dbClose();

    // queryNR runs one statement, ignoring any rows.
    int queryNR(const char* format, ...);

    // querySingle delivers column 0 of the first row as a pool string in *value (10 when
    // `value` is null). *value is "" when preparing fails and null when no row came (8). An
    // SQL NULL is delivered as "".
    int querySingle(const char** value, const char* format, ...);

    // queryList delivers every column of every row, row-major, as a null-terminated array of
    // pool strings in *values (10 when `values` is null); an SQL NULL is a null entry. Without
    // rows the result is 8 and *values a shared empty list.
    int queryList(const char*** values, const char* format, ...);

    // queryTable delivers a whole result table: *rows rows of *columns cells each, row-major
    // in *cells (pool strings, null entries for SQL NULL, then a null terminator). A query
    // without rows gives 0 with *rows 0 and the statement's column count; a store that is not
    // open gives 8 for a "SELECT". 10 when an out-parameter is null.
    int queryTable(const char*** cells, int* rows, int* columns, const char* format, ...);

    // prepare formats and compiles one statement. On a store that is not open it returns 8 for
    // a "SELECT" and `status` for anything else. Outside a transaction, a statement beginning
    // with "INSERT ", "UPDATE " or "DELETE " first runs "BEGIN"; that transaction stays open
    // until commit, rollback or closing. *statement is null unless the result is 0.
    int prepare(sqlite3_stmt** statement, const char* format, va_list args);

    // loadSchema applies the statement list of schema version `version` (1 or more) in one
    // transaction: 1 without a connection, 10 for a version below 1, 5 when a version up to
    // it is missing from the table, 1 (after "ROLLBACK") when a statement fails.
    int loadSchema(int version);

    // allocBuffer returns a block of `size` bytes owned by the pool, or null.
    void* allocBuffer(size_t size);

    // commit ends the open transaction with "COMMIT" (its code when that fails); 0 when not
    // open or when no transaction is open.
    int commit();

    // rollback ends the open transaction with "ROLLBACK"; 0 when not open or none is open.
    int rollback();

    int status;               // 0 open; 1 closed or never opened; else the failed open's code
    sqlite3* db;              // null when not open
    CapsiPool pool;           // owner of every result handed out
    std::string dirPath;      // folder of the database file
    std::string fileName;     // file name inside dirPath
    CapsiSchemaTable schemas; // the versions this store knows
    bool upgradeOnOpen;       // apply missing versions on open
    schemaType kind;          // version rules (kSchemaType...)

private:
    int runStatement(int (*onRow)(sqlite3_stmt*, void*), void* context, const char* format,
                     va_list args);
    void closeConnection();
};
