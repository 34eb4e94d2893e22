// The schema of the media database. Version 1 writes no version rows; version 2 adds the
// shared licence texts and tolerates objects that already exist, because media databases
// without version rows are taken to be at version 1 whatever they hold.
#include "MediaDb.h"

namespace {

// Holds the SQL that builds the media database, as one null-terminated list of statements for each
// schema version, gathered in gMdbSchemas. Suites and Payloads are the parent tables, and
// SuitePayloads links them many to many. SQLite enforces REFERENCES only when foreign keys are
// switched on, but the triggers work either way: deleting a parent clears its dependent rows, and
// a PayloadData or DependencyData row with an unknown PayloadID is aborted. A Payloads row must
// therefore be inserted before its data and dependencies.
const char* const gmediadbSchema_v1[] = {
    "CREATE TABLE Suites (ProductID TEXT NOT NULL, group_name TEXT NOT NULL, group_family TEXT "
    "NOT NULL, display_name TEXT NOT NULL, PRIMARY KEY (ProductID));",
    "CREATE TABLE SuitePayloads (ProductID TEXT NOT NULL REFERENCES Suites (ProductID), "
    "PayloadID TEXT NOT NULL REFERENCES Payloads (PayloadID), PRIMARY KEY (ProductID, "
    "PayloadID));",
    "CREATE TABLE Payloads (PayloadID TEXT NOT NULL, payload_family TEXT NOT NULL, payload_name "
    "TEXT NOT NULL, payload_version TEXT NOT NULL, payload_type TEXT NOT NULL, PRIMARY KEY "
    "(PayloadID));",
    "CREATE TABLE Branding (ProductID TEXT NOT NULL REFERENCES Suites (ProductID), resource_type "
    "TEXT NOT NULL, resource_data TEXT NOT NULL, PRIMARY KEY (ProductID, resource_type));",
    "CREATE TABLE PayloadData (PayloadID TEXT NOT NULL REFERENCES Payloads (PayloadID), domain "
    "TEXT NOT NULL, key TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY (PayloadID, domain, "
    "key));",
    "CREATE TABLE DependencyData (PayloadID TEXT NOT NULL REFERENCES Payloads (PayloadID), "
    "PayloadIDb TEXT, type TEXT NOT NULL, product_family TEXT, product_name TEXT, version TEXT, "
    "PRIMARY KEY (PayloadID, PayloadIDb, type, product_family, product_name, version));",
    "CREATE TABLE EULA_Files (productID TEXT NOT NULL, langCode TEXT NOT NULL, eula TEXT NOT "
    "NULL, PRIMARY KEY (productID, langCode));",
    "CREATE TRIGGER ctd_Suites BEFORE DELETE ON Suites FOR EACH ROW BEGIN DELETE FROM "
    "SuitePayloads WHERE ProductID = OLD.ProductID; END;",
    "CREATE TRIGGER ctd_Payloads BEFORE DELETE ON Payloads FOR EACH ROW BEGIN DELETE FROM "
    "DependencyData WHERE PayloadID = OLD.PayloadID; DELETE FROM PayloadData WHERE PayloadID = "
    "OLD.PayloadID; DELETE FROM Branding WHERE ProductID = OLD.PayloadID; DELETE FROM EULA_Files "
    "WHERE productID = OLD.PayloadID; DELETE FROM SuitePayloads WHERE PayloadID = "
    "OLD.PayloadID; END;",
    "CREATE TRIGGER cti_PayloadData BEFORE INSERT ON PayloadData FOR EACH ROW BEGIN SELECT "
    "RAISE(ABORT, 'cti_PayloadData: PayloadID is invalid.') WHERE (SELECT PayloadID FROM "
    "Payloads WHERE PayloadID = NEW.PayloadID) IS NULL; END;",
    "CREATE TRIGGER ctu_PayloadData BEFORE UPDATE ON PayloadData FOR EACH ROW BEGIN SELECT "
    "RAISE(ABORT, 'ctu_PayloadData: PayloadID is invalid.') WHERE (SELECT PayloadID FROM "
    "Payloads WHERE PayloadID = NEW.PayloadID) IS NULL; END;",
    "CREATE TRIGGER cti_DependencyData BEFORE INSERT ON DependencyData FOR EACH ROW BEGIN SELECT "
    "RAISE(ABORT, 'cti_DependencyData: PayloadID is invalid.') WHERE (SELECT PayloadID FROM "
    "Payloads WHERE PayloadID = NEW.PayloadID) IS NULL; END;",
    "CREATE TRIGGER ctu_DependencyData BEFORE UPDATE ON DependencyData FOR EACH ROW BEGIN SELECT "
    "RAISE(ABORT, 'ctu_DependencyData: PayloadID is invalid.') WHERE (SELECT PayloadID FROM "
    "Payloads WHERE PayloadID = NEW.PayloadID) IS NULL; END;",
    nullptr};

// Each statement can be repeated, through IF NOT EXISTS or INSERT OR REPLACE. The payload trigger
// has a name of its own because ctd_Payloads exists since version 1, and IF NOT EXISTS would
// silently keep the old body. The two triggers form a chain: if payloads P and Q refer to the same
// hash, deleting P removes only its EULA_Ref row, while deleting Q as well leaves the hash unused
// and removes the text too.
const char* const gmediadbSchema_v2[] = {
    "CREATE TABLE IF NOT EXISTS pcd_meta (key TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY "
    "(key));",
    "CREATE TABLE IF NOT EXISTS EULA_Ref (productID TEXT NOT NULL, langCode TEXT NOT NULL, "
    "eula_hash TEXT NOT NULL, PRIMARY KEY (productID, langCode));",
    "CREATE TABLE IF NOT EXISTS EULA_Content (eula_hash TEXT NOT NULL, Content TEXT NOT NULL, "
    "PRIMARY KEY (eula_hash));",
    "CREATE TRIGGER IF NOT EXISTS ctd_Payloads_v2 BEFORE DELETE ON Payloads FOR EACH ROW BEGIN "
    "DELETE FROM EULA_Ref WHERE productID = OLD.PayloadID; END;",
    "CREATE TRIGGER IF NOT EXISTS ctd_eula_content AFTER DELETE ON EULA_Ref FOR EACH ROW BEGIN "
    "DELETE FROM EULA_Content WHERE eula_hash NOT IN (SELECT eula_hash FROM EULA_Ref); END;",
    "INSERT OR REPLACE INTO pcd_meta (key, value) VALUES ('schema_version', 2);",
    "INSERT OR REPLACE INTO pcd_meta (key, value) VALUES ('schema_compatibility_version', 1);",
    nullptr};

} // namespace

// The order is the version order: entry 0 is version 1 and entry 1 is version 2. A later version
// belongs just before the closing null, and its list has to write its own schema_version, as
// version 2 does.
const char* const* const gMdbSchemas[] = {gmediadbSchema_v1, gmediadbSchema_v2, nullptr};
