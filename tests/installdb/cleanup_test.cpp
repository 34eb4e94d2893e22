// mdbPerformCleanup: the local media database keeps only what the product database lists.
#include "MediaDbFixture.h"
#include "ProductDb.h"

using dbtest::localMediaFolder;
using dbtest::makeMediaDb;
using dbtest::Sandbox;
using dbtest::selectText;

namespace {

// PROD-A and PROD-B with their payloads; PAY-4 belongs to no product; h2 is a licence text
// that nothing refers to.
const char kLocalSql[] = "INSERT INTO Suites VALUES ('PROD-A', 'g', 'f', 'Product A');"
                         "INSERT INTO Suites VALUES ('PROD-B', 'g', 'f', 'Product B');"
                         "INSERT INTO Payloads VALUES ('PAY-1', 'f', 'n', '1', 'core');"
                         "INSERT INTO Payloads VALUES ('PAY-3', 'f', 'n', '1', 'core');"
                         "INSERT INTO Payloads VALUES ('PAY-4', 'f', 'n', '1', 'core');"
                         "INSERT INTO Payloads VALUES ('PAY-5', 'f', 'n', '1', 'core');"
                         "INSERT INTO SuitePayloads VALUES ('PROD-A', 'PAY-1');"
                         "INSERT INTO SuitePayloads VALUES ('PROD-B', 'PAY-3');"
                         "INSERT INTO SuitePayloads VALUES ('PROD-B', 'PAY-5');"
                         "INSERT INTO PayloadData VALUES ('PAY-5', '0', 'k', 'v');"
                         "INSERT INTO EULA_Ref VALUES ('PROD-A', 'en_US', 'h1');"
                         "INSERT INTO EULA_Content VALUES ('h1', 'kept text');"
                         "INSERT INTO EULA_Content VALUES ('h2', 'orphan text');";

// Each test fills the media database with makeMediaDb, may record IDs in the product database,
// runs the cleanup and reads the tables back. `box` must be declared before `file`, whose path is
// built from it.
struct Cleanup : ::testing::Test {
    Sandbox box;
    std::string file = localMediaFolder(box) + "/Media_db.db";

    // Product and payload IDs are both recorded as payloads, which is how the cleanup finds a
    // product listed. The session is closed before the cleanup runs, so the entries are committed
    // by then.
    void recordInProductDb(std::initializer_list<const char*> ids) {
        CapsSession* session = nullptr;
        ASSERT_EQ(pdbOpenSession(&session), 0);
        for (const char* id : ids)
            ASSERT_EQ(pdbAddPayload(session, id, "family", "name", "1.0", "sig", nullptr, nullptr),
                      0)
                << id;
        ASSERT_EQ(pdbCloseSession(session), 0);
    }
    // Opens the file anew for each query, read-only, so it shows what the cleanup committed.
    std::string column(const char* sql) { return selectText(file, sql); }
};

TEST_F(Cleanup, KeepsWhatTheProductDatabaseListsAndDropsTheRest) {
    makeMediaDb(localMediaFolder(box), kLocalSql);
    // Lists one product and one payload of the other product, so that the two ways of being kept
    // are tested apart.
    recordInProductDb({"PROD-A", "PAY-3"});
    ASSERT_EQ(mdbPerformCleanup(), 0);
    EXPECT_EQ(column("SELECT ProductID FROM Suites"), "PROD-A");
    // PAY-1 belongs to a listed product, PAY-3 is listed itself, PAY-4 belongs to no product;
    // PAY-5 goes, and with it its data.
    EXPECT_EQ(column("SELECT PayloadID FROM Payloads ORDER BY 1"), "PAY-1;PAY-3;PAY-4");
    EXPECT_EQ(column("SELECT COUNT(*) FROM PayloadData"), "0");
    // The links of PROD-B go with it, even the one to PAY-3, which itself stays.
    EXPECT_EQ(column("SELECT * FROM SuitePayloads"), "PROD-A|PAY-1");
    // h1 is still referred to by PROD-A, while nothing refers to h2.
    EXPECT_EQ(column("SELECT eula_hash FROM EULA_Content"), "h1");
}

// With nothing listed, the products stay but lose their payloads PAY-1, PAY-3 and PAY-5. PAY-4 has
// no link to a product and is left alone.
TEST_F(Cleanup, WithoutProductDatabaseEveryPayloadOfAProductGoes) {
    makeMediaDb(localMediaFolder(box), kLocalSql);
    ASSERT_EQ(mdbPerformCleanup(), 0);
    // Looking for the product database must not create it as a side effect.
    EXPECT_FALSE(capsiPathExists(localMediaFolder(box) + "/pdb.db")) << "nothing created";
    EXPECT_EQ(column("SELECT ProductID FROM Suites ORDER BY 1"), "PROD-A;PROD-B");
    EXPECT_EQ(column("SELECT PayloadID FROM Payloads"), "PAY-4");
    // PROD-A is still there and keeps its reference to h1, so again only the orphan h2 is dropped.
    EXPECT_EQ(column("SELECT eula_hash FROM EULA_Content"), "h1");
}

TEST_F(Cleanup, MissingOrEmptyMediaDatabase) {
    // A missing media database is reported as 8 and, as the next check shows, is not created.
    EXPECT_EQ(mdbPerformCleanup(), 8);
    EXPECT_FALSE(capsiPathExists(file));
    // Empty SQL leaves the full schema without rows, which the cleanup treats as success, unlike a
    // missing file.
    makeMediaDb(localMediaFolder(box), "");
    EXPECT_EQ(mdbPerformCleanup(), 0) << "no products: closed at once";
}

} // namespace
