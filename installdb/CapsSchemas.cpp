// The schema table of "caps.db": the installer framework's payloads, collections, constraints,
// data values and upgrade pairs. The triggers do the enforcing; foreign keys are declarations.
#include "CapsSchemas.h"

namespace {

const char* const gCapsSchema_v1[] = {
    "CREATE TABLE pcd_meta (key TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY (key));",
    "CREATE TABLE vesl_payload (payloadID TEXT NOT NULL, productFamily TEXT NOT NULL, "
    "productName TEXT NOT NULL, version TEXT NOT NULL, signature TEXT NOT NULL, "
    "PRIMARY KEY (payloadID));",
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
    "CREATE TABLE upgraded_payloads (payloadIDOriginal TEXT NOT NULL REFERENCES vesl_payload "
    "(payloadID), payloadIDUpgraded TEXT NOT NULL REFERENCES vesl_payload (payloadID), "
    "PRIMARY KEY (payloadIDOriginal));",

    "CREATE TRIGGER ctd_vesl_payload BEFORE DELETE ON vesl_payload FOR EACH ROW BEGIN "
    "DELETE FROM vesl_collection_payload WHERE payloadID = OLD.payloadID; "
    "DELETE FROM vesl_payload_constraint WHERE payloadID = OLD.payloadID; "
    "DELETE FROM payload_data WHERE payloadID = OLD.payloadID; "
    "DELETE FROM upgraded_payloads WHERE payloadIDOriginal = OLD.payloadID "
    "OR payloadIDUpgraded = OLD.payloadID; END;",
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
    "CREATE TRIGGER ctd_vesl_collection BEFORE DELETE ON vesl_collection FOR EACH ROW BEGIN "
    "DELETE FROM vesl_collection_payload WHERE collectionID = OLD.collectionID; "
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

    "INSERT INTO pcd_meta (key, value) VALUES ('schema_version', 1);",
    "INSERT INTO pcd_meta (key, value) VALUES ('schema_compatibility_version', 1);",
    nullptr};

// Moves every upgrade pair whose upgraded payload was itself upgraded one link further along
// its chain; the version runs it ten times so that files made before the triggers below existed
// end up with every pair pointing at the last payload of its chain.
#define CAPS_SHORTEN_UPGRADE_CHAIN                                                                 \
    "UPDATE upgraded_payloads SET payloadIDUpgraded = (SELECT second_upgraded.payloadIDUpgraded "  \
    "FROM upgraded_payloads AS first_upgraded INNER JOIN upgraded_payloads AS second_upgraded "    \
    "ON first_upgraded.payloadIDUpgraded = second_upgraded.payloadIDOriginal WHERE "               \
    "upgraded_payloads.payloadIDOriginal = first_upgraded.payloadIDOriginal) WHERE "               \
    "payloadIDOriginal IN (SELECT first_upgraded.payloadIDOriginal FROM upgraded_payloads AS "     \
    "first_upgraded INNER JOIN upgraded_payloads AS second_upgraded ON "                           \
    "first_upgraded.payloadIDUpgraded = second_upgraded.payloadIDOriginal);"

const char* const gCapsSchema_v2[] = {
    "UPDATE pcd_meta SET value = 2 WHERE key = 'schema_version';", CAPS_SHORTEN_UPGRADE_CHAIN,
    CAPS_SHORTEN_UPGRADE_CHAIN, CAPS_SHORTEN_UPGRADE_CHAIN, CAPS_SHORTEN_UPGRADE_CHAIN,
    CAPS_SHORTEN_UPGRADE_CHAIN, CAPS_SHORTEN_UPGRADE_CHAIN, CAPS_SHORTEN_UPGRADE_CHAIN,
    CAPS_SHORTEN_UPGRADE_CHAIN, CAPS_SHORTEN_UPGRADE_CHAIN, CAPS_SHORTEN_UPGRADE_CHAIN,
    // New and changed pairs are pointed straight at the end of their chain.
    "CREATE TRIGGER insert_upgraded_payloads AFTER INSERT ON upgraded_payloads FOR EACH ROW "
    "WHEN EXISTS (SELECT 1 FROM upgraded_payloads WHERE payloadIDOriginal = "
    "NEW.payloadIDUpgraded) BEGIN UPDATE upgraded_payloads SET payloadIDUpgraded = (SELECT "
    "DISTINCT payloadIDUpgraded FROM upgraded_payloads WHERE payloadIDOriginal = "
    "NEW.payloadIDUpgraded) WHERE payloadIDOriginal = NEW.payloadIDOriginal; END;",
    "CREATE TRIGGER update_upgraded_payloads AFTER UPDATE ON upgraded_payloads FOR EACH ROW "
    "WHEN EXISTS (SELECT 1 FROM upgraded_payloads WHERE payloadIDOriginal = "
    "NEW.payloadIDUpgraded) BEGIN UPDATE upgraded_payloads SET payloadIDUpgraded = (SELECT "
    "DISTINCT payloadIDUpgraded FROM upgraded_payloads WHERE payloadIDOriginal = "
    "NEW.payloadIDUpgraded) WHERE payloadIDOriginal = NEW.payloadIDOriginal; END;",
    nullptr};

#undef CAPS_SHORTEN_UPGRADE_CHAIN

} // namespace

const char* const* const gCapsSchemas[] = {gCapsSchema_v1, gCapsSchema_v2, nullptr};
