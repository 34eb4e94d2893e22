// The schema tables of the payload cache "pcd.db" (payloads and collections in the installer
// framework's form plus the key-value table) and of the shared "cache.db" (the key-value table).
#include "CapsSchemas.h"

namespace {

// The three macros keep the tables that both files share in one wording. Each version number goes
// into `value` as text, since the column is TEXT: 1 is stored as '1'.
#define PCD_META_TABLE                                                                             \
    "CREATE TABLE pcd_meta (key TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY (key));"
// `domain` is TEXT although PcdDb.cpp formats it with `%d`. SQLite converts the number to the
// column's type both when storing and when comparing, so domain 3 is kept as '3' and `domain = 3`
// still finds it. Column names ignore case, so `subdomain` in the queries matches `subDomain`
// here.
#define PCD_DOMAIN_DATA_TABLE                                                                      \
    "CREATE TABLE domain_data (domain TEXT NOT NULL, subDomain TEXT NOT NULL, key TEXT NOT NULL, " \
    "value TEXT, PRIMARY KEY (domain, subDomain, key));"
// Expands to two array elements, not one, because of the comma between the strings. It has to
// follow PCD_META_TABLE in a list, as the rows go into that table.
#define PCD_VERSION_ROWS                                                                           \
    "INSERT INTO pcd_meta (key, value) VALUES ('schema_version', 1);",                             \
        "INSERT INTO pcd_meta (key, value) VALUES ('schema_compatibility_version', 1);"

// One statement per element, ended by null. Keep the commas: adjacent literals merge silently.
// Tables come before their triggers, which SQLite cannot create otherwise. The triggers guard the
// links even where foreign keys are not switched on. Deleting a collection first drops its links,
// which aborts if one has a nonzero installState, then deletes payloads without any link. If C
// holds P1 and P2, and D also holds P2, deleting C removes P1 and keeps P2. A payload not yet
// linked to a collection goes too, so link new payloads before deleting collections.
const char* const gPcdSchema_v1[] = {
    PCD_META_TABLE,
    "CREATE TABLE vesl_payload (payloadID TEXT NOT NULL, productFamily TEXT NOT NULL, "
    "productName TEXT NOT NULL, version TEXT NOT NULL, PRIMARY KEY (payloadID));",
    "CREATE TABLE vesl_collection (collectionID TEXT NOT NULL, collectionPayloadID TEXT NOT NULL "
    "REFERENCES vesl_payload (payloadID) ON DELETE RESTRICT, tsInstalled INT, tsModified INT, "
    "PRIMARY KEY (collectionID));",
    "CREATE TABLE vesl_collection_payload (collectionID TEXT NOT NULL REFERENCES vesl_collection "
    "(collectionID) ON DELETE CASCADE, payloadID TEXT NOT NULL REFERENCES vesl_payload "
    "(payloadID) ON DELETE RESTRICT, installState INT NOT NULL DEFAULT 0, tsInstalled INTEGER, "
    "PRIMARY KEY (collectionID, payloadID));",
    "CREATE TABLE vesl_payload_constraint (payloadID TEXT NOT NULL REFERENCES vesl_payload "
    "(payloadID) ON DELETE CASCADE, payloadIDb TEXT NOT NULL, constraintType INTEGER NOT NULL, "
    "PRIMARY KEY (payloadID, payloadIDb, constraintType));",
    "CREATE TABLE collection_data (collectionID TEXT NOT NULL REFERENCES vesl_collection "
    "(collectionID), domain TEXT NOT NULL, key TEXT NOT NULL, value TEXT, "
    "PRIMARY KEY (collectionID, domain, key));",
    "CREATE TABLE payload_data (payloadID TEXT NOT NULL REFERENCES vesl_payload (payloadID), "
    "domain TEXT NOT NULL, key TEXT NOT NULL, value TEXT, PRIMARY KEY (payloadID, domain, key));",
    PCD_DOMAIN_DATA_TABLE,

    "CREATE TRIGGER ctd_vesl_payload BEFORE DELETE ON vesl_payload FOR EACH ROW BEGIN "
    "DELETE FROM vesl_collection_payload WHERE payloadID = OLD.payloadID; "
    "DELETE FROM vesl_payload_constraint WHERE payloadID = OLD.payloadID; "
    "DELETE FROM payload_data WHERE payloadID = OLD.payloadID; END;",
    "CREATE TRIGGER cti_collection_data BEFORE INSERT ON collection_data FOR EACH ROW BEGIN "
    "SELECT RAISE(ABORT, 'cti_collection_data: collectionID is invalid.') WHERE NOT EXISTS "
    "(SELECT 1 FROM vesl_collection WHERE collectionID = NEW.collectionID); END;",
    "CREATE TRIGGER ctu_collection_data BEFORE UPDATE ON collection_data FOR EACH ROW BEGIN "
    "SELECT RAISE(ABORT, 'ctu_collection_data: collectionID is invalid.') WHERE NOT EXISTS "
    "(SELECT 1 FROM vesl_collection WHERE collectionID = NEW.collectionID); END;",
    "CREATE TRIGGER cti_payload_data BEFORE INSERT ON payload_data FOR EACH ROW BEGIN "
    "SELECT RAISE(ABORT, 'cti_payload_data: payloadID is invalid.') WHERE NOT EXISTS "
    "(SELECT 1 FROM vesl_payload WHERE payloadID = NEW.payloadID); END;",
    "CREATE TRIGGER ctu_payload_data BEFORE UPDATE ON payload_data FOR EACH ROW BEGIN "
    "SELECT RAISE(ABORT, 'ctu_payload_data: payloadID is invalid.') WHERE NOT EXISTS "
    "(SELECT 1 FROM vesl_payload WHERE payloadID = NEW.payloadID); END;",
    // A payload that no collection holds any more goes with the last collection that held it.
    "CREATE TRIGGER ctd_vesl_collection BEFORE DELETE ON vesl_collection FOR EACH ROW BEGIN "
    "DELETE FROM vesl_collection_payload WHERE collectionID = OLD.collectionID; "
    "DELETE FROM vesl_payload WHERE payloadID NOT IN "
    "(SELECT payloadID FROM vesl_collection_payload); "
    "DELETE FROM collection_data WHERE collectionID = OLD.collectionID; END;",
    "CREATE TRIGGER cti_vesl_collection_payload BEFORE INSERT ON vesl_collection_payload "
    "FOR EACH ROW BEGIN "
    "SELECT RAISE(ABORT, 'cti_vesl_collection_payload: collectionID is invalid.') WHERE NOT "
    "EXISTS (SELECT 1 FROM vesl_collection WHERE collectionID = NEW.collectionID); "
    "SELECT RAISE(ABORT, 'cti_vesl_collection_payload: payloadID is invalid.') WHERE NOT "
    "EXISTS (SELECT 1 FROM vesl_payload WHERE payloadID = NEW.payloadID); END;",
    "CREATE TRIGGER ctu_vesl_collection_payload BEFORE UPDATE ON vesl_collection_payload "
    "FOR EACH ROW BEGIN "
    "SELECT RAISE(ABORT, 'ctu_vesl_collection_payload: collectionID is invalid.') WHERE NOT "
    "EXISTS (SELECT 1 FROM vesl_collection WHERE collectionID = NEW.collectionID); "
    "SELECT RAISE(ABORT, 'ctu_vesl_collection_payload: payloadID is invalid.') WHERE NOT "
    "EXISTS (SELECT 1 FROM vesl_payload WHERE payloadID = NEW.payloadID); END;",
    "CREATE TRIGGER ctd_vesl_collection_payload BEFORE DELETE ON vesl_collection_payload "
    "FOR EACH ROW WHEN OLD.installState <> 0 BEGIN "
    "SELECT RAISE(ABORT, 'ctd_vesl_collection_payload: Payload must be marked as uninstalled "
    "before removing'); END;",
    "CREATE TRIGGER cti_vesl_payload_constraint BEFORE INSERT ON vesl_payload_constraint "
    "FOR EACH ROW BEGIN "
    "SELECT RAISE(ABORT, 'cti_vesl_payload_constraint: payloadID is invalid.') WHERE NOT "
    "EXISTS (SELECT 1 FROM vesl_payload WHERE payloadID = NEW.payloadID); END;",
    "CREATE TRIGGER ctu_vesl_payload_constraint BEFORE UPDATE ON vesl_payload_constraint "
    "FOR EACH ROW BEGIN "
    "SELECT RAISE(ABORT, 'ctu_vesl_payload_constraint: payloadID is invalid.') WHERE NOT "
    "EXISTS (SELECT 1 FROM vesl_payload WHERE payloadID = NEW.payloadID); END;",
    PCD_VERSION_ROWS, nullptr};

// Version 2 of both files has no statements: opening applies it as an empty transaction and
// "schema_version" stays 1, which is what the installer's own files say.
const char* const gPcdSchema_v2[] = {nullptr};

// The cache gets only the metadata and key-value tables, so statements on payloads or collections
// fail on a cache session, while the domain data functions work on both files.
const char* const gHbSchema_v1[] = {PCD_META_TABLE, PCD_DOMAIN_DATA_TABLE, PCD_VERSION_ROWS,
                                    nullptr};

// Holds just the terminator, which a reader of the list needs even when there is nothing to run.
const char* const gHbSchema_v2[] = {nullptr};

#undef PCD_META_TABLE
#undef PCD_DOMAIN_DATA_TABLE
#undef PCD_VERSION_ROWS

} // namespace

// The steps stand in version order and end with null, so a new step belongs just before the
// terminator. The arrays they point to are local to this file but have static storage, so the
// pointers stay valid for the whole run.
const char* const* const gPcdSchemas[] = {gPcdSchema_v1, gPcdSchema_v2, nullptr};

// Must be declared extern in CapsSchemas.h before this point, as must gPcdSchemas: a const at
// namespace scope is otherwise private to its file, and PcdDb.cpp could not link to it.
const char* const* const gHbSchemas[] = {gHbSchema_v1, gHbSchema_v2, nullptr};
