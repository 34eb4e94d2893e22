// The product database against real files in a sandbox: sessions and the schema, payloads and
// their install states with the conflict and upgrade rules, data values, dependencies, upgrade
// pairs, user actions, and the caps backup on every commit.
#include "CapsDb.h"
#include "CapsiDataStore.h"
#include "DbTestSandbox.h"
#include "ProductDb.h"

#include <ctime>
#include <set>

using dbtest::execSql;
using dbtest::listOf;
using dbtest::modeOf;
using dbtest::readFile;
using dbtest::Sandbox;
using dbtest::selectText;

namespace {

struct PdbFixture : ::testing::Test {
    Sandbox box;
    std::string base = box.path("var/lib/Orvex");
    std::string pdbDb = base + "/caps/pdb.db";
    // Null once a test has closed the session itself, which tells TearDown to leave it alone.
    CapsSession* session = nullptr;

    void SetUp() override { ASSERT_EQ(pdbOpenSession(&session), 0); }
    void TearDown() override {
        if (session) {
            EXPECT_EQ(pdbCloseSession(session), 0);
        }
    }
    // close commits and ends the session so that the file can be looked at.
    void close() {
        ASSERT_EQ(pdbCloseSession(session), 0);
        // Without this reset TearDown would close the same session a second time.
        session = nullptr;
    }
    // Both lists end with a null pointer, and a null list means there are none. The other fields
    // are the same for all payloads because these tests tell them apart by ID.
    void add(const char* id, const char* const* conflicts = nullptr,
             const char* const* upgrades = nullptr) {
        ASSERT_EQ(pdbAddPayload(session, id, "family", "name", "1.0", "sig", conflicts, upgrades),
                  0)
            << id;
    }
    int installState(const char* id) {
        int state = -1;
        // The result is ignored on purpose. For an unlisted payload the tests get 0, so a 0 from
        // here does not prove that the payload is listed.
        pdbGetInstallState(session, id, &state);
        return state;
    }
};

// This does not use the fixture, whose SetUp would already have created the database that the
// no-create open must find missing.
TEST(PdbSessions, NoCreateNeedsTheFileAndOpenCreatesTheSchema) {
    Sandbox box;
    std::string base = box.path("var/lib/Orvex");
    CapsSession sentinel{nullptr};
    CapsSession* session = &sentinel;
    EXPECT_EQ(pdbOpenSessionNoCreate(&session), 8);
    EXPECT_EQ(session, nullptr);
    EXPECT_EQ(modeOf(base), -1) << "the no-create open made a folder";

    ASSERT_EQ(pdbOpenSession(&session), 0);
    ASSERT_EQ(pdbCloseSession(session), 0);
    std::string file = base + "/caps/pdb.db";
    EXPECT_EQ(modeOf(base + "/caps"), 0755);
    EXPECT_EQ(modeOf(file), 0644);
    // The expected order is the order of creation, for the triggers below as well.
    EXPECT_EQ(
        selectText(file, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid"),
        "pcd_meta;payloads;dependencies;dependency_type;payload_data;upgraded_payloads;"
        "user_actions");
    EXPECT_EQ(selectText(file, "SELECT name FROM sqlite_master WHERE type = 'trigger' ORDER BY "
                               "rowid"),
              "ctd_payloads;cti_dependencies;ctu_dependencies;cti_payload_data;ctu_payload_data");
    // These rows give the meaning of the type numbers used in the dependency tests. They end at 7,
    // so 8 is the first number that is out of range.
    EXPECT_EQ(selectText(file, "SELECT type, description FROM dependency_type ORDER BY type"),
              "0|Conflicts;1|Upgrades;2|Requires;3|Required;4|Critical;5|Recommended;"
              "6|loadPatch;7|loadLangPack");
    EXPECT_EQ(selectText(file, "SELECT key, value FROM pcd_meta ORDER BY key"),
              "schema_compatibility_version|1;schema_version|1");

    ASSERT_EQ(pdbOpenSessionNoCreate(&session), 0);
    ASSERT_EQ(pdbCloseSession(session), 0);
    time_t when = 0;
    EXPECT_EQ(pdbGetLastModTime(&when), 0);
    // Zero was the starting value, so anything else was written by the call.
    EXPECT_NE(when, 0);
    EXPECT_EQ(pdbGetLastModTime(nullptr), 10);
}

// An administrator may keep the product database elsewhere and leave a link in the caps folder,
// which only the super-user can change: the link is followed, so the hook finds its products.
TEST(PdbSessions, ALinkInTheCapsFolderIsFollowed) {
    Sandbox box;
    const std::string caps = box.path("var/lib/Orvex/caps");
    CapsSession* session = nullptr;
    ASSERT_EQ(pdbOpenSession(&session), 0);
    ASSERT_EQ(pdbAddPayload(session, "{P}", "family", "name", "1.0", "sig", nullptr, nullptr), 0);
    ASSERT_EQ(pdbSetInstallState(session, "{P}", 2), 0);
    ASSERT_EQ(pdbCloseSession(session), 0);
    const std::string elsewhere = box.path("pdb-elsewhere.db");
    ASSERT_EQ(rename((caps + "/pdb.db").c_str(), elsewhere.c_str()), 0);
    ASSERT_EQ(symlink(elsewhere.c_str(), (caps + "/pdb.db").c_str()), 0);

    ASSERT_EQ(pdbOpenSessionNoCreate(&session), 0);
    int state = -1;
    EXPECT_EQ(pdbGetInstallState(session, "{P}", &state), 0);
    EXPECT_EQ(state, 2);
    EXPECT_EQ(pdbSetInstallState(session, "{P}", 0), 0);
    ASSERT_EQ(pdbCloseSession(session), 0);
    EXPECT_EQ(selectText(elsewhere, "SELECT installState FROM payloads"), "0");
    EXPECT_EQ(pdbBackup(), 0);
    EXPECT_EQ(readFile(box.path("var/lib/Orvex/backup/pdb.db")), readFile(elsewhere));
}

TEST(PdbSessions, EveryCommitRefreshesTheCapsBackup) {
    Sandbox box;
    std::string base = box.path("var/lib/Orvex");
    CapsSession* caps = nullptr;
    // The backup copies the caps database, so that file has to be created before a product session
    // commits.
    ASSERT_EQ(capsOpenSession(&caps), 0);
    ASSERT_EQ(capsCloseSession(caps), 0);

    CapsSession* session = nullptr;
    ASSERT_EQ(pdbOpenSession(&session), 0);
    EXPECT_EQ(pdbSessionCommit(session), 0) << "a session that only read commits too";
    EXPECT_EQ(readFile(base + "/backup/caps.db"), readFile(base + "/caps/caps.db"));
    EXPECT_EQ(modeOf(base + "/backup/pdb.db"), -1) << "the product database is not backed up";

    // With the old copy gone, a backup file found after the close can only have been made by the
    // close.
    ASSERT_EQ(remove((base + "/backup/caps.db").c_str()), 0);
    ASSERT_EQ(pdbCloseSession(session), 0);
    EXPECT_EQ(modeOf(base + "/backup/caps.db"), 0644) << "closing commits, and so backs up";

    // The product database is copied when asked for explicitly, not by a commit. The session is
    // closed by now, so the file holds everything that was written.
    EXPECT_EQ(pdbBackup(), 0);
    EXPECT_EQ(readFile(base + "/backup/pdb.db"), readFile(base + "/caps/pdb.db"));
    EXPECT_EQ(pdbSessionCommit(nullptr), 10);
    EXPECT_EQ(pdbCloseSession(nullptr), 10);
    EXPECT_EQ(pdbSessionRollback(nullptr), 10);
}

TEST_F(PdbFixture, AddPayloadRecordsItUninstalledWithItsDependencies) {
    const char* conflicts[] = {"{X}", "{Y}", nullptr};
    const char* upgrades[] = {"{OLD}", nullptr};
    time_t before = time(nullptr);
    // The apostrophe in the ID checks the quoting in each statement that stores or looks up the
    // payload.
    add("{P'1}", conflicts, upgrades);
    PdbPayload payload{};
    ASSERT_EQ(pdbGetPayload(session, "{P'1}", &payload), 0);
    EXPECT_STREQ(payload.payloadID, "{P'1}");
    EXPECT_STREQ(payload.productFamily, "family");
    EXPECT_STREQ(payload.productName, "name");
    EXPECT_STREQ(payload.version, "1.0");
    EXPECT_STREQ(payload.signature, "sig");
    EXPECT_EQ(payload.installState, 0);
    // The clock is read before and after the call, so the stored time has to lie between the two
    // and a slow run cannot fail. The time is set on adding, although the payload is not installed
    // yet.
    EXPECT_GE(payload.installTime, before);
    EXPECT_LE(payload.installTime, time(nullptr));
    close();
    // Conflicts are stored as type 0 and upgrades as type 1. The 1 in ORDER BY means the first
    // selected column, which sorts the two conflicts by ID.
    EXPECT_EQ(selectText(pdbDb, "SELECT PayloadIDb, type FROM dependencies ORDER BY type, 1"),
              "{X}|0;{Y}|0;{OLD}|1");
}

TEST_F(PdbFixture, GetPayloadResults) {
    // Raw SQL is needed here: pdbAddPayload refuses null arguments and so could not leave these
    // columns unset.
    ASSERT_EQ(session->store->queryNR("INSERT INTO payloads (PayloadID) VALUES ('bare')"), 0);
    PdbPayload payload{};
    ASSERT_EQ(pdbGetPayload(session, "bare", &payload), 0);
    EXPECT_STREQ(payload.productFamily, "") << "SQL NULL is handed out as an empty string";
    EXPECT_STREQ(payload.signature, "");
    EXPECT_EQ(payload.installTime, 0);
    EXPECT_EQ(pdbGetPayload(session, "absent", &payload), 8);
    EXPECT_EQ(pdbGetPayload(session, nullptr, &payload), 10);
    EXPECT_EQ(pdbGetPayload(session, "bare", nullptr), 10);
    // A session without a store is told apart from a null argument: it gives 9, where a null gives
    // 10.
    CapsSession empty{nullptr};
    EXPECT_EQ(pdbGetPayload(&empty, "bare", &payload), 9);
}

TEST_F(PdbFixture, AddPayloadChecksEveryRequiredArgument) {
    const char* given[] = {"id", "family", "name", "1", "sig"};
    // Each round leaves out one of the five texts, so a missing check for a single argument is
    // caught and named by its index.
    for (int missing = 0; missing < 5; ++missing) {
        const char* args[5];
        for (int i = 0; i < 5; ++i)
            args[i] = i == missing ? nullptr : given[i];
        EXPECT_EQ(
            pdbAddPayload(session, args[0], args[1], args[2], args[3], args[4], nullptr, nullptr),
            10)
            << missing;
    }
    EXPECT_EQ(pdbAddPayload(nullptr, "id", "f", "n", "1", "s", nullptr, nullptr), 10);
    EXPECT_EQ(installState("id"), 0) << "nothing was added";
}

TEST_F(PdbFixture, PayloadListsFilterByStateInInstallOrder) {
    // Install times are given explicitly so that the order does not depend on the clock.
    add("{A}");
    // The payloads get the times 30, 20 and 10 for {A}, {B} and {C}, the reverse of the order they
    // are added in. A list in insertion order would therefore fail.
    add("{B}");
    add("{C}");
    ASSERT_EQ(session->store->queryNR("UPDATE payloads SET installState = 2, installTime = 30 "
                                      "WHERE PayloadID = '{A}'"),
              0);
    ASSERT_EQ(session->store->queryNR("UPDATE payloads SET installState = 2, installTime = 10 "
                                      "WHERE PayloadID = '{C}'"),
              0);
    ASSERT_EQ(
        session->store->queryNR("UPDATE payloads SET installTime = 20 WHERE PayloadID = '{B}'"), 0);
    const char** list = nullptr;
    ASSERT_EQ(pdbGetPayloads(session, 2, &list), 0);
    EXPECT_EQ(listOf(list), "{C},{A}");
    ASSERT_EQ(pdbGetPayloads(session, 0, &list), 0);
    EXPECT_EQ(listOf(list), "{B}");
    // 4 stands for any state, so all three come back by time: 10, 20, 30.
    ASSERT_EQ(pdbGetPayloads(session, 4, &list), 0);
    EXPECT_EQ(listOf(list), "{C},{B},{A}");
    // 3 is accepted as a filter but matches nothing, which gives 8. The numbers on either side of
    // the range, -1 and 5, are refused as arguments.
    EXPECT_EQ(pdbGetPayloads(session, 3, &list), 8);
    EXPECT_EQ(pdbGetPayloads(session, -1, &list), 10);
    EXPECT_EQ(pdbGetPayloads(session, 5, &list), 10);
}

TEST_F(PdbFixture, InstallingIsRefusedWhileAConflictingPayloadIsListed) {
    const char* conflictsWithP[] = {"{P}", nullptr};
    const char* conflictsWithGone[] = {"{GONE}", nullptr};
    // A conflict counts in both directions, and it is enough that the other payload is listed:
    // none of the others is ever installed here.
    struct Case {
        const char* name;
        const char* other;                 // a second listed payload, or null
        const char* const* otherConflicts; // the conflicts the other declares
        const char* const* ownConflicts;   // the conflicts {P} declares
        int expected;
    } cases[] = {
        {"other declares a conflict with P", "{Q}", conflictsWithP, nullptr, 16},
        {"P declares a conflict with a listed one", "{GONE}", nullptr, conflictsWithGone, 16},
        {"P's conflict is not listed", nullptr, nullptr, conflictsWithGone, 0},
        {"no conflicts", "{Q}", nullptr, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the payloads of the case before, so that a {Q} or {GONE} left over cannot cause
        // a conflict in the next one.
        ASSERT_EQ(session->store->queryNR("DELETE FROM payloads"), 0);
        add("{P}", c.ownConflicts);
        if (c.other)
            add(c.other, c.otherConflicts);
        EXPECT_EQ(pdbSetInstallState(session, "{P}", 2), c.expected);
        // A refused install must leave the state at 0, so the stored state is checked along with
        // the result.
        EXPECT_EQ(installState("{P}"), c.expected == 0 ? 2 : 0);
    }
    // The last case left {P} installed, so this is a real change from 2 to 0.
    EXPECT_EQ(pdbSetInstallState(session, "{P}", 0), 0);
    EXPECT_EQ(installState("{P}"), 0);
    // Setting a state is stricter than filtering by one: 3 is a valid filter for the payload list
    // but cannot be stored.
    for (int state : {1, 3, -1})
        EXPECT_EQ(pdbSetInstallState(session, "{P}", state), 10) << state;
}

TEST_F(PdbFixture, InstallingRecordsUpgradePairsWithListedPayloads) {
    // {NEW} upgrades {MID} and {OLD} ({ABSENT} is not listed); {NEWER} and {NEWEST} upgrade {NEW}.
    const char* newUpgrades[] = {"{MID}", "{ABSENT}", "{OLD}", nullptr};
    const char* upgradesNew[] = {"{NEW}", nullptr};
    add("{OLD}");
    add("{MID}");
    // This one is added before {NEWEST}, and both declare the same upgrade, so it is the one
    // expected in the recorded pair. Neither is installed; being listed is enough.
    add("{NEWER}", nullptr, upgradesNew);
    add("{NEWEST}", nullptr, upgradesNew);
    add("{NEW}", nullptr, newUpgrades);
    ASSERT_EQ(pdbSetInstallState(session, "{NEW}", 2), 0);
    const char** pairs = nullptr;
    ASSERT_EQ(pdbGetUpgradedPayloadsKeysAndValues(session, &pairs), 0);
    std::set<std::string> recorded;
    // The list is flat: upgraded payload, upgrading payload, and so on, ended by a null where the
    // next pair would begin. The loop therefore goes in steps of two and tests the first of each
    // pair. The set makes the order of the pairs irrelevant.
    for (; pairs[0]; pairs += 2)
        recorded.insert(std::string(pairs[0]) + ">" + pairs[1]);
    EXPECT_EQ(recorded, (std::set<std::string>{"{NEW}>{NEWER}", "{MID}>{NEW}", "{OLD}>{NEW}"}))
        << "only the first upgrading payload is recorded";
}

TEST_F(PdbFixture, PayloadDataSetReplaceDelete) {
    add("{P}");
    const char* value = nullptr;
    EXPECT_EQ(pdbGetPayloadData(session, "{P}", 0, "INSTALLDIR", &value), 8);
    EXPECT_EQ(pdbSetPayloadData(session, "{P}", 0, "INSTALLDIR", "/Apps/it's"), 0);
    EXPECT_EQ(pdbSetPayloadData(session, "{P}", 0, "INSTALLDIR", "/Apps/new"), 0);
    EXPECT_EQ(pdbSetPayloadData(session, "{P}", 0, "KeyFolder", "[INSTALLDIR]/K"), 0);
    // The same key in domain 5 is a separate value, so it must neither replace the one in domain 0
    // nor appear in that domain's key list.
    EXPECT_EQ(pdbSetPayloadData(session, "{P}", 5, "INSTALLDIR", "/five"), 0);
    ASSERT_EQ(pdbGetPayloadData(session, "{P}", 0, "INSTALLDIR", &value), 0);
    EXPECT_STREQ(value, "/Apps/new");

    const char** list = nullptr;
    ASSERT_EQ(pdbGetPayloadDataKeys(session, "{P}", 0, &list), 0);
    EXPECT_EQ(listOf(list), "INSTALLDIR,KeyFolder");
    ASSERT_EQ(pdbGetPayloadDataKeysAndValues(session, "{P}", 5, &list), 0);
    EXPECT_EQ(listOf(list), "INSTALLDIR,/five");

    EXPECT_EQ(pdbSetPayloadData(session, "{P}", 0, "INSTALLDIR", nullptr), 0);
    EXPECT_EQ(pdbGetPayloadData(session, "{P}", 0, "INSTALLDIR", &value), 8);
    EXPECT_EQ(pdbRemovePayloadData(session, "{P}", 0, "KeyFolder"), 0);
    EXPECT_EQ(pdbGetPayloadDataKeys(session, "{P}", 0, &list), 8);
    // Domain 6 is refused as an argument, while 5 is accepted and loses all its values in one
    // call.
    EXPECT_EQ(pdbRemovePayloadDomainData(session, "{P}", 6), 10);
    EXPECT_EQ(pdbRemovePayloadDomainData(session, "{P}", 5), 0);
    EXPECT_EQ(pdbGetPayloadDataKeys(session, "{P}", 5, &list), 8);

    // The trigger refuses data for a payload that is not listed. Its message must be read before
    // another statement on this connection replaces it.
    EXPECT_EQ(pdbSetPayloadData(session, "{UNLISTED}", 0, "k", "v"), 6);
    EXPECT_STREQ(sqlite3_errmsg(session->store->db), "cti_payload_data: PayloadID is invalid.");
    EXPECT_EQ(pdbGetPayloadData(session, "{P}", 0, nullptr, &value), 10);
    EXPECT_EQ(pdbGetPayloadData(session, "{P}", 0, "k", nullptr), 10);
}

TEST_F(PdbFixture, DependencyTypesAndDirections) {
    add("{P}");
    add("{Q}");
    // {R} and {S} are never added as payloads: the payload that has the dependency must be listed,
    // the one it points to need not be.
    EXPECT_EQ(pdbAddPayloadDependency(session, "{P}", 2, "{R}"), 0) << "Requires can be added";
    EXPECT_EQ(pdbAddPayloadDependency(session, "{P}", 4, "{S}"), 0);
    EXPECT_EQ(pdbAddPayloadDependency(session, "{Q}", 4, "{S}"), 0);
    EXPECT_EQ(pdbAddPayloadDependency(session, "{P}", 8, "{S}"), 10);
    EXPECT_EQ(pdbAddPayloadDependency(session, "{UNLISTED}", 4, "{S}"), 6);
    EXPECT_STREQ(sqlite3_errmsg(session->store->db), "cti_dependencies: PayloadID is invalid.");

    const char** list = nullptr;
    // Type 2 can be stored, as shown above, but none of the three reading calls accepts it.
    for (int refused : {2, 8, -1}) {
        EXPECT_EQ(pdbGetPayloadDependency(session, "{P}", refused, &list), 10) << refused;
        EXPECT_EQ(pdbGetPayloadDependencyReverse(session, "{R}", refused, &list), 10) << refused;
        EXPECT_EQ(pdbGetPayloadDependencyKeysAndValues(session, refused, &list), 10) << refused;
    }
    ASSERT_EQ(pdbGetPayloadDependency(session, "{P}", 4, &list), 0);
    EXPECT_EQ(listOf(list), "{S}");
    ASSERT_EQ(pdbGetPayloadDependencyReverse(session, "{S}", 4, &list), 0);
    EXPECT_EQ(listOf(list), "{P},{Q}");
    ASSERT_EQ(pdbGetPayloadDependencyKeysAndValues(session, 4, &list), 0);
    // The pairs lie one after the other in a flat list, so {S} appears once for each payload that
    // depends on it.
    EXPECT_EQ(listOf(list), "{P},{S},{Q},{S}");

    // One dependency per pair: another type replaces it.
    EXPECT_EQ(pdbAddPayloadDependency(session, "{P}", 5, "{S}"), 0);
    // The pair {P} and {S} now has type 5, so nothing of type 4 is left for {P}.
    EXPECT_EQ(pdbGetPayloadDependency(session, "{P}", 4, &list), 8);
    EXPECT_EQ(pdbRemovePayloadDependency(session, "{P}", 5, "{S}"), 0);
    EXPECT_EQ(pdbGetPayloadDependency(session, "{P}", 5, &list), 8);
    EXPECT_EQ(pdbAddPayloadDependency(session, "{Q}", 5, "{T}"), 0);
    // A null target removes all of the payload's dependencies of this type. {Q} also has one of
    // type 5, on {T}, which must survive.
    EXPECT_EQ(pdbRemovePayloadDependency(session, "{Q}", 4, nullptr), 0);
    ASSERT_EQ(pdbGetPayloadDependencyKeysAndValues(session, 5, &list), 0);
    EXPECT_EQ(listOf(list), "{Q},{T}");
}

TEST_F(PdbFixture, RemovingAPayloadTakesItsDataDependenciesAndWhatItUpgraded) {
    add("{OLD}");
    add("{OTHER}");
    const char* conflicts[] = {"{X}", nullptr};
    add("{NEW}", conflicts);
    ASSERT_EQ(pdbSetPayloadData(session, "{NEW}", 0, "INSTALLDIR", "/x"), 0);
    // The upgraded payload comes first and the upgrading one second. The next pair has an
    // upgrading payload that is not removed, so {OTHER} must stay.
    ASSERT_EQ(pdbAddUpgradedPayloads(session, "{OLD}", "{NEW}"), 0);
    ASSERT_EQ(pdbAddUpgradedPayloads(session, "{OTHER}", "{ELSE}"), 0);
    EXPECT_EQ(pdbRemovePayload(session, "{NEW}"), 0);
    close();
    // Removing {NEW} takes {OLD} out of the list too, because {NEW} is recorded as having upgraded
    // it.
    EXPECT_EQ(selectText(pdbDb, "SELECT PayloadID FROM payloads"), "{OTHER}");
    EXPECT_EQ(selectText(pdbDb, "SELECT count(*) FROM payload_data"), "0");
    EXPECT_EQ(selectText(pdbDb, "SELECT count(*) FROM dependencies"), "0");
}

TEST_F(PdbFixture, UpgradePairsAndUserActions) {
    const char** list = nullptr;
    EXPECT_EQ(pdbGetUpgradedPayloadsKeysAndValues(session, &list), 8);
    // Removing pairs that do not exist is a success, while reading an empty table gives 8.
    EXPECT_EQ(pdbRemoveUpgradePayloads(session, "{NONE}"), 0);
    ASSERT_EQ(pdbAddUpgradedPayloads(session, "{A}", "{B}"), 0);
    ASSERT_EQ(pdbAddUpgradedPayloads(session, "{C}", "{B}"), 0);
    ASSERT_EQ(pdbAddUpgradedPayloads(session, "{D}", "{E}"), 0);
    // The ID is matched against the upgrading side, so both pairs with {B} go in one call.
    EXPECT_EQ(pdbRemoveUpgradePayloads(session, "{B}"), 0);
    ASSERT_EQ(pdbGetUpgradedPayloadsKeysAndValues(session, &list), 0);
    EXPECT_EQ(listOf(list), "{D},{E}");

    EXPECT_EQ(pdbGetUserAction(session, &list), 8);
    ASSERT_EQ(pdbSetUserAction(session, "{S1}", "root's"), 0);
    ASSERT_EQ(pdbSetUserAction(session, "{S2}", "admin"), 0);
    ASSERT_EQ(pdbGetUserAction(session, &list), 0);
    // Actions come as triples in a flat list, with the time as the third text. This check is fatal
    // because atol would read through a null pointer.
    ASSERT_NE(list[2], nullptr);
    EXPECT_GT(std::atol(list[2]), 0) << "the time of the action";
    // The times at 2 and 5 are left out of the comparison because they change with each run.
    EXPECT_EQ(std::string(list[0]) + " " + list[1] + " " + list[3] + " " + list[4],
              "{S1} root's {S2} admin");
    ASSERT_EQ(pdbGetUserActionForProductID(session, "{S2}", &list), 0);
    EXPECT_STREQ(list[1], "admin");
    // With a single triple at 0 to 2, the closing null stands at 3.
    EXPECT_EQ(list[3], nullptr) << "one triple";
    EXPECT_EQ(pdbRemoveUserAction(session, "{S2}"), 0);
    EXPECT_EQ(pdbGetUserActionForProductID(session, "{S2}", &list), 8);
    EXPECT_EQ(pdbSetUserAction(session, nullptr, "x"), 10);
}

} // namespace
