/*
 * Folds SQLite result codes into the library's smaller set with a stateless switch on the primary
 * code.
 */
#include "CapsiDataStore.h"

int capsiSQLiteErrorMap(int sqliteCode) {
    // Extended result codes carry the primary code in their low byte.
    switch (sqliteCode & 0xff) {
    case SQLITE_OK:
    // Row and done both become 0, so callers must tell them apart before mapping.
    case SQLITE_ROW:
    case SQLITE_DONE:
        return kCapsiOK;
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_AUTH:
        return kCapsiAccessDenied;
    case SQLITE_BUSY:
        return kCapsiBusy;
    case SQLITE_NOMEM:
        return kCapsiNoMemory;
    // For example, 266 (SQLITE_IOERR_READ) masks to 10, SQLITE_IOERR, and returns 4.
    case SQLITE_IOERR:
    case SQLITE_CORRUPT:
    case SQLITE_FULL:
    case SQLITE_NOTADB:
        return kCapsiFileError;
    case SQLITE_NOTFOUND:
    case SQLITE_EMPTY:
        return kCapsiNotFound;
    case SQLITE_CONSTRAINT:
        return kCapsiConstraint;
    // Codes without a case, such as SQLITE_LOCKED, return 12.
    default:
        return kCapsiDatabaseError;
    }
}
