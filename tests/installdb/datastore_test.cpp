// CapsiDataStore against real SQLite files: opening and schema versions, the query forms,
// implicit transactions, and the mapping of SQLite codes.
#include "CapsiDataStore.h"
#include "DbTestSandbox.h"
#include "plat_utils.h"

#include <cstring>
#include <vector>

using dbtest::execSql;
using dbtest::modeOf;
using dbtest::Sandbox;
using dbtest::selectText;

namespace {

// Two versions with the version rows in pcd_meta, as the installer's databases keep them.
// Version 2 leaves a marker row so that a second application would show.
const char* const kV1[] = {
    "CREATE TABLE pcd_meta (key TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY (key))",
    "CREATE TABLE items (k TEXT NOT NULL, v TEXT, PRIMARY KEY (k))",
    "INSERT INTO pcd_meta (key, value) VALUES ('schema_version', 1)",
    "INSERT INTO pcd_meta (key, value) VALUES ('schema_compatibility_version', 1)", nullptr};
// Writes schema_version 2 but leaves schema_compatibility_version at 1, so an upgraded file holds
// the pair 1 and 2. The table is created with IF NOT EXISTS, so running this version twice would
// not fail; it would add a second marks row, which a row count reveals.
const char* const kV2[] = {"CREATE TABLE IF NOT EXISTS marks (m TEXT)",
                           "INSERT INTO marks VALUES ('v2')",
                           "UPDATE pcd_meta SET value = 2 WHERE key = 'schema_version'", nullptr};
// Entry 0 is version 1 and entry 1 is version 2. Both the list of versions and each version's list
// of statements end at a null pointer.
const char* const* const kSchemas[] = {kV1, kV2, nullptr};
const char* const* const kOnlyV1[] = {kV1, nullptr};

// A medium-style version 2 that needs a table of version 1.
const char* const kNeedsV1[] = {"INSERT INTO items (k, v) VALUES ('a', 'b')", nullptr};
// The second version does not touch schema_version and fails unless items exists, which makes it
// possible to tell whether version 1 was run first.
const char* const* const kMediaSchemas[] = {kV1, kNeedsV1, nullptr};

// Members are initialised in declaration order: dir is built from box and file from dir, so they
// must keep this order. The database sits two folders deep, and neither folder exists until a
// store or makeFolder creates it.
struct StoreFixture : ::testing::Test {
    Sandbox box;
    std::string dir = box.path("db/folder");
    std::string file = dir + "/test.db";

    // The constructor reports failure through status, so the returned pointer is non-null even
    // when opening failed. Written as open()->status, the store is a temporary that is destroyed
    // at the end of that statement, which releases the file before the next line.
    std::unique_ptr<CapsiDataStore> open(CapsiSchemaTable schemas = kSchemas,
                                         schemaType kind = kSchemaTypeStandard, bool upgrade = true,
                                         bool skipAccess = false) {
        return std::make_unique<CapsiDataStore>(dir, "test.db", schemas, false, skipAccess, kind,
                                                upgrade);
    }
    // For tests that prepare the file themselves: SQLite does not create missing folders, and
    // mkdir makes one level at a time, so the parent comes first.
    void makeFolder() {
        mkdir(box.path("db").c_str(), 0755);
        mkdir(dir.c_str(), 0755);
    }
};

TEST_F(StoreFixture, FreshOpenCreatesFolderChainAndAppliesEveryVersion) {
    auto store = open();
    ASSERT_EQ(store->status, 0);
    ASSERT_NE(store->db, nullptr);
    // Destroying the store first means the checks below read what has reached the file, not what
    // its connection still holds.
    store.reset();
    // Rows come in key order: schema_compatibility_version sorts before schema_version, so "1;2"
    // reads as compatibility 1, version 2.
    EXPECT_EQ(selectText(file, "SELECT value FROM pcd_meta ORDER BY key"), "1;2");
    EXPECT_EQ(selectText(file, "SELECT m FROM marks"), "v2");
    EXPECT_EQ(modeOf(dir), 0755);
    EXPECT_EQ(modeOf(file), 0644);
    struct stat status;
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    // Holds only when the tests run as root, since an ordinary process cannot produce a file owned
    // by user 0.
    EXPECT_EQ(status.st_uid, 0u);
    EXPECT_EQ(status.st_gid, 80u);
}

TEST_F(StoreFixture, SingleVersionKindAppliesOnlyVersionOne) {
    auto store = open(kOnlyV1, kSchemaTypeSingleVersion);
    ASSERT_EQ(store->status, 0);
    store.reset();
    EXPECT_EQ(selectText(file, "SELECT value FROM pcd_meta WHERE key = 'schema_version'"), "1");
    // Reopening finds nothing to do and both version reads succeed.
    EXPECT_EQ(open(kOnlyV1, kSchemaTypeSingleVersion)->status, 0);
}

TEST_F(StoreFixture, OrdinaryUserCannotCreateTheFolders) {
    int code = dbtest::asOrdinaryUser([&] {
        CapsiDataStore store(dir, "test.db", kSchemas, false, false, kSchemaTypeStandard, true);
        // Packs two results into one int: 11 means status 11 with no connection, while 111 would
        // mean the same status with db still set.
        return store.status + (store.db ? 100 : 0);
    });
    EXPECT_EQ(code, 11);
    EXPECT_FALSE(capsiPathExists(box.path("db")));
}

TEST_F(StoreFixture, MediaKindOnEmptyFileAppliesOnlyVersionTwoAndKeepsTheFileOnFailure) {
    // Version 2 needs the table of version 1, which an unversioned file is assumed to have.
    auto store = open(kMediaSchemas, kSchemaTypeMedia, true, true);
    EXPECT_EQ(store->status, 0);
    ASSERT_NE(store->db, nullptr);
    const char** tables = nullptr;
    // Code 8 means the statement ran and found no rows, so sqlite_master is empty: version 1 was
    // not applied, and the failed insert of version 2 left nothing behind. The store stays open
    // with status 0 all the same.
    EXPECT_EQ(store->queryList(&tables, "SELECT name FROM sqlite_master"), 8);
    EXPECT_EQ(tables[0], nullptr);
}

TEST_F(StoreFixture, CompatibilityNewerThanKnownRefusesToOpen) {
    makeFolder();
    // Both rows say 3 while kSchemas ends at version 2. The compatibility row decides the refusal;
    // the store drops its connection, and closing it again is still answered with 0.
    ASSERT_EQ(execSql(file, "CREATE TABLE pcd_meta (key TEXT PRIMARY KEY, value TEXT);"
                            "INSERT INTO pcd_meta VALUES ('schema_version', 3);"
                            "INSERT INTO pcd_meta VALUES ('schema_compatibility_version', 3);"),
              SQLITE_OK);
    auto store = open();
    EXPECT_EQ(store->status, 13);
    EXPECT_EQ(store->db, nullptr);
    EXPECT_EQ(store->dbClose(), 0);
}

TEST_F(StoreFixture, VersionOneIsUpgradedAndVersionTwoLeftAlone) {
    makeFolder();
    {
        CapsiDataStore first(dir, "test.db", kOnlyV1, false, true, kSchemaTypeSingleVersion, true);
        ASSERT_EQ(first.status, 0);
    }
    ASSERT_EQ(open()->status, 0);
    EXPECT_EQ(selectText(file, "SELECT value FROM pcd_meta WHERE key = 'schema_version'"), "2");
    ASSERT_EQ(open()->status, 0);
    // One row after two further opens: the first applied version 2, and the second found it in
    // place. Applying it again would have made the count 2.
    EXPECT_EQ(selectText(file, "SELECT COUNT(*) FROM marks"), "1");
}

TEST_F(StoreFixture, MissingLaterVersionClosesTheStore) {
    const char* const* const gap[] = {kV1, nullptr, nullptr};
    // The slot for version 2 is null, so the standard kind runs out of versions after the first.
    // The status is 5, the same code loadSchema gives for a version past the end of the table.
    auto store = open(gap);
    EXPECT_EQ(store->status, 5);
    EXPECT_EQ(store->db, nullptr);
}

TEST_F(StoreFixture, FolderWhereTheFileShouldBe) {
    makeFolder();
    mkdir(file.c_str(), 0755);
    // The status here is 1, not the 11 that capsiSQLiteErrorMap gives for SQLITE_CANTOPEN.
    EXPECT_EQ(open()->status, 1);
}

// A database name that is a link is followed only in a folder that nobody but the super-user
// and the caller can change; where someone else could have planted the link it is refused, and
// the file it names is left alone.
TEST_F(StoreFixture, ALinkIsFollowedOnlyInAFolderNobodyElseCanChange) {
    struct Case {
        const char* what;
        mode_t mode;
        uid_t owner; // (uid_t)-1: the caller
        bool followed;
    } cases[] = {
        {"the caller's folder, 0755", 0755, static_cast<uid_t>(-1), true},
        {"group may write, 0775", 0775, static_cast<uid_t>(-1), false},
        {"others may write, 0757", 0757, static_cast<uid_t>(-1), false},
        {"sticky and world-writable, 01777", 01777, static_cast<uid_t>(-1), false},
        {"another user's folder, 0755", 0755, dbtest::kOrdinaryUid, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.owner != static_cast<uid_t>(-1) && geteuid() != 0)
            continue; // only the super-user can give a folder to someone else
        Sandbox caseBox;
        const std::string folder = caseBox.path("dbs");
        const std::string target = caseBox.path("real.db");
        ASSERT_EQ(execSql(target, "CREATE TABLE items (k TEXT, v TEXT)"), SQLITE_OK);
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        ASSERT_EQ(symlink(target.c_str(), (folder + "/test.db").c_str()), 0);
        ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
        if (c.owner != static_cast<uid_t>(-1)) {
            ASSERT_EQ(chown(folder.c_str(), c.owner, static_cast<gid_t>(-1)), 0);
        }

        CapsiDataStore store(folder, "test.db", kSchemas, false, true, kSchemaTypeStandard, false);
        if (c.followed) {
            ASSERT_EQ(store.status, 0);
            EXPECT_EQ(store.queryNR("INSERT INTO items VALUES ('%q', 'v')", "k"), 0);
            EXPECT_EQ(store.commit(), 0);
            EXPECT_EQ(selectText(target, "SELECT k FROM items"), "k");
        } else {
            EXPECT_EQ(store.status, 1);
            EXPECT_EQ(store.db, nullptr);
        }
        struct stat link;
        ASSERT_EQ(lstat((folder + "/test.db").c_str(), &link), 0);
        EXPECT_TRUE(S_ISLNK(link.st_mode));
    }
}

TEST_F(StoreFixture, PathLimit) {
    // Sizes the folder so that folder and "test.db" come to exactly 1024 characters. With a root
    // of 20, path adds a slash and 996 letters, giving 1017, and the name adds 7. "test.db1" is
    // one character longer and is refused with 10.
    std::string longDir = box.path(std::string(1024 - box.root.size() - 1 - 7, 'd'));
    ASSERT_EQ(longDir.size() + std::strlen("test.db"), 1024u);
    CapsiDataStore tooLong(longDir, "test.db1", kSchemas, false, true, kSchemaTypeStandard, true);
    EXPECT_EQ(tooLong.status, 10);
    EXPECT_FALSE(capsiPathExists(longDir));
}

TEST_F(StoreFixture, WithoutUpgradeNothingIsCreatedButTheFile) {
    auto store = open(kSchemas, kSchemaTypeStandard, false, true);
    ASSERT_EQ(store->status, 0);
    const char* value = nullptr;
    // Without the upgrade pcd_meta does not exist, so this is an SQL error (12) with an empty
    // string, not the 8 and null pointer of a query without rows.
    EXPECT_EQ(store->querySingle(&value, "SELECT value FROM pcd_meta"), 12);
    EXPECT_STREQ(value, "");
}

TEST_F(StoreFixture, QuerySingleShapes) {
    auto store = open();
    ASSERT_EQ(store->status, 0);
    // %q doubles the quote inside the quotes already written, while %Q adds its own quotes and
    // turns a null pointer into NULL, so SQLite receives VALUES ('it''s', NULL).
    ASSERT_EQ(store->queryNR("INSERT INTO items (k, v) VALUES ('%q', %Q)", "it's", nullptr), 0);
    const char* value = "unset";
    EXPECT_EQ(store->querySingle(&value, "SELECT k FROM items WHERE k = '%q'", "it's"), 0);
    EXPECT_STREQ(value, "it's");
    // The value tells the outcomes apart: no row gives 8 and a null pointer, a failed statement
    // gives 12 and "", and a NULL column gives 0 and "". Callers can therefore read the pointer
    // after an error but not after 8.
    EXPECT_EQ(store->querySingle(&value, "SELECT k FROM items WHERE k = 'none'"), 8);
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(store->querySingle(&value, "SELECT k FROM no_such_table"), 12);
    EXPECT_STREQ(value, "");
    EXPECT_EQ(store->querySingle(&value, "SELECT v FROM items"), 0);
    EXPECT_STREQ(value, ""); // SQL NULL
    EXPECT_EQ(store->querySingle(nullptr, "SELECT 1"), 10);
}

TEST_F(StoreFixture, QueryListShapes) {
    auto store = open();
    ASSERT_EQ(store->status, 0);
    ASSERT_EQ(store->queryNR("INSERT INTO items VALUES ('a', '1'), ('b', NULL), ('c', '3')"), 0);
    const char** list = nullptr;
    ASSERT_EQ(store->queryList(&list, "SELECT k, v FROM items ORDER BY k"), 0);
    // Cells lie row after row in one flat array, so three rows of two columns fill indexes 0 to 5
    // and the terminator is at 6. The NULL cell at index 3 looks just like a terminator; a loop
    // that stops at the first null would miss row c.
    const char* expected[] = {"a", "1", "b", nullptr, "c", "3"};
    for (int i = 0; i < 6; ++i) {
        if (expected[i])
            EXPECT_STREQ(list[i], expected[i]) << i;
        else
            EXPECT_EQ(list[i], nullptr) << i;
    }
    EXPECT_EQ(list[6], nullptr);
    EXPECT_EQ(store->queryList(&list, "SELECT k, v FROM items WHERE k = 'z'"), 8);
    // Even without rows the caller gets a list holding just its terminator, so it can be walked
    // without a null check.
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list[0], nullptr);
    EXPECT_EQ(store->queryList(nullptr, "SELECT 1"), 10);
}

TEST_F(StoreFixture, WritesOpenOneTransactionThatRollbackDiscards) {
    auto store = open();
    ASSERT_EQ(store->status, 0);
    const char** list = nullptr;
    store->queryList(&list, "SELECT * FROM items");
    // sqlite3_get_autocommit returns non-zero while no transaction is open.
    EXPECT_TRUE(sqlite3_get_autocommit(store->db)) << "SELECT must not open a transaction";
    ASSERT_EQ(store->queryNR("INSERT OR REPLACE INTO items VALUES ('a', '1')"), 0);
    EXPECT_FALSE(sqlite3_get_autocommit(store->db));
    // Joins the transaction opened by the first insert; SQLite does not allow a BEGIN inside
    // another. The rollback below therefore discards both rows.
    ASSERT_EQ(store->queryNR("INSERT INTO items VALUES ('b', '2')"), 0);
    EXPECT_EQ(store->rollback(), 0);
    EXPECT_TRUE(sqlite3_get_autocommit(store->db));
    EXPECT_EQ(store->queryList(&list, "SELECT * FROM items"), 8);
    EXPECT_EQ(store->rollback(), 0) << "nothing open";
}

TEST_F(StoreFixture, OnlyTheExactWritePrefixesOpenATransaction) {
    auto store = open();
    ASSERT_EQ(store->status, 0);
    struct Case {
        const char* sql;
        bool opens;
    } cases[] = {
        {"INSERT INTO items VALUES ('a', '1')", true},
        {"UPDATE items SET v = '2'", true},
        {"DELETE FROM items", true},
        {"insert into items values ('b', '1')", false},
        {" INSERT INTO items VALUES ('c', '1')", false},
        {"REPLACE INTO items VALUES ('d', '1')", false},
        {"CREATE TABLE other (x)", false},
    };
    for (const Case& c : cases) {
        // The format is just "%s", so a store that looked at the format would find no prefix at
        // all. The write cases pass because the prefix is judged on the expanded statement.
        ASSERT_EQ(store->queryNR("%s", c.sql), 0) << c.sql;
        EXPECT_EQ(!sqlite3_get_autocommit(store->db), c.opens) << c.sql;
        // Ends whatever this case opened, so the next one starts in autocommit mode. Where nothing
        // was opened, it has nothing to do.
        store->commit();
    }
}

TEST_F(StoreFixture, CommitKeepsAndDestructionDiscards) {
    {
        auto store = open();
        ASSERT_EQ(store->queryNR("INSERT INTO items VALUES ('kept', '1')"), 0);
        EXPECT_EQ(store->commit(), 0);
        // The commit ended the first transaction, so this insert opens a new one, still open when
        // the store is destroyed at the end of the block.
        ASSERT_EQ(store->queryNR("INSERT INTO items VALUES ('lost', '1')"), 0);
    }
    EXPECT_EQ(selectText(file, "SELECT k FROM items"), "kept");
}

TEST_F(StoreFixture, ClosedAndNeverOpenedStores) {
    CapsiDataStore never;
    EXPECT_EQ(never.status, 1);
    EXPECT_EQ(never.dbClose(), 0);
    EXPECT_EQ(never.commit(), 0);
    EXPECT_EQ(never.loadSchema(1), 1);

    auto store = open();
    ASSERT_EQ(store->dbClose(), 0);
    EXPECT_EQ(store->status, 1);
    EXPECT_EQ(store->db, nullptr);
    const char* value = nullptr;
    // Reading from a closed store gives 8, the same as finding no rows, so the code alone does not
    // tell the two apart; status does. Writing gives 1 instead.
    EXPECT_EQ(store->querySingle(&value, "SELECT k FROM items"), 8);
    EXPECT_EQ(store->queryNR("INSERT INTO items VALUES ('a', '1')"), 1);
    EXPECT_EQ(store->dbClose(), 0);
}

TEST_F(StoreFixture, LoadSchemaArguments) {
    auto store = open();
    ASSERT_EQ(store->status, 0);
    EXPECT_EQ(store->loadSchema(-1), 10);
    EXPECT_EQ(store->loadSchema(0), 10);
    // Versions count from 1 and kSchemas holds two: below 1 is a bad argument (10), past the end
    // is a missing version (5).
    EXPECT_EQ(store->loadSchema(3), 5);
    // Re-applying version 1 fails on its existing tables and is rolled back whole.
    EXPECT_EQ(store->loadSchema(1), 1);
    EXPECT_TRUE(sqlite3_get_autocommit(store->db));
}

TEST_F(StoreFixture, ConstraintFailureIsSix) {
    auto store = open();
    ASSERT_EQ(store->queryNR("INSERT INTO items VALUES ('a', '1')"), 0);
    // Breaks the primary key inside the transaction the first insert opened.
    EXPECT_EQ(store->queryNR("INSERT INTO items VALUES ('a', '2')"), 6);
}

TEST_F(StoreFixture, AllocBufferBelongsToThePool) {
    auto store = open();
    void* block = store->allocBuffer(64);
    ASSERT_NE(block, nullptr);
    std::memset(block, 0xab, 64);
    // The pool keeps the pointer and owns the memory, so the caller must not free the block.
    EXPECT_EQ(store->pool.blocks.back(), block);
}

TEST(CapsiSQLiteErrorMap, Table) {
    struct Case {
        int sqlite;
        int library;
    } cases[] = {
        {SQLITE_OK, 0},         {SQLITE_ROW, 0},       {SQLITE_DONE, 0},    {SQLITE_PERM, 11},
        {SQLITE_READONLY, 11},  {SQLITE_CANTOPEN, 11}, {SQLITE_AUTH, 11},   {SQLITE_BUSY, 14},
        {SQLITE_NOMEM, 3},      {SQLITE_IOERR, 4},     {SQLITE_CORRUPT, 4}, {SQLITE_FULL, 4},
        {SQLITE_NOTADB, 4},     {SQLITE_NOTFOUND, 8},  {SQLITE_EMPTY, 8},   {SQLITE_CONSTRAINT, 6},
        {SQLITE_ERROR, 12},     {SQLITE_MISUSE, 12},   {SQLITE_SCHEMA, 12}, {SQLITE_RANGE, 12},
        {SQLITE_IOERR_READ, 4},
    };
    // SQLITE_IOERR_READ is an extended code, 266, whose low byte is SQLITE_IOERR, 10. It must map
    // to 4 like its primary code rather than fall through to 12.
    for (const Case& c : cases)
        EXPECT_EQ(capsiSQLiteErrorMap(c.sqlite), c.library) << c.sqlite;
}

TEST_F(StoreFixture, FileThatIsNotADatabaseStaysOpenAndReportsFileErrors) {
    // The first version fails to apply, which leaves the store open at "its" old version; the
    // fault shows on the first statement instead.
    makeFolder();
    // SQLite does not read the header while opening, so these bytes go unnoticed until a statement
    // needs the file. It then reports SQLITE_NOTADB, which maps to 4.
    dbtest::writeFile(file, std::string(4096, 'x'));
    auto store = open();
    ASSERT_EQ(store->status, 0);
    const char* value = nullptr;
    EXPECT_EQ(store->querySingle(&value, "SELECT k FROM items"), 4);
}

TEST_F(StoreFixture, BusyWhileAnotherConnectionWrites) {
    auto store = open();
    ASSERT_EQ(store->status, 0);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    // An exclusive transaction takes its lock at once, without waiting for a write, so the store's
    // insert meets SQLITE_BUSY, mapped to 14.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(store->queryNR("INSERT INTO items VALUES ('a', '1')"), 14);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
}

} // namespace
