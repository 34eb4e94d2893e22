// The database session shared by the caps, product, media and payload-cache databases: a heap
// record owning one open CapsiDataStore, and the open, close, commit and rollback steps that
// every database runs with its own folder, file name and store flags.
#pragma once

#include <string>

class CapsiDataStore;

// CapsiSchemaTable is the store's schema table: a null-terminated array of versions, each a
// null-terminated array of SQL statements (repeated here so this header stands alone).
typedef const char* const* const* CapsiSchemaTable;

// CapsSession is the opaque record that the open functions hand out and the close functions
// free. `store` is null only in records that were never opened by this library.
struct CapsSession {
    CapsiDataStore* store;
};

namespace installdb {

// DbFileSpec names one database file and the flags its store is constructed with. `folder` is
// the folder inside the base folder ("caps", "Orvex PCD/cache"), `fileName` the file in it.
struct DbFileSpec {
    const char* folder;
    const char* fileName;
    CapsiSchemaTable schemas;
    bool sharedAccess;
    bool skipAccess;
    int schemaType;
    bool upgradeOnOpen;
};

// dbFolderPath sets `out` to the base folder followed by `folder`; false when the base folder is
// unknown or the parts are too long to join.
bool dbFolderPath(const char* folder, std::string& out);

// dbFilePath sets `out` to the full path of the database file of `spec`; false as dbFolderPath,
// or when the file name cannot be joined.
bool dbFilePath(const DbFileSpec& spec, std::string& out);

// openDbSession opens (creating when missing) the database of `spec` and hands out a new session
// through `out`. Results: 10 for a null `out`; 1 when the folder path cannot be built; with
// `noCreate`, 8 when the file is not an existing regular file (nothing is created); otherwise
// the store's status. On any failure `*out` is null and nothing stays allocated.
int openDbSession(CapsSession** out, const DbFileSpec& spec, bool noCreate);

// openDbSessionInFolder is openDbSession for a file in an explicit folder `dirPath` (a medium's
// database), with the same results; `spec.folder` is ignored.
int openDbSessionInFolder(CapsSession** out, const std::string& dirPath, const DbFileSpec& spec,
                          bool noCreate);

// closeDbSession commits and closes the session's store and frees the record. Returns 10 for a
// null session, otherwise the result of closing the store (not of the commit); 0 without a store.
int closeDbSession(CapsSession* session);

// commitDbSession commits the open transaction: 10 for a null session, 0 without a store,
// otherwise the store's commit result.
int commitDbSession(CapsSession* session);

// rollbackDbSession rolls the open transaction back, with the results of commitDbSession.
int rollbackDbSession(CapsSession* session);

// sessionStore sets `store` to the session's store, the first step of every statement a
// database runs: 10 for a null session, 9 when it holds no store (`store` is then null), else 0.
int sessionStore(CapsSession* session, CapsiDataStore*& store);

// freeDbSession destroys the session's store without committing and frees the record; for
// sessions that are given up after a failure. A null session is ignored.
void freeDbSession(CapsSession* session);

} // namespace installdb
