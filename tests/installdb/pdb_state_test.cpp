// The installed-state lookup of the product database against real folders in a sandbox: the
// recorded folder, the configuration file, the payload cache with the media database's path
// template, and the key folder found through its alias after the product was moved.
#include "CapsiDataStore.h"
#include "DbTestSandbox.h"
#include "MediaDb.h"
#include "PcdDb.h"
#include "ProductDb.h"

#include <dlfcn.h>

using dbtest::Sandbox;
using dbtest::writeFile;

namespace {

// The same ID is the key in all three databases: the payload in the product and media databases,
// and the subdomain in the payload cache. The lookup can join their data only if they agree on it.
const char kPayload[] = "{C8F3A064-5D29-4E1B-8C47-3A9B6E2D1C43}";

void makeFolders(const std::string& path) {
    // Creates each parent from the top down. The search starts at 1 to skip the leading slash: for
    // "/a/b/c" the loop makes "/a" and "/a/b". Results are ignored because parents that already
    // exist make mkdir fail.
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0755);
    // The loop ends at the last slash, so the full path itself, "/a/b/c" in the example, is still
    // to be made.
    mkdir(path.c_str(), 0755);
}

// aliasOf is the stored alias text of the existing `path`.
std::string aliasOf(const std::string& path) {
    std::string text;
    // A fatal assertion cannot be used in a function that returns a value, so a failure is
    // recorded and the text is returned as it stands. Take the alias before the folder is renamed,
    // while the path still exists.
    EXPECT_TRUE(pdbGetAliasDataForFile(path, text)) << path;
    return text;
}

// Answer is what one lookup reported.
struct Answer {
    int result;
    // As the tests below show, 0 is not installed, 1 is found where recorded, 2 is found elsewhere
    // and 3 is lost. It is independent of the result: a lost product can come with 0 or with 8.
    int state;
    std::string folder; // "<null>" when none was handed out
    // Comparing all three parts lets one expectation check a complete lookup, so a right state
    // with a wrong folder still fails.
    bool operator==(const Answer& other) const {
        return result == other.result && state == other.state && folder == other.folder;
    }
};

// GoogleTest finds this operator because it is in the same namespace as Answer; without it a
// failed comparison would print raw bytes.
std::ostream& operator<<(std::ostream& out, const Answer& answer) {
    return out << "result " << answer.result << ", state " << answer.state << ", folder "
               << answer.folder;
}

struct StateFixture : ::testing::Test {
    Sandbox box;
    // SetUp creates just this folder. The one below is left absent so that a test can rename the
    // product to it.
    std::string recorded = box.path("apps/P"); // where the installer put the product
    std::string moved = box.path("apps/Q");    // where the user moved it
    CapsSession* session = nullptr;

    void SetUp() override {
        // The key folder must exist before a test asks for its alias.
        makeFolders(recorded + "/K");
        ASSERT_EQ(pdbOpenSession(&session), 0);
        ASSERT_EQ(pdbAddPayload(session, kPayload, "Draftel", "Orvex Draftel KX5", "5.0", "sig",
                                nullptr, nullptr),
                  0);
        // A new payload starts uninstalled, and the lookup would then report state 0 whatever
        // folders are recorded.
        ASSERT_EQ(pdbSetInstallState(session, kPayload, 2), 0);
    }
    void TearDown() override { EXPECT_EQ(pdbCloseSession(session), 0); }

    // A fatal assertion in a helper leaves the helper, not the test, so a failed call is reported
    // but the test runs on. Domain 0 is the first place the lookup reads, and 5 the second.
    void set(const char* key, const std::string& value, int domain = 0) {
        ASSERT_EQ(pdbSetPayloadData(session, kPayload, domain, key, value.c_str()), 0) << key;
    }
    std::string get(const char* key) {
        const char* value = nullptr;
        return pdbGetPayloadData(session, kPayload, 0, key, &value) == 0 ? value : "<none>";
    }
    // recordKeyFolder stores the key-folder template and the alias of the product's key folder.
    void recordKeyFolder() {
        set("KeyFolder", "[INSTALLDIR]/K");
        set("KeyFolderAlias", aliasOf(recorded + "/K"));
    }

    // moveConfigurationFile records the configuration file below the recorded folder, puts it
    // below the folder the product was moved to, and gives the payload cache its new path.
    void moveConfigurationFile() {
        set("INSTALLDIR", recorded);
        set("HVTConfigPath", recorded + "/cfg/app.cfg");
        makeFolders(moved + "/cfg");
        // The file exists at the new place alone; the path recorded in the product database leads
        // nowhere. That forces the lookup past its first check.
        writeFile(moved + "/cfg/app.cfg", "cfg");
        CapsSession* cache = nullptr;
        // This open creates the payload cache, and the close below commits the path, so the lookup
        // finds it in the file.
        ASSERT_EQ(pcdOpenSession(&cache), 0);
        ASSERT_EQ(
            pcdSetDomainData(cache, 1, kPayload, "HVTConfigPath", (moved + "/cfg/app.cfg").c_str()),
            0);
        ASSERT_EQ(pcdCloseSession(cache), 0);
    }
    // recordConfigurationTemplate gives the media database the configuration file's path
    // template, "[INSTALLDIR]/cfg/app.cfg".
    void recordConfigurationTemplate() {
        CapsSession* media = nullptr;
        ASSERT_EQ(mdbOpenSession(&media), 0);
        // %q doubles single quotes, which lets an ID stand inside an SQL string.
        ASSERT_EQ(media->store->queryNR("INSERT INTO Payloads VALUES ('%q', 'f', 'n', '5', 'app')",
                                        kPayload),
                  0);
        ASSERT_EQ(
            media->store->queryNR("INSERT INTO PayloadData VALUES ('%q', '0', 'HVTConfigPath', "
                                  "'[INSTALLDIR]/cfg/app.cfg')",
                                  kPayload),
            0);
        ASSERT_EQ(mdbCloseSession(media), 0);
    }

    // The outputs start with values the lookup does not report, so one it left alone shows up as
    // -1 or "unset". A null folder is turned into text because a std::string cannot be built from
    // a null pointer.
    Answer lookUp(bool update = false) {
        Answer answer{-1, -1, ""};
        const char* folder = "unset";
        answer.result =
            pdbGetSetInstalledPayloadState(session, kPayload, &answer.state, &folder, update);
        answer.folder = folder ? folder : "<null>";
        return answer;
    }
    // The same question through the call without an update flag. Its answers must match those of
    // lookUp(), and it must leave the recorded values alone.
    Answer lookUpInstalled() {
        Answer answer{-1, -1, ""};
        const char* folder = "unset";
        answer.result = pdbGetInstalledPayloadState(session, kPayload, &answer.state, &folder);
        answer.folder = folder ? folder : "<null>";
        return answer;
    }
};

TEST_F(StateFixture, RecordedFolderRules) {
    EXPECT_EQ(lookUp(), (Answer{8, 0, "<null>"})) << "nothing recorded";
    set("INSTALLDIR", recorded, 5);
    EXPECT_EQ(lookUp(), (Answer{0, 1, recorded}))
        << "the second place is read when the first is empty";
    set("INSTALLDIR", "");
    // The second place still holds a folder at this point. The empty value in the first one counts
    // as found, so the second is not read.
    EXPECT_EQ(lookUp(), (Answer{0, 0, "<null>"})) << "an empty folder is no folder";
    set("INSTALLDIR", recorded);
    EXPECT_EQ(lookUpInstalled(), (Answer{0, 1, recorded}));

    // The folder stays recorded, but it is not handed out for a payload that is not installed.
    ASSERT_EQ(pdbSetInstallState(session, kPayload, 0), 0);
    EXPECT_EQ(lookUpInstalled(), (Answer{0, 0, "<null>"})) << "registered but not installed";
    int state = -1;
    const char* folder = nullptr;
    EXPECT_EQ(pdbGetInstalledPayloadState(session, "{UNLISTED}", &state, &folder), 8);
    // The state is written even when the payload is unknown: it was -1 before the call.
    EXPECT_EQ(state, 0);
    // Each round replaces one of the four pointers with null and keeps the other three valid, so
    // the result can be traced to that argument.
    for (int which = 0; which < 4; ++which) {
        EXPECT_EQ(pdbGetInstalledPayloadState(
                      which == 0 ? nullptr : session, which == 1 ? nullptr : kPayload,
                      which == 2 ? nullptr : &state, which == 3 ? nullptr : &folder),
                  10)
            << which;
    }
    EXPECT_EQ(pdbGetSetInstalledPayloadState(session, kPayload, nullptr, &folder, false), 10);
}

TEST_F(StateFixture, ExistingConfigurationFileSettlesItWithoutTheKeyFolder) {
    writeFile(recorded + "/app.cfg", "cfg");
    set("INSTALLDIR", recorded);
    set("HVTConfigPath", recorded + "/app.cfg");
    // A key folder that points elsewhere would report a move if it were read.
    makeFolders(moved + "/K");
    set("KeyFolder", "[INSTALLDIR]/K");
    set("KeyFolderAlias", aliasOf(moved + "/K"));
    // Following the alias would lead to apps/Q and give state 2. State 1 with the recorded folder
    // shows that an existing configuration file ends the lookup first.
    EXPECT_EQ(lookUp(), (Answer{0, 1, recorded}));
}

TEST_F(StateFixture, ConfigurationFileGoneWithoutCacheOrKeyFolderIsLost) {
    set("INSTALLDIR", recorded);
    set("HVTConfigPath", recorded + "/app.cfg");
    // No test step created the payload cache here. The recorded folder is still handed out,
    // although the product is reported as lost.
    EXPECT_EQ(lookUp(), (Answer{8, 3, recorded})) << "8 is the failed open of the payload cache";
}

TEST_F(StateFixture, MovedProductIsFoundThroughItsKeyFolder) {
    set("INSTALLDIR", recorded);
    recordKeyFolder();
    EXPECT_EQ(lookUp(), (Answer{0, 1, recorded})) << "the key folder is where it was";

    // The key folder moves along inside its parent, and the alias taken before still leads to it.
    ASSERT_EQ(rename(recorded.c_str(), moved.c_str()), 0);
    // The key folder is found as apps/Q/K. Its template is "[INSTALLDIR]/K", so taking "/K" off
    // the end leaves apps/Q as the product's folder.
    EXPECT_EQ(lookUp(), (Answer{0, 2, moved}));
    EXPECT_EQ(get("INSTALLDIR"), recorded) << "no write-back without the update flag";
    EXPECT_EQ(lookUpInstalled(), (Answer{0, 2, moved}));
    EXPECT_EQ(get("INSTALLDIR"), recorded);

    // With the update flag the found folder replaces the recorded one. The same lookup then
    // compares equal paths and the state goes from 2 back to 1.
    EXPECT_EQ(lookUp(true), (Answer{0, 2, moved}));
    EXPECT_EQ(get("INSTALLDIR"), moved);
    EXPECT_EQ(lookUp(), (Answer{0, 1, moved})) << "the new place is now the recorded one";
}

TEST_F(StateFixture, MovedConfigurationFileIsFoundBesideTheKeyFolder) {
    makeFolders(recorded + "/cfg");
    writeFile(recorded + "/cfg/app.cfg", "cfg");
    set("INSTALLDIR", recorded);
    set("HVTConfigPath", recorded + "/cfg/app.cfg");
    recordKeyFolder();
    ASSERT_EQ(rename(recorded.c_str(), moved.c_str()), 0);
    // The recorded path no longer exists, so the key folder supplies the new base, and the rest of
    // the path, "/cfg/app.cfg", is looked for below it. Both values are then written back.
    EXPECT_EQ(lookUp(true), (Answer{0, 2, moved}));
    EXPECT_EQ(get("INSTALLDIR"), moved);
    EXPECT_EQ(get("HVTConfigPath"), moved + "/cfg/app.cfg");

    // Moved again, but the configuration file did not come along.
    std::string third = box.path("apps/R");
    // This step builds on the update above: the recorded folder is now apps/Q, while the alias is
    // still the one taken before the first move.
    ASSERT_EQ(rename(moved.c_str(), third.c_str()), 0);
    ASSERT_EQ(remove((third + "/cfg/app.cfg").c_str()), 0);
    // Finding the key folder is not enough when a configuration file is recorded: that file has to
    // exist beside it. In the test before, which records none, the key folder settles the matter
    // by itself.
    EXPECT_EQ(lookUp().state, 3);
}

TEST_F(StateFixture, KeyFolderThatCannotBeFollowedIsLost) {
    set("INSTALLDIR", recorded);
    set("KeyFolder", "[INSTALLDIR]/K");
    EXPECT_EQ(lookUp(), (Answer{8, 3, recorded})) << "a key folder without alias";

    set("KeyFolderAlias", "");
    // An empty alias and a missing one differ: the missing one makes the product lost, the empty
    // one leaves it where it was recorded.
    EXPECT_EQ(lookUp(), (Answer{0, 1, recorded}))
        << "an empty alias resolves nothing, so nothing moved";

    // Replaces the empty alias with a real one, and has to come before the rename because it reads
    // the folder at its recorded place.
    recordKeyFolder();
    makeFolders(box.path("home/.Trash"));
    std::string trashed = box.path("home/.Trash/P");
    ASSERT_EQ(rename(recorded.c_str(), trashed.c_str()), 0);
    // The alias still leads to the key folder and the template still fits, so it is the .Trash
    // folder in the path that rules this place out.
    EXPECT_EQ(lookUp(), (Answer{8, 3, recorded})) << "a product in the trash is not installed";

    ASSERT_EQ(rename(trashed.c_str(), moved.c_str()), 0);
    // The alias now leads to apps/Q/L. The template wants a path ending in "/K", so no product
    // folder can be worked out from it.
    ASSERT_EQ(rename((moved + "/K").c_str(), (moved + "/L").c_str()), 0);
    EXPECT_EQ(lookUp(), (Answer{8, 3, recorded})) << "the key folder no longer fits its template";

    set("KeyFolderAlias", "not an alias");
    // Text that cannot be read as an alias counts as a failure, unlike the empty text above.
    EXPECT_EQ(lookUp(), (Answer{8, 3, recorded}));
}

TEST_F(StateFixture, PayloadCacheAndMediaTemplateFindAMovedConfigurationFile) {
    ASSERT_NO_FATAL_FAILURE(moveConfigurationFile());
    // The cache knows where the file is, but without a template nothing tells which part of the
    // path is the product's folder. So the result is 0, yet no folder is handed out.
    EXPECT_EQ(lookUp(), (Answer{0, 3, "<null>"})) << "without the media database's template";

    ASSERT_NO_FATAL_FAILURE(recordConfigurationTemplate());
    // The cached path apps/Q/cfg/app.cfg is matched against "[INSTALLDIR]/cfg/app.cfg", which
    // leaves apps/Q. No key folder is recorded in this test, so the answer cannot come from an
    // alias.
    EXPECT_EQ(lookUp(true), (Answer{0, 2, moved}));
    EXPECT_EQ(get("INSTALLDIR"), moved);
    EXPECT_EQ(get("HVTConfigPath"), moved + "/cfg/app.cfg");
}

// Any user can change the shared cache "cache.db"; version rows of a newer library there do not
// keep the lookup from the payload cache.
TEST_F(StateFixture, SpoiledSharedCacheDoesNotStopTheLookup) {
    ASSERT_NO_FATAL_FAILURE(moveConfigurationFile());
    ASSERT_NO_FATAL_FAILURE(recordConfigurationTemplate());
    // Done after the helpers have closed their sessions. The payload cache beside it keeps its own
    // version rows and its data.
    dbtest::execSql(box.path("var/lib/Orvex/Orvex PCD/cache/cache.db"),
                    "UPDATE pcd_meta SET value = '3' WHERE key = 'schema_compatibility_version'");

    EXPECT_EQ(lookUp(), (Answer{0, 2, moved}));
}

TEST_F(StateFixture, UpdateApplicabilityFollowsTheChannelsInstalledPayloads) {
    // Starts as true, so the false checked below must have been written by the call.
    bool canApply = true;
    EXPECT_EQ(pdbCanApplyUpdateForInventory(session, "CH", &canApply), 8) << "no media database";
    EXPECT_FALSE(canApply);
    EXPECT_EQ(pdbCanApplyUpdateForInventory(session, nullptr, &canApply), 10);

    CapsSession* media = nullptr;
    ASSERT_EQ(mdbOpenSession(&media), 0);
    // One payload is installed, and the other two are not in the product database. All three are
    // tied to the channel "CH" by a data row.
    struct {
        const char* id;
        const char* type;
    } payloads[] = {{kPayload, "app"}, {"{PATCH}", "patch"}, {"{LOST}", "app"}};
    for (const auto& payload : payloads) {
        ASSERT_EQ(media->store->queryNR("INSERT INTO Payloads VALUES ('%q', 'f', 'n', '5', '%q')",
                                        payload.id, payload.type),
                  0);
        ASSERT_EQ(media->store->queryNR(
                      "INSERT INTO PayloadData VALUES ('%q', '0', 'ChannelID', 'CH')", payload.id),
                  0);
    }
    ASSERT_EQ(mdbCloseSession(media), 0);

    set("INSTALLDIR", recorded);
    EXPECT_EQ(pdbCanApplyUpdateForInventory(session, "CH", &canApply), 8)
        << "the last lookup, of an unlisted payload, failed";
    // A payload the product database does not list does not stand in the way of the update; it
    // shows in the result alone.
    EXPECT_TRUE(canApply);

    // {LOST} lost its configuration file, and its key folder holds none either.
    std::string other = box.path("apps/other");
    makeFolders(other + "/K");
    ASSERT_EQ(pdbAddPayload(session, "{LOST}", "f", "n", "1", "s", nullptr, nullptr), 0);
    ASSERT_EQ(pdbSetInstallState(session, "{LOST}", 2), 0);
    // The type is spelled out for the first pair because a braced list deduces its element type
    // from there; the other entries are converted to it.
    for (auto [key, value] : {std::pair<const char*, std::string>{"INSTALLDIR", other},
                              {"HVTConfigPath", other + "/app.cfg"},
                              {"KeyFolder", "[INSTALLDIR]/K"},
                              {"KeyFolderAlias", aliasOf(other + "/K")}})
        ASSERT_EQ(pdbSetPayloadData(session, "{LOST}", 0, key, value.c_str()), 0);
    // {LOST} is listed now, so its lookup no longer fails and the result becomes 0. Its missing
    // configuration file turns the answer itself to false.
    EXPECT_EQ(pdbCanApplyUpdateForInventory(session, "CH", &canApply), 0);
    EXPECT_FALSE(canApply);
}

// The installer records a host product through the library's exports; the hook then finds it
// through them, also after the user moved it.
TEST(InstalledStateThroughExports, HostProductFoundWhereRecordedAndAfterAMove) {
    // RTLD_NOW makes an unresolved symbol fail here and not in the middle of a later call.
    // RTLD_LOCAL keeps the library's symbols from being used to resolve those of libraries loaded
    // later.
    void* library = dlopen(ORVEX_BUILD_DIR "/lib/TactylPlugin.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    // A missing name is recorded without stopping, so one run reports all of them. The check after
    // the lookups then ends the test before a null pointer is called.
    auto find = [library](const char* name) {
        void* symbol = dlsym(library, name);
        EXPECT_NE(symbol, nullptr) << name;
        return symbol;
    };
    auto open = reinterpret_cast<decltype(&pdbOpenSession)>(find("pdbOpenSession"));
    auto openNoCreate =
        reinterpret_cast<decltype(&pdbOpenSessionNoCreate)>(find("pdbOpenSessionNoCreate"));
    auto addPayload = reinterpret_cast<decltype(&pdbAddPayload)>(find("pdbAddPayload"));
    auto setData = reinterpret_cast<decltype(&pdbSetPayloadData)>(find("pdbSetPayloadData"));
    auto setState = reinterpret_cast<decltype(&pdbSetInstallState)>(find("pdbSetInstallState"));
    auto getState = reinterpret_cast<decltype(&pdbGetInstalledPayloadState)>(
        find("pdbGetInstalledPayloadState"));
    // The types come from the headers and are not checked against the library. This function fills
    // a std::string, so test and library must be built with the same string layout.
    auto aliasFor =
        reinterpret_cast<decltype(&pdbGetAliasDataForFile)>(find("pdbGetAliasDataForFile"));
    auto close = reinterpret_cast<decltype(&pdbCloseSession)>(find("pdbCloseSession"));
    ASSERT_FALSE(::testing::Test::HasFailure());

    Sandbox box;
    std::string hosts = box.path("Applications");
    std::string movedHosts = box.path("Moved Applications");
    makeFolders(hosts + "/Orvex Draftel KX5");

    CapsSession* session = nullptr;
    ASSERT_EQ(open(&session), 0);
    ASSERT_EQ(addPayload(session, kPayload, "Draftel", "Orvex Draftel KX5", "5.0", "sig", nullptr,
                         nullptr),
              0);
    // The recorded folder is the parent that holds the product, not the product's own folder. The
    // key folder template below adds the product's name to it.
    ASSERT_EQ(setData(session, kPayload, 0, "INSTALLDIR", hosts.c_str()), 0);
    ASSERT_EQ(setState(session, kPayload, 2), 0);
    ASSERT_EQ(close(session), 0);

    int state = -1;
    const char* folder = nullptr;
    // A new session reads what the close above committed, and the file exists, so the no-create
    // form is enough.
    ASSERT_EQ(openNoCreate(&session), 0);
    EXPECT_EQ(getState(session, kPayload, &state, &folder), 0);
    EXPECT_EQ(state, 1);
    EXPECT_STREQ(folder, hosts.c_str());
    ASSERT_EQ(close(session), 0);

    ASSERT_EQ(rename(hosts.c_str(), movedHosts.c_str()), 0);
    std::string alias;
    // The alias is taken after the move because it needs an existing path. INSTALLDIR still names
    // the old place, which is what makes this a move to the lookup.
    ASSERT_TRUE(aliasFor(movedHosts + "/Orvex Draftel KX5", alias));
    ASSERT_EQ(open(&session), 0);
    ASSERT_EQ(setData(session, kPayload, 0, "KeyFolder", "[INSTALLDIR]/Orvex Draftel KX5"), 0);
    ASSERT_EQ(setData(session, kPayload, 0, "KeyFolderAlias", alias.c_str()), 0);
    ASSERT_EQ(close(session), 0);

    ASSERT_EQ(openNoCreate(&session), 0);
    // The key folder is found as "Moved Applications/Orvex Draftel KX5"; without the product's
    // name, as its template says, "Moved Applications" is left.
    EXPECT_EQ(getState(session, kPayload, &state, &folder), 0);
    EXPECT_EQ(state, 2);
    EXPECT_STREQ(folder, movedHosts.c_str());
    ASSERT_EQ(close(session), 0);
    // Must stay last: the function pointers above lead into the library and cannot be called once
    // it is unloaded.
    dlclose(library);
}

} // namespace
