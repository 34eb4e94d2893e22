/* CapsiResult.h: the result codes, schema kinds and progress-function type shared by every
   database of the installer-database layer and by its exported C functions. */
#ifndef INSTALLDB_CAPSIRESULT_H
#define INSTALLDB_CAPSIRESULT_H

#ifdef __cplusplus
extern "C" {
#endif

/* CapsiResult: the library result codes; every exported database function returns one. */
enum CapsiResult {
    kCapsiOK = 0,             /* success */
    kCapsiError = 1,          /* store not open, schema statement failed, path not buildable,
                                 or a path that exists but is not a regular file */
    kCapsiNoMemory = 3,       /* out of memory */
    kCapsiFileError = 4,      /* corrupt, not a database, disk full, I/O error, folder not made */
    kCapsiSchemaMissing = 5,  /* a schema version needed for an upgrade is missing */
    kCapsiConstraint = 6,     /* a constraint (or a trigger's refusal) was violated */
    kCapsiNotFound = 8,       /* no row, or a read on a store that is not open */
    kCapsiNoStore = 9,        /* the session handle holds no store */
    kCapsiBadArgument = 10,   /* null pointer, value out of range, path too long */
    kCapsiAccessDenied = 11,  /* permission, read-only, cannot open, not the super-user */
    kCapsiDatabaseError = 12, /* any other database error */
    kCapsiIncompatible = 13,  /* the file's compatibility version is newer than this library */
    kCapsiBusy = 14,          /* the database is busy */
    kCapsiConflict = 16,      /* a conflicting payload is present */
    kCapsiCancelled = 18,     /* cancelled by the caller's progress function */
    kCapsiCopyFailed = -16    /* copying a database file failed */
};

/* schemaType: selects the schema-version rules of a store (any other value behaves as
   kSchemaTypeStandard):
   kSchemaTypeStandard      newest version 2; a file without readable versions is at 0;
   kSchemaTypeSingleVersion newest version 1; a file without readable versions is at 0;
   kSchemaTypeMedia         newest version 2; a file without readable versions is at 1. */
typedef int schemaType;
enum { kSchemaTypeStandard = 0, kSchemaTypeSingleVersion = 1, kSchemaTypeMedia = 2 };

/* CapsiProgressFunction: told the percentage done (0.0 to 100.0); a non-zero answer asks the
   running operation to stop. */
typedef int (*CapsiProgressFunction)(double percent);

#ifdef __cplusplus
}
#endif

#endif
