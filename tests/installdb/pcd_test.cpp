// The payload cache "pcd.db" and the shared "cache.db" against real files in a sandbox:
// creation of both files with their modes, the schema versions, and the domain data.
#include "CapsiDataStore.h"
#include "DbTestSandbox.h"
#include "PcdDb.h"

#include <cstring>
#include <functional>
#include <utime.h>

using dbtest::execSql;
using dbtest::listOf;
using dbtest::modeOf;
using dbtest::Sandbox;
using dbtest::selectText;

namespace {

// The sandbox stays the first member because the paths after it are built from it, and members are
// initialised in declaration order. The strings only name places: nothing exists there until a
// session that may create files is opened.
struct PcdFixture : ::testing::Test {
    Sandbox box;
    std::string folder = box.path("var/lib/Orvex/Orvex PCD");
    std::string pcdDb = folder + "/pcd.db";
    std::string cacheFolder = folder + "/cache";
    std::string cacheDb = cacheFolder + "/cache.db";
};

TEST_F(PcdFixture, OpenCreatesBothFilesWithTheirModes) {
    CapsSession* session = nullptr;
    ASSERT_EQ(pcdOpenSession(&session), 0);
    ASSERT_NE(session, nullptr);
    // The session ends before the files are looked at, since closing commits and the checks below
    // read the files by path.
    EXPECT_EQ(pcdCloseSession(session), 0);

    EXPECT_EQ(modeOf(folder), 0755);
    EXPECT_EQ(modeOf(pcdDb), 0644);
    // The leading 1 is the sticky bit: everyone may create files in the folder, but may not remove
    // or rename those of another user.
    EXPECT_EQ(modeOf(cacheFolder), 01777) << "every user writes the shared cache";
    EXPECT_EQ(modeOf(cacheDb), 0666);
    struct stat status;
    ASSERT_EQ(stat(cacheDb.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 0u);
    EXPECT_EQ(status.st_gid, 80u);

    // Ordering by rowid gives the order in which the tables were created, so moving a CREATE
    // statement breaks this check just as a missing table does. selectText joins rows with ";" and
    // columns with "|".
    EXPECT_EQ(selectText(pcdDb, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY "
                                "rowid"),
              "pcd_meta;vesl_payload;vesl_collection;vesl_collection_payload;"
              "vesl_payload_constraint;collection_data;payload_data;domain_data");
    EXPECT_EQ(selectText(pcdDb, "SELECT count(*) FROM sqlite_master WHERE type = 'trigger'"), "11");
    // There is no type filter here, so the list also holds the indexes SQLite makes by itself for
    // primary key or unique constraints. It shows as well that the shared cache has no triggers,
    // unlike the payload cache.
    EXPECT_EQ(selectText(cacheDb, "SELECT name FROM sqlite_master ORDER BY rowid"),
              "pcd_meta;sqlite_autoindex_pcd_meta_1;domain_data;sqlite_autoindex_domain_data_1");
    for (const std::string& file : {pcdDb, cacheDb})
        EXPECT_EQ(selectText(file, "SELECT key, value FROM pcd_meta ORDER BY key"),
                  "schema_compatibility_version|1;schema_version|1")
            << file;
}

TEST_F(PcdFixture, ReopeningKeepsVersionOneAndNoCreateFormsNeedTheirFile) {
    // The pointer starts out non-null, so finding null after the failed open proves that the call
    // cleared it. The sentinel is never passed to a close.
    CapsSession sentinel{nullptr};
    CapsSession* session = &sentinel;
    EXPECT_EQ(pcdOpenSessionNoCreate(&session), 8);
    EXPECT_EQ(session, nullptr);
    EXPECT_EQ(pcdOpenCacheSessionNoCreate(&session), 8);
    EXPECT_EQ(modeOf(folder), -1) << "a no-create open made a folder";

    // The first round creates the files and the second meets existing ones. If reopening wrote the
    // version rows again, the query below would give "1;1" instead of "1".
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(pcdOpenSession(&session), 0);
        ASSERT_EQ(pcdCloseSession(session), 0);
    }
    ASSERT_EQ(pcdOpenSessionNoCreate(&session), 0);
    ASSERT_EQ(pcdCloseSession(session), 0);
    // This works although no cache session was opened before, because opening the payload cache
    // creates the shared cache too.
    ASSERT_EQ(pcdOpenCacheSessionNoCreate(&session), 0);
    ASSERT_EQ(pcdCloseSession(session), 0);
    EXPECT_EQ(selectText(pcdDb, "SELECT value FROM pcd_meta WHERE key = 'schema_version'"), "1");
    EXPECT_EQ(selectText(cacheDb, "SELECT value FROM pcd_meta WHERE key = 'schema_version'"), "1");
}

TEST_F(PcdFixture, DeletingACollectionTakesPayloadsNoOtherCollectionHolds) {
    CapsSession* session = nullptr;
    ASSERT_EQ(pcdOpenSession(&session), 0);
    CapsiDataStore* store = session->store;
    // C1 holds 'only' and 'shared', C2 holds just 'shared'. Payloads and collections go in before
    // the rows that refer to them, as a trigger refuses payload data for an unknown payload. The
    // raw SQL runs on the session's own connection, so the triggers fire as they do for the
    // library.
    for (const char* statement : {
             "INSERT INTO vesl_payload VALUES ('only', 'f', 'n', '1')",
             "INSERT INTO vesl_payload VALUES ('shared', 'f', 'n', '1')",
             "INSERT INTO vesl_collection VALUES ('C1', 'only', 0, 0)",
             "INSERT INTO vesl_collection VALUES ('C2', 'shared', 0, 0)",
             "INSERT INTO vesl_collection_payload VALUES ('C1', 'only', 0, 0)",
             "INSERT INTO vesl_collection_payload VALUES ('C1', 'shared', 0, 0)",
             "INSERT INTO vesl_collection_payload VALUES ('C2', 'shared', 0, 0)",
             "INSERT INTO payload_data VALUES ('only', '0', 'k', 'v')",
             "INSERT INTO collection_data VALUES ('C1', '0', 'k', 'v')",
             "INSERT INTO collection_data VALUES ('C2', '0', 'k', 'v')",
         })
        ASSERT_EQ(store->queryNR(statement), 0) << statement;
    EXPECT_EQ(store->queryNR("INSERT INTO payload_data VALUES ('nope', '0', 'k', 'v')"), 6);
    // SQLite keeps the message of the latest call on a connection, so it has to be read before the
    // next statement runs.
    EXPECT_STREQ(sqlite3_errmsg(store->db), "cti_payload_data: payloadID is invalid.");
    // One DELETE must set off the whole chain. 'only' loses its last collection and goes together
    // with its data; 'shared' is still held by C2 and stays. The results are read after the close,
    // which commits them.
    EXPECT_EQ(store->queryNR("DELETE FROM vesl_collection WHERE collectionID = 'C1'"), 0);
    ASSERT_EQ(pcdCloseSession(session), 0);
    EXPECT_EQ(selectText(pcdDb, "SELECT payloadID FROM vesl_payload"), "shared");
    EXPECT_EQ(selectText(pcdDb, "SELECT collectionID, payloadID FROM vesl_collection_payload"),
              "C2|shared");
    EXPECT_EQ(selectText(pcdDb, "SELECT collectionID FROM collection_data"), "C2");
    EXPECT_EQ(selectText(pcdDb, "SELECT count(*) FROM payload_data"), "0");
}

// Every user can write the shared cache. Whatever one of them leaves there, the payload cache
// still opens, with its own data, and nothing the cache names is changed.
TEST_F(PcdFixture, UnusableSharedCacheIsPassedOver) {
    struct Case {
        const char* name;
        // Gets the cache's path and that of a database which must stay untouched. The link case is
        // the one that uses the second path.
        std::function<void(const std::string& cacheDb, const std::string& victim)> spoil;
    } cases[] = {
        {"newer version rows",
         [](const std::string& db, const std::string&) {
             // The schema writes 1 here, so 3 stands for a file whose compatibility version is
             // beyond it. The schema_version row keeps its 1.
             execSql(db, "UPDATE pcd_meta SET value = '3' WHERE key = "
                         "'schema_compatibility_version'");
         }},
        {"damaged file",
         [](const std::string& db, const std::string&) {
             // Mode "wb" empties the file first, so nothing of the old database is left, not even
             // the SQLite header.
             FILE* file = fopen(db.c_str(), "wb");
             fputs("this is not a database, though it is long enough to look like one", file);
             fclose(file);
         }},
        {"folder in its place",
         [](const std::string& db, const std::string&) {
             remove(db.c_str());
             mkdir(db.c_str(), 0755);
         }},
        {"link in its place",
         [](const std::string& db, const std::string& victim) {
             remove(db.c_str());
             // Opening or changing the mode of the cache through this link would reach the victim,
             // which is why its mode and tables are checked at the end. The old file is removed
             // first because symlink fails on an existing name.
             symlink(victim.c_str(), db.c_str());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh sandbox, or it would start with the cache spoiled by the one
        // before. The fixture's paths belong to the outer sandbox, so the paths here are built
        // from this one.
        Sandbox caseBox;
        const std::string base = caseBox.path("var/lib/Orvex/Orvex PCD");
        CapsSession* session = nullptr;
        ASSERT_EQ(pcdOpenSession(&session), 0);
        // Stored before the damage is done, so reading it back later shows that the value lives in
        // the payload cache and does not depend on the shared one.
        ASSERT_EQ(pcdSetDomainData(session, 1, "p", "HVTConfigPath", "/x/app.cfg"), 0);
        ASSERT_EQ(pcdCloseSession(session), 0);
        const std::string victim = caseBox.path("root-only.db");
        execSql(victim, "CREATE TABLE t (a)");
        // 0600 differs from the 0666 given to the cache, so a mode change that followed the link
        // would show.
        chmod(victim.c_str(), 0600);
        c.spoil(base + "/cache/cache.db", victim);

        ASSERT_EQ(pcdOpenSession(&session), 0);
        ASSERT_NE(session, nullptr);
        const char* value = nullptr;
        EXPECT_EQ(pcdGetDomainData(session, 1, "p", "HVTConfigPath", &value), 0);
        EXPECT_STREQ(value, "/x/app.cfg");
        EXPECT_EQ(pcdCloseSession(session), 0);
        EXPECT_EQ(modeOf(victim), 0600);
        EXPECT_EQ(selectText(victim, "SELECT name FROM sqlite_master"), "t");
    }
}

TEST_F(PcdFixture, DomainDataSetReplaceDeleteOnEitherFile) {
    using Opener = int (*)(CapsSession**);
    // The opener decides which database a session works on; the data calls are the same for both.
    // The second round starts without the rows of the first, which shows that the two files do not
    // share their domain data.
    for (Opener open : {&pcdOpenSession, &pcdOpenCacheSession}) {
        CapsSession* session = nullptr;
        ASSERT_EQ(open(&session), 0);
        const char* value = nullptr;
        EXPECT_EQ(pcdGetDomainData(session, 1, "{P}", "HVTConfigPath", &value), 8);
        EXPECT_EQ(value, nullptr);

        // The apostrophe would end an SQL string early if the value were not escaped. The next
        // call stores the same key again and must replace the value, not add a row.
        EXPECT_EQ(pcdSetDomainData(session, 1, "{P}", "HVTConfigPath", "/a/it's.cfg"), 0);
        EXPECT_EQ(pcdSetDomainData(session, 1, "{P}", "HVTConfigPath", "/b/new.cfg"), 0);
        EXPECT_EQ(pcdSetDomainData(session, 1, "{P}", "other", "x"), 0);
        EXPECT_EQ(pcdSetDomainData(session, 2, "{Q}", "k", "y"), 0);
        EXPECT_EQ(pcdSetDomainData(session, 1, "{R}", "k", "z"), 0);
        ASSERT_EQ(pcdGetDomainData(session, 1, "{P}", "HVTConfigPath", &value), 0);
        EXPECT_STREQ(value, "/b/new.cfg");

        const char** list = nullptr;
        ASSERT_EQ(pcdGetDomainDataKeys(session, 1, "{P}", &list), 0);
        EXPECT_EQ(listOf(list), "HVTConfigPath,other");
        ASSERT_EQ(pcdGetDomainDataSubdomains(session, 1, &list), 0);
        // {P} has two keys but is listed once, and {Q} is left out because it belongs to domain 2.
        EXPECT_EQ(listOf(list), "{P},{R}");
        EXPECT_EQ(pcdGetDomainDataSubdomains(session, 7, &list), 8);
        // Even with result 8 the caller gets a list, one that holds just the closing null, so a
        // loop over it ends at once.
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list[0], nullptr);

        // A null value deletes the key, so it is not an argument error.
        EXPECT_EQ(pcdSetDomainData(session, 1, "{P}", "HVTConfigPath", nullptr), 0);
        EXPECT_EQ(pcdGetDomainData(session, 1, "{P}", "HVTConfigPath", &value), 8);
        EXPECT_EQ(pcdRemoveDomainData(session, 1, "{P}", "other"), 0);
        EXPECT_EQ(pcdGetDomainDataKeys(session, 1, "{P}", &list), 8);

        // Uncommitted changes go with a rollback; closing commits the rest.
        EXPECT_EQ(pcdSessionCommit(session), 0);
        EXPECT_EQ(pcdSetDomainData(session, 3, "{S}", "k", "v"), 0);
        // {R} and {Q} were fixed by the commit above, so the rollback can undo just {S}. Without
        // that commit they would be lost too and the counts after the loop would fail.
        EXPECT_EQ(pcdSessionRollback(session), 0);
        EXPECT_EQ(pcdGetDomainData(session, 3, "{S}", "k", &value), 8);
        EXPECT_EQ(pcdCloseSession(session), 0);
    }
    // Each session left two rows: domain 1 with {R} and domain 2 with {Q}. Sorting by the first
    // two columns keeps the text independent of insertion order.
    EXPECT_EQ(selectText(pcdDb, "SELECT * FROM domain_data ORDER BY 1, 2"), "1|{R}|k|z;2|{Q}|k|y");
    EXPECT_EQ(selectText(cacheDb, "SELECT count(*) FROM domain_data"), "2");
}

TEST_F(PcdFixture, ArgumentChecksAndModificationTimes) {
    CapsSession* session = nullptr;
    ASSERT_EQ(pcdOpenSession(&session), 0);
    const char* value = nullptr;
    const char** list = nullptr;
    // The calls run while the array is being filled, so the session must be open by then and stay
    // open until the array is complete. Each call has exactly one null argument. A null value for
    // the setter is missing from the table because it means deletion.
    struct Case {
        const char* what;
        int result;
    } cases[] = {
        {"open", pcdOpenSession(nullptr)},
        {"open no-create", pcdOpenSessionNoCreate(nullptr)},
        {"cache open", pcdOpenCacheSession(nullptr)},
        {"cache no-create", pcdOpenCacheSessionNoCreate(nullptr)},
        {"close", pcdCloseSession(nullptr)},
        {"commit", pcdSessionCommit(nullptr)},
        {"rollback", pcdSessionRollback(nullptr)},
        {"get session", pcdGetDomainData(nullptr, 1, "s", "k", &value)},
        {"get subdomain", pcdGetDomainData(session, 1, nullptr, "k", &value)},
        {"get key", pcdGetDomainData(session, 1, "s", nullptr, &value)},
        {"get out", pcdGetDomainData(session, 1, "s", "k", nullptr)},
        {"set key", pcdSetDomainData(session, 1, "s", nullptr, "v")},
        {"remove subdomain", pcdRemoveDomainData(session, 1, nullptr, "k")},
        {"keys out", pcdGetDomainDataKeys(session, 1, "s", nullptr)},
        {"subdomains session", pcdGetDomainDataSubdomains(nullptr, 1, &list)},
        {"mod time", pcdGetLastModTime(nullptr)},
        {"cache mod time", pcdCacheGetLastModTime(nullptr)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, 10) << c.what;
    ASSERT_EQ(pcdCloseSession(session), 0);

    // The first number is the access time, the second the modification time. The two files get
    // 2000 and 3000, so the answer tells which file was asked, and they are stamped after the
    // close so that no later commit changes them.
    struct utimbuf times = {1000, 2000};
    ASSERT_EQ(utime(pcdDb.c_str(), &times), 0);
    times.modtime = 3000;
    ASSERT_EQ(utime(cacheDb.c_str(), &times), 0);
    time_t when = 0;
    EXPECT_EQ(pcdGetLastModTime(&when), 0);
    EXPECT_EQ(when, 2000);
    EXPECT_EQ(pcdCacheGetLastModTime(&when), 0);
    EXPECT_EQ(when, 3000);
    ASSERT_EQ(remove(cacheDb.c_str()), 0);
    // A missing file gives 8, the same result as a no-create open without its file.
    EXPECT_EQ(pcdCacheGetLastModTime(&when), 8);
}

} // namespace
