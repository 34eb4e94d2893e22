// UpdateLocalMediaDB: the copy of a first medium, the merge of later ones, progress,
// cancellation, and names and values that must not change what a statement does.
#include "MediaDbFixture.h"

#include <vector>

using dbtest::execSql;
using dbtest::localMediaFolder;
using dbtest::makeMediaDb;
using dbtest::readFile;
using dbtest::Sandbox;
using dbtest::selectText;

namespace {

std::vector<double> gReports;
int gCancelAfter = -1; // answer non-zero on this call (0-based), or never

int progress(double percent) {
    gReports.push_back(percent);
    return static_cast<int>(gReports.size()) - 1 == gCancelAfter;
}

struct Update : ::testing::Test {
    Sandbox box;
    std::string medium = box.path("medium");
    std::string localFile = localMediaFolder(box) + "/Media_db.db";

    void SetUp() override {
        gReports.clear();
        gCancelAfter = -1;
    }

    // dump returns every row of every table of `file`, to compare a database before and after.
    static std::string dump(const std::string& file) {
        std::string tables =
            selectText(file, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
        std::string out;
        size_t start = 0;
        while (start < tables.size()) {
            size_t end = tables.find(';', start);
            std::string name = tables.substr(start, end == std::string::npos ? end : end - start);
            char* sql = sqlite3_mprintf("SELECT * FROM \"%w\" ORDER BY 1, 2", name.c_str());
            out += name + ": " + selectText(file, sql) + "\n";
            sqlite3_free(sql);
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        return out;
    }

    // A local database with rows of its own, one of them with a key the medium also has.
    void makeLocal() {
        makeMediaDb(localMediaFolder(box),
                    "INSERT INTO Suites VALUES ('PROD-A', 'old', 'old', 'Old A');"
                    "INSERT INTO Suites VALUES ('LOCAL', 'Local', 'Local', 'Local only');"
                    "INSERT INTO Payloads VALUES ('PAY-L', 'f', 'Local payload', '1', 'core');");
    }
};

TEST_F(Update, FirstMediumIsCopiedByteForByte) {
    makeMediaDb(medium, dbtest::sampleMediumSql());
    ASSERT_EQ(UpdateLocalMediaDB(medium.c_str(), progress), 0);
    EXPECT_EQ(readFile(localFile), readFile(medium + "/Media_db.db"));
    ASSERT_GE(gReports.size(), 3u);
    EXPECT_EQ(gReports.front(), 0.0);
    EXPECT_EQ(gReports.back(), 100.0);
    EXPECT_EQ(dbtest::modeOf(localFile), 0644);
}

TEST_F(Update, MediumReachedThroughALinkedFolder) {
    // Mounted media are often reached through a symbolic link to their folder.
    makeMediaDb(medium, dbtest::sampleMediumSql());
    std::string link = box.path("link");
    ASSERT_EQ(symlink(medium.c_str(), link.c_str()), 0);
    EXPECT_EQ(UpdateLocalMediaDB(link.c_str(), nullptr), 0);
    EXPECT_EQ(readFile(localFile), readFile(medium + "/Media_db.db"));
}

TEST_F(Update, CancelAtOnceTouchesNothing) {
    makeMediaDb(medium, dbtest::sampleMediumSql());
    gCancelAfter = 0;
    EXPECT_EQ(UpdateLocalMediaDB(medium.c_str(), progress), 18);
    EXPECT_EQ(gReports, std::vector<double>{0.0});
    EXPECT_FALSE(capsiPathExists(box.path("var/lib/Orvex")));
}

TEST_F(Update, CancelledCopyLeavesNoLocalFile) {
    makeMediaDb(medium, dbtest::sampleMediumSql());
    gCancelAfter = 1;
    EXPECT_EQ(UpdateLocalMediaDB(medium.c_str(), progress), 18);
    EXPECT_FALSE(capsiPathExists(localFile));
    EXPECT_EQ(gReports.back(), 100.0);
}

TEST_F(Update, MediumWithoutDatabase) {
    mkdir(medium.c_str(), 0755);
    EXPECT_EQ(UpdateLocalMediaDB(medium.c_str(), progress), 8);
    EXPECT_EQ(gReports, (std::vector<double>{0.0, 100.0}));
    EXPECT_EQ(UpdateLocalMediaDB(box.path("nowhere").c_str(), nullptr), 8);
    EXPECT_EQ(UpdateLocalMediaDB(nullptr, nullptr), 8);
}

TEST(UpdateWithoutBaseFolder, IsAFailureNotASuccess) {
    // Without the application-support folder there is nowhere to keep the local database.
    Sandbox box(false);
    dbtest::writeFile(box.path("var"), "not a folder");
    std::string medium = box.path("medium");
    makeMediaDb(medium, dbtest::sampleMediumSql());
    gReports.clear();
    gCancelAfter = -1;
    EXPECT_EQ(UpdateLocalMediaDB(medium.c_str(), progress), 1);
    EXPECT_EQ(gReports, (std::vector<double>{0.0, 100.0}));
    EXPECT_FALSE(capsiDirectoryExists(box.path("var")));
}

TEST_F(Update, OrdinaryUserCannotCreateTheLocalFolders) {
    makeMediaDb(medium, dbtest::sampleMediumSql());
    std::string m = medium;
    EXPECT_EQ(dbtest::asOrdinaryUser([m] { return UpdateLocalMediaDB(m.c_str(), nullptr); }), 11);
    EXPECT_FALSE(capsiPathExists(box.path("var/lib/Orvex")));
}

TEST_F(Update, MergeReplacesSameKeysAndKeepsLocalRows) {
    makeLocal();
    makeMediaDb(medium, dbtest::sampleMediumSql());
    ASSERT_EQ(UpdateLocalMediaDB(medium.c_str(), progress), 0);
    EXPECT_EQ(selectText(localFile, "SELECT * FROM Suites ORDER BY ProductID"),
              "LOCAL|Local|Local|Local only;"
              "PROD-A|Group A|Family A|Product A;"
              "PROD-B|Group B|Family B|Product B");
    EXPECT_EQ(selectText(localFile, "SELECT PayloadID FROM Payloads ORDER BY 1"),
              "PAY-1;PAY-2;PAY-3;PAY-L");
    EXPECT_EQ(selectText(localFile, "SELECT key, value FROM PayloadData WHERE PayloadID = 'PAY-3'"),
              "it's|O'Neil");
    // NULL values arrive as empty texts.
    EXPECT_EQ(selectText(localFile, "SELECT COUNT(*) FROM DependencyData WHERE version = ''"), "1");
    // A second merge of the same medium changes nothing.
    std::string once = dump(localFile);
    ASSERT_EQ(UpdateLocalMediaDB(medium.c_str(), nullptr), 0);
    EXPECT_EQ(dump(localFile), once);

    // Progress: 0.0 once per table, then rising to 100.0.
    EXPECT_EQ(gReports.front(), 0.0);
    EXPECT_EQ(gReports.back(), 100.0);
    for (size_t i = 1; i < gReports.size(); ++i)
        EXPECT_GE(gReports[i], gReports[i - 1]) << i;
}

TEST_F(Update, HostileTableNamesAndValuesAreDataOnly) {
    // Names a medium might carry: a blank, a double quote with a statement after it.
    const char* names[] = {"My Table", "x\"; DROP TABLE Suites; --", "q'uote"};
    std::string create, rows;
    for (const char* name : names) {
        char* sql = sqlite3_mprintf("CREATE TABLE \"%w\" (k TEXT PRIMARY KEY, v TEXT);", name);
        create += sql;
        sqlite3_free(sql);
        sql = sqlite3_mprintf("INSERT INTO \"%w\" VALUES ('key', '%q');", name,
                              "v'); DROP TABLE Suites; --");
        rows += sql;
        sqlite3_free(sql);
    }
    makeLocal();
    ASSERT_EQ(execSql(localFile, create), SQLITE_OK);
    makeMediaDb(medium, create + rows + dbtest::sampleMediumSql());

    ASSERT_EQ(UpdateLocalMediaDB(medium.c_str(), nullptr), 0);
    for (const char* name : names) {
        char* sql = sqlite3_mprintf("SELECT k, v FROM \"%w\"", name);
        EXPECT_EQ(selectText(localFile, sql), "key|v'); DROP TABLE Suites; --") << name;
        sqlite3_free(sql);
    }
    EXPECT_EQ(selectText(localFile, "SELECT COUNT(*) FROM Suites"), "3");
}

TEST_F(Update, CancelMidMergeLeavesTheLocalDatabaseAsItWas) {
    makeLocal();
    makeMediaDb(medium, dbtest::sampleMediumSql());
    std::string before = dump(localFile);
    // Let the table count pass and a few rows go in, then cancel.
    int tables = std::stoi(selectText(medium + "/Media_db.db",
                                      "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'"));
    gCancelAfter = tables + 4;
    EXPECT_EQ(UpdateLocalMediaDB(medium.c_str(), progress), 18);
    EXPECT_EQ(dump(localFile), before);
    EXPECT_EQ(gReports.back(), 100.0);
}

// A medium of a newer installer lists a table this library does not know last: the insert into
// it fails, and the merge ends with that code, keeping every row that went in before, so that
// the products of the medium are known locally all the same.
TEST_F(Update, FailedInsertEndsTheMergeAndKeepsWhatWentIn) {
    makeLocal();
    makeMediaDb(medium, std::string(dbtest::sampleMediumSql()) +
                            "CREATE TABLE Extra (x TEXT); INSERT INTO Extra VALUES ('1');");
    EXPECT_EQ(UpdateLocalMediaDB(medium.c_str(), nullptr), 12);
    EXPECT_EQ(selectText(localFile, "SELECT * FROM Suites ORDER BY 1"),
              "LOCAL|Local|Local|Local only;PROD-A|Group A|Family A|Product A;"
              "PROD-B|Group B|Family B|Product B");
    EXPECT_EQ(selectText(localFile, "SELECT COUNT(*) FROM EULA_Content"), "1");
    EXPECT_EQ(selectText(localFile, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'Extra'"),
              "0");
}

// A medium is outside input: version rows of its own, or rows for SQLite's own tables, must not
// reach the local database, which stays usable.
TEST_F(Update, MediumsVersionRowsAndSQLiteTablesAreNeverMerged) {
    makeLocal();
    const std::string meta = selectText(localFile, "SELECT * FROM pcd_meta ORDER BY 1");
    makeMediaDb(medium, std::string(dbtest::sampleMediumSql()) +
                            "INSERT OR REPLACE INTO pcd_meta VALUES "
                            "('schema_compatibility_version', '3');"
                            "INSERT OR REPLACE INTO pcd_meta VALUES ('schema_version', '9');"
                            "ANALYZE;");
    ASSERT_EQ(selectText(medium + "/Media_db.db",
                         "SELECT COUNT(*) FROM sqlite_master WHERE name = 'sqlite_stat1'"),
              "1");

    EXPECT_EQ(UpdateLocalMediaDB(medium.c_str(), nullptr), 0);
    EXPECT_EQ(selectText(localFile, "SELECT * FROM pcd_meta ORDER BY 1"), meta);
    EXPECT_EQ(selectText(localFile, "SELECT COUNT(*) FROM Suites"), "3");
    CapsSession* session = nullptr;
    ASSERT_EQ(mdbOpenSession(&session), 0);
    EXPECT_EQ(mdbCloseSession(session), 0);
}

} // namespace
