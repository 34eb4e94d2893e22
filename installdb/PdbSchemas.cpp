// The schema table of the product database "pdb.db": installed payloads with their install
// state, data values, dependencies, upgrade pairs and user actions.
#include "CapsSchemas.h"

namespace {

// Statements run from tables to triggers to rows, and null ends the list. The key of
// `dependencies` is the pair of payloads without the type, so a pair has one type at a time:
// storing (A, B, 2) and then (A, B, 5) with INSERT OR REPLACE leaves only type 5. The triggers
// require the first payload of a dependency to exist in `payloads`, but not the second. Deleting a
// payload clears its own dependencies and data, while rows that name it as PayloadIDb remain.
// `user_actions` has no key, so it accepts repeated rows.
const char* const gpdbSchema_v1[] = {
    "CREATE TABLE pcd_meta (key TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY (key));",
    "CREATE TABLE payloads (PayloadID TEXT NOT NULL, productFamily TEXT, productName TEXT, "
    "version TEXT, signature TEXT, installState INT NOT NULL DEFAULT 0, installTime INT, "
    "PRIMARY KEY (PayloadID));",
    "CREATE TABLE dependencies (PayloadID TEXT NOT NULL REFERENCES payloads (PayloadID) "
    "ON DELETE CASCADE, PayloadIDb TEXT NOT NULL, type INTEGER NOT NULL REFERENCES "
    "dependency_type (type), PRIMARY KEY (PayloadID, PayloadIDb));",
    "CREATE TABLE dependency_type (type INTEGER NOT NULL, description TEXT NOT NULL, "
    "PRIMARY KEY (type));",
    "CREATE TABLE payload_data (PayloadID TEXT NOT NULL REFERENCES payloads (PayloadID), "
    "domain TEXT NOT NULL, key TEXT NOT NULL, value TEXT, PRIMARY KEY (PayloadID, domain, key));",
    "CREATE TABLE upgraded_payloads (payloadIDOriginal TEXT NOT NULL, payloadIDUpgraded TEXT NOT "
    "NULL REFERENCES payloads (PayloadID), PRIMARY KEY (payloadIDOriginal, payloadIDUpgraded));",
    "CREATE TABLE user_actions (product_id TEXT NOT NULL, actor TEXT, time_action TEXT NOT NULL);",

    "CREATE TRIGGER ctd_payloads BEFORE DELETE ON payloads FOR EACH ROW BEGIN "
    "DELETE FROM dependencies WHERE PayloadID = OLD.PayloadID; "
    "DELETE FROM payload_data WHERE PayloadID = OLD.PayloadID; END;",
    "CREATE TRIGGER cti_dependencies BEFORE INSERT ON dependencies FOR EACH ROW BEGIN "
    "SELECT RAISE(ABORT, 'cti_dependencies: PayloadID is invalid.') WHERE NOT EXISTS "
    "(SELECT 1 FROM payloads WHERE PayloadID = NEW.PayloadID); END;",
    "CREATE TRIGGER ctu_dependencies BEFORE UPDATE ON dependencies FOR EACH ROW BEGIN "
    "SELECT RAISE(ABORT, 'ctu_dependencies: PayloadID is invalid.') WHERE NOT EXISTS "
    "(SELECT 1 FROM payloads WHERE PayloadID = NEW.PayloadID); END;",
    "CREATE TRIGGER cti_payload_data BEFORE INSERT ON payload_data FOR EACH ROW BEGIN "
    "SELECT RAISE(ABORT, 'cti_payload_data: PayloadID is invalid.') WHERE NOT EXISTS "
    "(SELECT 1 FROM payloads WHERE PayloadID = NEW.PayloadID); END;",
    "CREATE TRIGGER ctu_payload_data BEFORE UPDATE ON payload_data FOR EACH ROW BEGIN "
    "SELECT RAISE(ABORT, 'ctu_payload_data: PayloadID is invalid.') WHERE NOT EXISTS "
    "(SELECT 1 FROM payloads WHERE PayloadID = NEW.PayloadID); END;",

    "INSERT INTO pcd_meta (key, value) VALUES ('schema_version', 1);",
    "INSERT INTO pcd_meta (key, value) VALUES ('schema_compatibility_version', 1);",

    "INSERT INTO dependency_type (type, description) VALUES (0, 'Conflicts');",
    "INSERT INTO dependency_type (type, description) VALUES (1, 'Upgrades');",
    "INSERT INTO dependency_type (type, description) VALUES (2, 'Requires');",
    "INSERT INTO dependency_type (type, description) VALUES (3, 'Required');",
    "INSERT INTO dependency_type (type, description) VALUES (4, 'Critical');",
    "INSERT INTO dependency_type (type, description) VALUES (5, 'Recommended');",
    "INSERT INTO dependency_type (type, description) VALUES (6, 'loadPatch');",
    "INSERT INTO dependency_type (type, description) VALUES (7, 'loadLangPack');",
    nullptr};

} // namespace

// A single step followed by the terminator, which goes with kSchemaTypeSingleVersion in the file
// spec in ProductDb.cpp; the payload cache files list two steps and use kSchemaTypeStandard. The
// rows of `dependency_type` run from 0 to 7, and the type range checks in ProductDb.cpp rest on
// constants that have to agree with them.
const char* const* const gPdbSchemas[] = {gpdbSchema_v1, nullptr};
