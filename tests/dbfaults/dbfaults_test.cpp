// The product database (and the store under it) when something outside the library gets in
// the way: another connection holding the write lock, a file the caller may not write, a file
// that is not a database, and a process killed between a committed and an uncommitted write.
#include "CapsiDataStore.h"
#include "DbTestSandbox.h"
#include "ProductDb.h"

#include <csignal>
#include <sqlite3.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using dbtest::readFile;
using dbtest::Sandbox;
using dbtest::selectText;
using dbtest::writeFile;

namespace {

// addPayload records the payload `id` with fixed other fields.
int addPayload(CapsSession* session, const char* id) {
    return pdbAddPayload(session, id, "family", "name", "1.0", "sig", nullptr, nullptr);
}

// Pdb is a sandbox with a product database that holds the payload "KEEP".
struct Pdb : ::testing::Test {
    Sandbox box;
    std::string file = box.path("var/lib/Orvex/caps/pdb.db");

    void SetUp() override {
        CapsSession* session = nullptr;
        ASSERT_EQ(pdbOpenSession(&session), 0);
        ASSERT_EQ(addPayload(session, "KEEP"), 0);
        ASSERT_EQ(pdbCloseSession(session), 0);
        ASSERT_EQ(payloads(), "KEEP");
    }
    std::string payloads() const {
        return selectText(file, "SELECT PayloadID FROM payloads ORDER BY PayloadID");
    }
};

TEST_F(Pdb, AWriteLockHeldElsewhereGivesBusyAfterTheTimeoutAndTheWriteWorksOnceItIsGone) {
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    CapsSession* session = nullptr;
    ASSERT_EQ(pdbOpenSession(&session), 0) << "reading is not blocked by a reserved lock";
    EXPECT_EQ(addPayload(session, "BLOCKED"), 14);

    ASSERT_EQ(sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(holder);
    EXPECT_EQ(addPayload(session, "LATER"), 0);
    EXPECT_EQ(pdbCloseSession(session), 0);
    EXPECT_EQ(payloads(), "KEEP;LATER");
}

TEST_F(Pdb, AnExclusiveLockHeldElsewhereMakesReadsBusyButLeavesTheSessionUsable) {
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    // The version cannot be read, and the schema cannot be applied: the store stays open at
    // what it is, which is the database as it stands.
    CapsSession* session = nullptr;
    ASSERT_EQ(pdbOpenSession(&session), 0);
    int state = -1;
    EXPECT_EQ(pdbGetInstallState(session, "KEEP", &state), 14);

    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    EXPECT_EQ(pdbGetInstallState(session, "KEEP", &state), 0);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(addPayload(session, "AFTER"), 0);
    EXPECT_EQ(pdbCloseSession(session), 0);
    EXPECT_EQ(payloads(), "AFTER;KEEP");
}

TEST_F(Pdb, AFileTheCallerMayNotWriteGivesAccessDeniedAndStaysUnchanged) {
    std::string before = readFile(file);
    // Root writes anything, so the caller is an ordinary user; the file stays root's.
    int code = dbtest::asOrdinaryUser([] {
        CapsSession* session = nullptr;
        if (int opened = pdbOpenSession(&session); opened != 0)
            return 100 + opened;
        int added = addPayload(session, "DENIED");
        pdbCloseSession(session);
        return added;
    });
    EXPECT_EQ(code, 11);
    EXPECT_EQ(readFile(file), before);
}

TEST_F(Pdb, AReadOnlyFileGivesAccessDeniedToItsOwnerToo) {
    ASSERT_EQ(chown(file.c_str(), dbtest::kOrdinaryUid, dbtest::kOrdinaryGid), 0);
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    int code = dbtest::asOrdinaryUser([] {
        CapsSession* session = nullptr;
        if (int opened = pdbOpenSession(&session); opened != 0)
            return 100 + opened;
        int added = pdbSetPayloadData(session, "KEEP", 0, "key", "value");
        pdbCloseSession(session);
        return added;
    });
    EXPECT_EQ(code, 11);
}

// Corruptions of a product database that held one payload.
struct Damage {
    const char* what;
    void (*apply)(const std::string& file);
};

void overwrite(const std::string& file, long offset, const std::string& bytes) {
    FILE* f = std::fopen(file.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fseek(f, offset, SEEK_SET);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

const Damage kDamages[] = {
    {"text instead of a database",
     [](const std::string& file) { writeFile(file, std::string(8192, 'x')); }},
    {"a broken header", [](const std::string& file) { overwrite(file, 0, "SQLite format 9"); }},
    {"every page after the first overwritten",
     [](const std::string& file) {
         std::string bytes = readFile(file);
         overwrite(file, 4096, std::string(bytes.size() - 4096, '\xA5'));
     }},
};

class PdbDamage : public Pdb, public ::testing::WithParamInterface<Damage> {};

TEST_P(PdbDamage, ACorruptFileGivesFileError) {
    GetParam().apply(file);
    std::string damaged = readFile(file);
    CapsSession* session = nullptr;
    int opened = pdbOpenSession(&session);
    int result = opened;
    if (opened == 0) {
        // The open may not have touched the broken pages; the first full read must.
        const char** ids = nullptr;
        result = pdbGetPayloads(session, 4, &ids);
        if (result == 0)
            result = addPayload(session, "MORE");
        pdbCloseSession(session);
    } else {
        EXPECT_EQ(session, nullptr);
    }
    EXPECT_EQ(result, 4) << GetParam().what;
    EXPECT_EQ(readFile(file), damaged) << "a corrupt database was rewritten";
}

INSTANTIATE_TEST_SUITE_P(Kinds, PdbDamage, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& info) {
                             return std::string(info.index == 0   ? "NotADatabase"
                                                : info.index == 1 ? "BrokenHeader"
                                                                  : "BrokenPages");
                         });

TEST_F(Pdb, AProcessKilledBetweenWritesLosesOnlyItsUncommittedTransaction) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        CapsSession* session = nullptr;
        if (pdbOpenSession(&session) != 0 || addPayload(session, "COMMITTED") != 0 ||
            pdbSessionCommit(session) != 0 || addPayload(session, "LOST") != 0 ||
            pdbSetPayloadData(session, "KEEP", 0, "lost", "value") != 0)
            _exit(1);
        // Enough data that SQLite spills changed pages into the file itself, the journal
        // keeping the old ones.
        std::string big(100 * 1024, 'z');
        for (int i = 0; i < 40; ++i)
            if (pdbSetPayloadData(session, "KEEP", 1, std::to_string(i).c_str(), big.c_str()) != 0)
                _exit(3);
        // The second transaction is still open when the process dies.
        char byte = 'y';
        if (write(ready[1], &byte, 1) != 1)
            _exit(2);
        for (;;)
            pause();
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the child failed before its second transaction";
    close(ready[0]);
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(access((file + "-journal").c_str(), F_OK), 0) << "the kill came after the end";

    CapsSession* session = nullptr;
    ASSERT_EQ(pdbOpenSession(&session), 0);
    const char* value = nullptr;
    EXPECT_EQ(pdbGetPayloadData(session, "KEEP", 0, "lost", &value), 8);
    EXPECT_EQ(pdbGetPayloadData(session, "KEEP", 1, "0", &value), 8);
    EXPECT_EQ(pdbCloseSession(session), 0);
    EXPECT_EQ(payloads(), "COMMITTED;KEEP");
    EXPECT_EQ(selectText(file, "PRAGMA integrity_check"), "ok");
}

} // namespace
