// The media database: sessions, reads with their exact statements, licence texts, the
// setup manifest.
#include "MediaDbFixture.h"

#include <cstring>

using dbtest::makeMediaDb;
using dbtest::Sandbox;
using dbtest::selectText;
using dbtest::writeFile;

namespace {

// Each test gets its own medium filled from the sample rows, and a session opened on it without
// upgrade. medium is built from box and must stay declared after it.
struct MediumReads : ::testing::Test {
    Sandbox box;
    std::string medium = box.path("medium");
    CapsSession* session = nullptr;

    void SetUp() override {
        makeMediaDb(medium, dbtest::sampleMediumSql());
        ASSERT_EQ(mdbOpenSessionWithPath(&session, medium.c_str(), false), 0);
        ASSERT_NE(session, nullptr);
    }
    // Runs even when SetUp failed; a session that is still null then gives 10 and adds a second
    // failure. It must also succeed after a test has closed the store underneath the session.
    void TearDown() override { EXPECT_EQ(mdbCloseSession(session), 0); }
};

// Stops at the first null entry, so it suits lists without NULL cells; a list that may hold them
// has to be read by index. Entries "PAY-1" and "PAY-2" become "PAY-1,PAY-2", and an empty list
// becomes "".
std::string join(const char** list) {
    std::string out;
    for (; *list; ++list)
        out += std::string(out.empty() ? "" : ",") + *list;
    return out;
}

TEST_F(MediumReads, Lists) {
    // Wraps each read in a function that takes just the output list, so reads with different
    // arguments share one loop. The expected texts also fix the order of the entries, and the
    // values with quotes show that arguments reach the statement as data.
    struct Case {
        const char* what;
        std::function<int(const char***)> read;
        int code;
        std::string expected;
    } cases[] = {
        {"products", [&](auto l) { return mdbGetProductIDList(session, l); }, 0, "PROD-A,PROD-B"},
        {"payloads", [&](auto l) { return mdbGetPayloads(session, l); }, 0, "PAY-1,PAY-2,PAY-3"},
        {"payload products", [&](auto l) { return mdbGetPayloadProducts(session, "PAY-3", l); }, 0,
         "PROD-B"},
        {"product payloads", [&](auto l) { return mdbGetProductPayloads(session, "PROD-A", l); }, 0,
         "PAY-1,PAY-2"},
        {"by data", [&](auto l) { return mdbGetPayloadIDList(session, 1, "it's", "O'Neil", l); }, 0,
         "PAY-3"},
        {"inventory", [&](auto l) { return mdbGetPayloadsForInventory(session, "chan", l); }, 0,
         "PAY-1"},
        {"dependency pairs", [&](auto l) { return mdbGetDependencyData(session, "PAY-3", l); }, 8,
         ""},
        {"of type",
         [&](auto l) { return mdbGetDependencyPayloadListOfType(session, "PAY-1", "requires", l); },
         0, "PAY-3"},
        {"languages", [&](auto l) { return mdbGetEulaLanguageList(session, "PROD-A", l); }, 0,
         "en_US,fr_FR"},
        {"languages from the old table",
         [&](auto l) { return mdbGetEulaLanguageList(session, "PROD-B", l); }, 0, "de_DE"},
        {"no languages", [&](auto l) { return mdbGetEulaLanguageList(session, "NONE", l); }, 8, ""},
    };
    for (const Case& c : cases) {
        const char** list = nullptr;
        EXPECT_EQ(c.read(&list), c.code) << c.what;
        // Holds for the cases that answer 8 as well: they still hand out a list with its
        // terminator, which join needs because it reads the first entry without a check.
        ASSERT_NE(list, nullptr) << c.what;
        EXPECT_EQ(join(list), c.expected) << c.what;
    }
}

TEST_F(MediumReads, DependencyPairsHoldNullEntries) {
    const char** list = nullptr;
    ASSERT_EQ(mdbGetDependencyData(session, "PAY-1", &list), 0);
    // Two rows of (PayloadIDb, type); the SQL NULL shows as a null entry.
    int nulls = 0;
    // Counts by index because a null entry here may be a cell and not the end. Two rows of two
    // columns fill 0 to 3, so the real terminator is at 4.
    for (int i = 0; i < 4; ++i)
        nulls += list[i] == nullptr;
    EXPECT_EQ(nulls, 1);
    EXPECT_EQ(list[4], nullptr);
}

TEST_F(MediumReads, Values) {
    const char* value = nullptr;
    EXPECT_EQ(mdbGetPayloadData(session, "PAY-3", 1, "it's", &value), 0);
    EXPECT_STREQ(value, "O'Neil");
    // The same payload and key as above with 0 in place of 1 finds nothing, so that argument is
    // part of the lookup.
    EXPECT_EQ(mdbGetPayloadData(session, "PAY-3", 0, "it's", &value), 8);
    EXPECT_EQ(mdbGetBrandingData(session, "PROD-A", "logo", &value), 0);
    EXPECT_STREQ(value, "logo-data");
    // The raw form returns the licence as plain text, whereas mdbGetEulaData encodes it.
    EXPECT_EQ(mdbGetEulaDataRaw(session, "PROD-A", "fr_FR", &value), 0);
    EXPECT_STREQ(value, "Licence text");
}

TEST_F(MediumReads, EulaDataIsBase64OfTheSharedTextOrTheOldTextAsStored) {
    const char* value = nullptr;
    EXPECT_EQ(mdbGetEulaData(session, "PROD-A", "en_US", &value), 0);
    // Base64 of the 12 bytes of "Licence text": four groups of three bytes give 16 characters and
    // no padding.
    EXPECT_STREQ(value, "TGljZW5jZSB0ZXh0");
    EXPECT_EQ(mdbGetEulaData(session, "PROD-B", "de_DE", &value), 0);
    // PROD-B has its text in the old table, and it is passed on unchanged; encoding it here would
    // encode it twice.
    EXPECT_STREQ(value, "TGl6ZW56");
    EXPECT_EQ(mdbGetEulaData(session, "PROD-B", "en_US", &value), 8);
    EXPECT_EQ(mdbGetEulaData(session, "PROD-B", nullptr, &value), 10);
}

TEST_F(MediumReads, Records) {
    MdbPayload payload{};
    ASSERT_EQ(mdbGetPayload(session, "PAY-2", &payload), 0);
    EXPECT_STREQ(payload.PayloadID, "PAY-2");
    EXPECT_STREQ(payload.payload_name, "Payload Two");
    EXPECT_STREQ(payload.payload_family, "fam2");
    EXPECT_STREQ(payload.payload_version, "2.0");
    EXPECT_STREQ(payload.payload_type, "patch");
    EXPECT_EQ(mdbGetPayload(session, "NONE", &payload), 8);

    MdbProduct product{};
    ASSERT_EQ(mdbGetProduct(session, "PROD-B", &product), 0);
    EXPECT_STREQ(product.ProductID, "PROD-B");
    EXPECT_STREQ(product.group_name, "Group B");
    EXPECT_STREQ(product.group_family, "Family B");
    EXPECT_STREQ(product.display_name, "Product B");

    MdbDependency* dependencies = nullptr;
    ASSERT_EQ(mdbGetDependencyDataEx(session, "PAY-1", &dependencies), 0);
    std::string rows;
    // The array ends at a record whose PayloadID is null. Other columns that are NULL arrive as
    // "", unlike in mdbGetDependencyData, and the concatenation relies on this, since building a
    // std::string from a null pointer is undefined.
    for (MdbDependency* d = dependencies; d->PayloadID; ++d)
        rows += std::string(d->PayloadID) + "|" + d->PayloadIDb + "|" + d->product_family + "|" +
                d->product_name + "|" + d->type + "|" + d->version + ";";
    // NULL columns are handed out as "".
    EXPECT_EQ(rows, "PAY-1||cf|cn|conflicts|;PAY-1|PAY-3|f||requires|9.1;");
    EXPECT_EQ(mdbGetDependencyDataEx(session, "PAY-3", &dependencies), 8);
}

TEST_F(MediumReads, ArgumentsAndMissingStores) {
    const char** list = nullptr;
    const char* value = nullptr;
    MdbPayload payload{};
    EXPECT_EQ(mdbGetProductIDList(nullptr, &list), 10);
    EXPECT_EQ(mdbGetProductIDList(session, nullptr), 10);
    EXPECT_EQ(mdbGetPayloadData(session, nullptr, 0, "k", &value), 10);
    EXPECT_EQ(mdbGetPayload(session, "PAY-1", nullptr), 10);
    // A session without a store is told apart from no session: reads give 9 instead of 10, and a
    // commit succeeds because there is nothing to commit.
    CapsSession empty{nullptr};
    EXPECT_EQ(mdbGetPayloads(&empty, &list), 9);
    EXPECT_EQ(mdbGetPayload(&empty, "PAY-1", &payload), 9);
    EXPECT_EQ(mdbSessionCommit(&empty), 0);
    EXPECT_EQ(mdbSessionCommit(nullptr), 10);
    EXPECT_EQ(mdbCloseSession(nullptr), 10);

    // Closes the store but keeps the session. Reads then answer 8, as if nothing had been found,
    // and not the 9 of a session that has no store.
    session->store->dbClose();
    EXPECT_EQ(mdbGetPayload(session, "PAY-1", &payload), 8);
    EXPECT_EQ(mdbGetPayloads(session, &list), 8);
}

TEST_F(MediumReads, DEVersion) {
    const char* value = nullptr;
    // No version has been recorded for PROD-A yet, so the answer is the default "5" with code 0.
    EXPECT_EQ(mdbGetDEVersion(session, &value, "PROD-A"), 0);
    EXPECT_STREQ(value, "5");
    // Written through a second connection while the session is open, which works because reads
    // leave no transaction open there. The rows use product IDs as payload IDs, since that is
    // where the version is looked up.
    dbtest::execSql(medium + "/Media_db.db",
                    "INSERT INTO Payloads VALUES ('PROD-A', 'f', 'n', '1', 't');"
                    "INSERT INTO PayloadData VALUES ('PROD-A', '0', 'DEVersion', '7');"
                    "INSERT INTO Payloads VALUES ('PROD-B', 'f', 'n', '1', 't');"
                    "INSERT INTO PayloadData VALUES ('PROD-B', '0', 'DEVersion', '');");
    EXPECT_EQ(mdbGetDEVersion(session, &value, "PROD-A"), 0);
    EXPECT_STREQ(value, "7");
    // Without a product the first one is used, here PROD-A with its "7".
    EXPECT_EQ(mdbGetDEVersion(session, &value, nullptr), 0) << "the first product";
    EXPECT_STREQ(value, "7");
    EXPECT_EQ(mdbGetDEVersion(session, &value, "PROD-B"), 0) << "an empty value";
    EXPECT_STREQ(value, "5");
    // A null session also gets the default and code 0, where the other reads answer 10. Callers
    // therefore cannot detect a bad session through this function.
    EXPECT_EQ(mdbGetDEVersion(nullptr, &value, "PROD-A"), 0);
    EXPECT_STREQ(value, "5");
}

TEST_F(MediumReads, SetupManifest) {
    mkdir((medium + "/payloads").c_str(), 0755);
    char* buffer = nullptr;
    EXPECT_EQ(GetSetupManifest(session, medium.c_str(), &buffer), 8) << "no manifest yet";
    writeFile(medium + "/payloads/setup.xml", "");
    // An empty manifest is a success with an empty string, distinct from the 8 of a missing one,
    // so callers must check the code and not the length.
    ASSERT_EQ(GetSetupManifest(session, medium.c_str(), &buffer), 0);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer[0], '\0');
    writeFile(medium + "/payloads/setup.xml", "<setup/>");
    ASSERT_EQ(GetSetupManifest(session, medium.c_str(), &buffer), 0);
    EXPECT_STREQ(buffer, "<setup/>");
    EXPECT_EQ(GetSetupManifest(session, box.path("nowhere").c_str(), &buffer), 8);
    EXPECT_EQ(GetSetupManifest(nullptr, medium.c_str(), &buffer), 10);
    EXPECT_EQ(GetSetupManifest(session, medium.c_str(), nullptr), 10);
}

TEST(MediaSessions, OpenWithPathNeedsAFolderAndNeverUpgradesWhenToldNot) {
    Sandbox box;
    // A non-null start value shows that a failed open clears the pointer, so the caller is not
    // left with a stale session.
    CapsSession* session = reinterpret_cast<CapsSession*>(1);
    EXPECT_EQ(mdbOpenSessionWithPath(&session, box.path("missing").c_str(), false), 1);
    EXPECT_EQ(session, nullptr);
    EXPECT_EQ(mdbOpenSessionWithPath(nullptr, box.root.c_str(), false), 10);
    EXPECT_EQ(mdbOpenSessionWithPath(&session, nullptr, false), 10);

    // A version-1 medium (no version rows) stays as it is when opened without upgrade.
    std::string medium = box.path("old");
    mkdir(medium.c_str(), 0755);
    dbtest::execSql(medium + "/Media_db.db", "CREATE TABLE Suites (ProductID TEXT);");
    ASSERT_EQ(mdbOpenSessionWithPath(&session, medium.c_str(), false), 0);
    EXPECT_EQ(mdbCloseSession(session), 0);
    // Suites is still the sole entry; an upgrade would have added the tables of the later version.
    EXPECT_EQ(selectText(medium + "/Media_db.db", "SELECT COUNT(*) FROM sqlite_master"), "1");
}

TEST(MediaSessions, LocalSessionsAndTheUpgradeOfAVersionOneFile) {
    Sandbox box;
    CapsSession* session = nullptr;
    // Unlike mdbOpenSession, this form reports a missing local database with 8 and leaves no
    // folders behind.
    EXPECT_EQ(mdbOpenSessionNoCreate(&session), 8);
    EXPECT_FALSE(capsiPathExists(box.path("var/lib/Orvex")));

    // A version-1 local file gets version 2 on open.
    std::string folder = dbtest::localMediaFolder(box);
    ASSERT_EQ(capsiCreatePath(folder), 0);
    {
        // Takes just the first of the real schema versions to build an old file. The block closes
        // that store before the session opens the file.
        const char* const* const onlyV1[] = {gMdbSchemas[0], nullptr};
        CapsiDataStore v1(folder, "Media_db.db", onlyV1, false, true, kSchemaTypeSingleVersion,
                          true);
        ASSERT_EQ(v1.status, 0);
    }
    // Narrows the folder first, so that finding 0755 afterwards proves the open set the mode
    // again.
    chmod(folder.c_str(), 0700);
    ASSERT_EQ(mdbOpenSessionNoCreate(&session), 0);
    EXPECT_EQ(mdbCloseSession(session), 0);
    std::string file = folder + "/Media_db.db";
    EXPECT_EQ(selectText(file, "SELECT value FROM pcd_meta ORDER BY key"), "1;2");
    EXPECT_EQ(selectText(file, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'EULA_Ref'"), "1");
    EXPECT_EQ(dbtest::modeOf(folder), 0755);
    EXPECT_EQ(dbtest::modeOf(file), 0644);
}

TEST(MediaSessions, FreshLocalFileGetsTheWholeSchemaAndTakesMerges) {
    Sandbox box;
    CapsSession* session = nullptr;
    ASSERT_EQ(mdbOpenSession(&session), 0);
    const char** list = nullptr;
    // Code 8 means the query ran and found no rows. For a missing table SQLite reports
    // SQLITE_ERROR, which the library maps to 12.
    EXPECT_EQ(mdbGetProductIDList(session, &list), 8) << "the tables are there, empty";
    EXPECT_EQ(mdbCloseSession(session), 0);
    std::string file = dbtest::localMediaFolder(box) + "/Media_db.db";
    EXPECT_EQ(selectText(file, "SELECT value FROM pcd_meta ORDER BY key"), "1;2");

    std::string medium = box.path("medium");
    makeMediaDb(medium, dbtest::sampleMediumSql());
    // The local file already exists, so the medium is merged into it. Its tables were empty, so
    // the three payloads counted below all come from the medium. The progress callback may be
    // null.
    EXPECT_EQ(UpdateLocalMediaDB(medium.c_str(), nullptr), 0);
    EXPECT_EQ(selectText(file, "SELECT COUNT(*) FROM Payloads"), "3");
}

} // namespace
