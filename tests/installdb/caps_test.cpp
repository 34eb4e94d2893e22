// The caps database against real files in a sandbox: creation with the newest schema, the
// upgrade of version-1 files and their upgrade chains, the triggers' refusals, sessions, backup,
// the integrity test and the modification time.
#include "CapsDb.h"
#include "CapsSchemas.h"
#include "CapsiDataStore.h"
#include "DbTestSandbox.h"
#include "ToolRun.h"

#include <cstdio>
#include <utime.h>

using dbtest::execSql;
using dbtest::modeOf;
using dbtest::readFile;
using dbtest::Sandbox;
using dbtest::selectText;

namespace {

// Each test gets a new fixture and so an empty sandbox. `box` must stay the first member: its
// constructor sets ORVEX_ROOT, and the paths below are built from it in declaration order. Tests
// change the database through the library, then usually close the session and check the file over
// a separate SQLite connection, which sees committed data only.
struct CapsFixture : ::testing::Test {
    Sandbox box;
    std::string base = box.path("var/lib/Orvex");
    std::string capsDb = base + "/caps/caps.db";
    std::string backupDb = base + "/backup/caps.db";

    // makeVersion1File builds "caps.db" as an older installer left it: version 1 only, plus `sql`.
    void makeVersion1File(const std::string& sql) {
        // SQLite creates a file but not its folders. The results are ignored because the folders
        // already exist when a test calls this again.
        mkdir(base.c_str(), 0755);
        mkdir((base + "/caps").c_str(), 0755);
        std::string script;
        // The schema is a null-terminated list of statements, joined here into one script, so each
        // statement has to bring its own semicolon.
        for (const char* const* statement = gCapsSchemas[0]; *statement; ++statement)
            script += std::string(*statement) + "\n";
        // A failed ASSERT leaves this helper only; the calling test carries on.
        ASSERT_EQ(execSql(capsDb, script + sql), SQLITE_OK);
    }

    // openAndClose creates "caps.db" through the library.
    void openAndClose() {
        CapsSession* session = nullptr;
        ASSERT_EQ(capsOpenSession(&session), 0);
        ASSERT_EQ(capsCloseSession(session), 0);
    }
};

TEST_F(CapsFixture, FreshOpenCreatesFolderFileAndNewestSchema) {
    CapsSession* session = nullptr;
    ASSERT_EQ(capsOpenSession(&session), 0);
    ASSERT_NE(session, nullptr);
    ASSERT_NE(session->store, nullptr);
    // Closed before the file is inspected, so that the checks below read what was really stored.
    EXPECT_EQ(capsCloseSession(session), 0);

    EXPECT_EQ(selectText(capsDb, "SELECT key, value FROM pcd_meta ORDER BY key"),
              "schema_compatibility_version|1;schema_version|2");
    // Ordering by rowid lists the tables in the order of their creation, so moving a statement
    // within the schema changes this string, as it does for the triggers below.
    EXPECT_EQ(selectText(capsDb, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY "
                                 "rowid"),
              "pcd_meta;vesl_payload;vesl_collection;vesl_collection_payload;"
              "vesl_payload_constraint;collection_data;payload_data;upgraded_payloads");
    EXPECT_EQ(selectText(capsDb, "SELECT name FROM sqlite_master WHERE type = 'trigger' ORDER BY "
                                 "rowid"),
              "ctd_vesl_payload;cti_collection_data;ctu_collection_data;cti_payload_data;"
              "ctu_payload_data;ctd_vesl_collection;cti_vesl_collection_payload;"
              "ctu_vesl_collection_payload;ctd_vesl_collection_payload;"
              "cti_vesl_payload_constraint;ctu_vesl_payload_constraint;"
              "insert_upgraded_payloads;update_upgraded_payloads");
    EXPECT_EQ(modeOf(base + "/caps"), 0755);
    EXPECT_EQ(modeOf(capsDb), 0644);
}

TEST_F(CapsFixture, CommandLineToolReadsTheCreatedFile) {
    openAndClose();
    std::string command = "sqlite3 '" + capsDb +
                          "' '.tables' 'SELECT name FROM sqlite_master WHERE type = "
                          "\"trigger\" ORDER BY name;' 'SELECT key, value FROM pcd_meta ORDER "
                          "BY key;' 2>&1";
    const tooltest::ToolResult tool = tooltest::runShell(command);
    const std::string& output = tool.out;
    ASSERT_EQ(tool.status, 0) << output;
    for (const char* name :
         {"pcd_meta", "vesl_payload", "vesl_collection", "vesl_collection_payload",
          "vesl_payload_constraint", "collection_data", "payload_data", "upgraded_payloads",
          "ctd_vesl_payload", "ctd_vesl_collection_payload", "insert_upgraded_payloads",
          "update_upgraded_payloads", "schema_version|2", "schema_compatibility_version|1"})
        EXPECT_NE(output.find(name), std::string::npos) << name << " missing in:\n" << output;
}

TEST_F(CapsFixture, UpgradeShortensChainsAndLaterPairsFollowThem) {
    struct Case {
        const char* pairs;    // pairs stored by version 1
        const char* expected; // after opening, ordered by original
        const char* original; // a later pair
        const char* upgraded;
        const char* afterward; // all pairs after it
    } cases[] = {
        {"('A','B'),('B','C')", "A|C;B|C", "E", "A", "A|C;B|C;E|C"},
        {"('A','B'),('B','C'),('C','D'),('D','F')", "A|F;B|F;C|F;D|F", "E", "C",
         "A|F;B|F;C|F;D|F;E|F"},
        {"('A','B')", "A|B", "E", "X", "A|B;E|X"},
    };
    // In the first case version 1 holds A to B and B to C. Opening rewrites A to point at the end
    // of the chain, giving A|C and B|C. The later pair E to A is then stored as E|C, because A
    // already leads to C. In the last case X has no successor, so E|X stays as given.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pairs);
        // Removes the previous case's file, whose tables would make the version 1 script fail. In
        // the first round there is nothing to remove.
        remove(capsDb.c_str());
        makeVersion1File(std::string("INSERT INTO upgraded_payloads VALUES ") + c.pairs + ";");
        CapsSession* session = nullptr;
        ASSERT_EQ(capsOpenSession(&session), 0);
        // Read over a second connection while the session is still open, so the upgrade must
        // already be committed when capsOpenSession returns.
        EXPECT_EQ(selectText(capsDb, "SELECT value FROM pcd_meta WHERE key = 'schema_version'"),
                  "2");
        EXPECT_EQ(selectText(capsDb, "SELECT * FROM upgraded_payloads ORDER BY 1"), c.expected);
        // "%q" is SQLite's format for text inside single quotes; it doubles any quote in the
        // value.
        EXPECT_EQ(session->store->queryNR("INSERT INTO upgraded_payloads VALUES ('%q', '%q')",
                                          c.original, c.upgraded),
                  0);
        EXPECT_EQ(capsCloseSession(session), 0);
        // The new pair is looked up only after the close, which commits it.
        EXPECT_EQ(selectText(capsDb, "SELECT * FROM upgraded_payloads ORDER BY 1"), c.afterward);
    }
}

TEST_F(CapsFixture, TriggerRefusalsSurfaceAsConstraintWithTheirMessages) {
    CapsSession* session = nullptr;
    ASSERT_EQ(capsOpenSession(&session), 0);
    CapsiDataStore* store = session->store;
    // Parents go in before the rows that name them, since the insert triggers refuse unknown IDs.
    // Each table used below then holds one row, which the UPDATE and DELETE statements without a
    // WHERE clause act on.
    ASSERT_EQ(store->queryNR("INSERT INTO vesl_payload VALUES ('P', 'f', 'n', '1', 's')"), 0);
    ASSERT_EQ(store->queryNR("INSERT INTO vesl_collection VALUES ('C', 'P', 0, 0)"), 0);
    ASSERT_EQ(store->queryNR("INSERT INTO vesl_collection_payload VALUES ('C', 'P', 1, 0)"), 0);
    ASSERT_EQ(store->queryNR("INSERT INTO payload_data VALUES ('P', '0', 'k', 'v')"), 0);
    ASSERT_EQ(store->queryNR("INSERT INTO collection_data VALUES ('C', '0', 'k', 'v')"), 0);
    ASSERT_EQ(store->queryNR("INSERT INTO vesl_payload_constraint VALUES ('P', 'Q', 1)"), 0);

    struct Case {
        const char* statement;
        const char* message;
    } cases[] = {
        {"INSERT INTO payload_data VALUES ('X', '0', 'k', 'v')",
         "cti_payload_data: payloadID is invalid."},
        {"UPDATE payload_data SET payloadID = 'X'", "ctu_payload_data: payloadID is invalid."},
        {"INSERT INTO collection_data VALUES ('X', '0', 'k', 'v')",
         "cti_collection_data: collectionID is invalid."},
        {"UPDATE collection_data SET collectionID = 'X'",
         "ctu_collection_data: collectionID is invalid."},
        {"INSERT INTO vesl_collection_payload VALUES ('X', 'X', 0, 0)",
         "cti_vesl_collection_payload: collectionID is invalid."},
        {"INSERT INTO vesl_collection_payload VALUES ('C', 'X', 0, 0)",
         "cti_vesl_collection_payload: payloadID is invalid."},
        {"UPDATE vesl_collection_payload SET collectionID = 'X'",
         "ctu_vesl_collection_payload: collectionID is invalid."},
        {"UPDATE vesl_collection_payload SET payloadID = 'X'",
         "ctu_vesl_collection_payload: payloadID is invalid."},
        {"DELETE FROM vesl_collection_payload",
         "ctd_vesl_collection_payload: Payload must be marked as uninstalled before removing"},
        {"DELETE FROM vesl_collection WHERE collectionID = 'C'",
         "ctd_vesl_collection_payload: Payload must be marked as uninstalled before removing"},
        {"INSERT INTO vesl_payload_constraint VALUES ('X', 'Q', 1)",
         "cti_vesl_payload_constraint: payloadID is invalid."},
        {"UPDATE vesl_payload_constraint SET payloadID = 'X'",
         "ctu_vesl_payload_constraint: payloadID is invalid."},
    };
    // With both IDs wrong, the collection is reported, so it is checked before the payload.
    // Deleting collection C gives the message of the link table's trigger: the delete cascades to
    // the link row, and that row refuses to go while its payload is marked installed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        EXPECT_EQ(store->queryNR(c.statement), 6);
        // The message belongs to the connection and is replaced by its next call, so it is read
        // straight after the refused statement.
        EXPECT_STREQ(sqlite3_errmsg(store->db), c.message);
    }
    // Refused statements changed nothing; marking the payload uninstalled lets it go, and the
    // payload takes its data, constraints and upgrade pairs with it.
    ASSERT_EQ(store->queryNR("INSERT INTO upgraded_payloads VALUES ('P', 'P2')"), 0);
    // Has to come before the delete, which would otherwise be refused when it reaches the link
    // row.
    ASSERT_EQ(store->queryNR("UPDATE vesl_collection_payload SET installState = 0"), 0);
    EXPECT_EQ(store->queryNR("DELETE FROM vesl_payload WHERE payloadID = 'P'"), 0);
    ASSERT_EQ(capsCloseSession(session), 0);
    for (const char* table : {"vesl_collection_payload", "payload_data", "vesl_payload_constraint",
                              "upgraded_payloads"})
        EXPECT_EQ(selectText(capsDb, std::string("SELECT count(*) FROM ") + table), "0") << table;
    // Collection C itself was not deleted, so its data row stays. It was inserted before the
    // refusals, which shows that they did not roll back the session's earlier work.
    EXPECT_EQ(selectText(capsDb, "SELECT count(*) FROM collection_data"), "1");
}

TEST_F(CapsFixture, SessionCommitRollbackAndCloseCommits) {
    CapsSession* session = nullptr;
    ASSERT_EQ(capsOpenSession(&session), 0);
    CapsiDataStore* store = session->store;
    // The test begins no transaction itself: this row can be rolled back only because the session
    // has had one open since capsOpenSession.
    ASSERT_EQ(store->queryNR("INSERT INTO vesl_payload VALUES ('gone', 'f', 'n', '1', 's')"), 0);
    EXPECT_EQ(capsSessionRollback(session), 0);
    ASSERT_EQ(store->queryNR("INSERT INTO vesl_payload VALUES ('kept', 'f', 'n', '1', 's')"), 0);
    EXPECT_EQ(capsSessionCommit(session), 0);
    ASSERT_EQ(store->queryNR("INSERT INTO vesl_payload VALUES ('closed', 'f', 'n', '1', 's')"), 0);
    EXPECT_EQ(capsCloseSession(session), 0);
    // Sorted by ID, so "closed" comes before "kept" although it was inserted later.
    EXPECT_EQ(selectText(capsDb, "SELECT payloadID FROM vesl_payload ORDER BY 1"), "closed;kept");
}

TEST_F(CapsFixture, ArgumentAndMissingFileResults) {
    EXPECT_EQ(capsOpenSession(nullptr), 10);
    EXPECT_EQ(capsOpenSessionNoCreate(nullptr), 10);
    EXPECT_EQ(capsCloseSession(nullptr), 10);
    EXPECT_EQ(capsSessionCommit(nullptr), 10);
    EXPECT_EQ(capsSessionRollback(nullptr), 10);
    EXPECT_EQ(capsGetLastModTime(nullptr), 10);
    // A session without a store is accepted: commit and rollback have nothing to do and report
    // success.
    CapsSession empty{nullptr};
    EXPECT_EQ(capsSessionCommit(&empty), 0);
    EXPECT_EQ(capsSessionRollback(&empty), 0);

    // Starts as a non-null pointer, so the null check below proves that the failed open cleared
    // it.
    CapsSession* session = &empty;
    EXPECT_EQ(capsOpenSessionNoCreate(&session), 8);
    EXPECT_EQ(session, nullptr);
    // The sandbox creates "var/lib" but not "Orvex" below it, so -1 means that the folder is still
    // absent. No earlier line of this test may create the database.
    EXPECT_EQ(modeOf(base), -1) << "the no-create open made a folder";
    time_t when = 1;
    EXPECT_EQ(capsGetLastModTime(&when), 8);
    EXPECT_EQ(capsBackup(), 8);
}

TEST_F(CapsFixture, NoCreateOpensAnExistingFileAndTooNewFilesAreRefused) {
    openAndClose();
    CapsSession* session = nullptr;
    ASSERT_EQ(capsOpenSessionNoCreate(&session), 0);
    ASSERT_EQ(capsCloseSession(session), 0);

    // Written directly through SQLite. Only the compatibility version changes, from 1 to 3, above
    // the newest schema version 2; "schema_version" stays 2, so the refusal depends on the
    // compatibility value alone.
    ASSERT_EQ(execSql(capsDb, "UPDATE pcd_meta SET value = 3 WHERE key = "
                              "'schema_compatibility_version'"),
              SQLITE_OK);
    // A non-null marker that is not used as a session; the failed open has to replace it with
    // null.
    session = reinterpret_cast<CapsSession*>(this);
    EXPECT_EQ(capsOpenSession(&session), 13);
    EXPECT_EQ(session, nullptr);
}

TEST_F(CapsFixture, LastModTimeIsTheFilesTime) {
    openAndClose();
    // The first value is the access time and the second the modification time. They differ so that
    // returning the wrong one is noticed. The file is already closed, so no later write moves the
    // time.
    struct utimbuf times = {1000000000, 1234567890};
    ASSERT_EQ(utime(capsDb.c_str(), &times), 0);
    time_t when = 0;
    EXPECT_EQ(capsGetLastModTime(&when), 0);
    EXPECT_EQ(when, 1234567890);
}

TEST_F(CapsFixture, BackupCopiesTheFileAndIntegrityNoticesItsLoss) {
    EXPECT_EQ(capsVerifyIntegrity(), 0) << "neither file exists";
    openAndClose();
    // A database without a backup passes too. The test reports 5 only below, where the backup is
    // there and the database is gone; once both are gone the result is 0 again.
    EXPECT_EQ(capsVerifyIntegrity(), 0);
    EXPECT_EQ(capsBackup(), 0);
    // readFile returns "" for a missing file, so two missing files would compare equal; the mode
    // check that follows shows that the backup exists.
    EXPECT_EQ(readFile(backupDb), readFile(capsDb));
    EXPECT_EQ(modeOf(backupDb), 0644);

    ASSERT_EQ(remove(capsDb.c_str()), 0);
    EXPECT_EQ(capsVerifyIntegrity(), 5);
    EXPECT_EQ(modeOf(capsDb), -1) << "the integrity test repairs nothing";
    ASSERT_EQ(remove(backupDb.c_str()), 0);
    EXPECT_EQ(capsVerifyIntegrity(), 0);
}

TEST_F(CapsFixture, BackupByAnOrdinaryUserWithoutBackupFolderFails) {
    openAndClose();
    // The session is closed before the fork, because a SQLite connection must not be carried into
    // a child process. The child inherits ORVEX_ROOT but may not create a folder in one owned by
    // the account running the test. Switching users needs root; without it the helper returns 250
    // instead of 4.
    EXPECT_EQ(dbtest::asOrdinaryUser([] { return capsBackup(); }), 4);
    EXPECT_EQ(modeOf(base + "/backup"), -1);
}

} // namespace
