// DbTestSandbox.h: a private ORVEX_ROOT folder per test, and running code as an ordinary user.
#pragma once

#include "../common/TestFiles.h"

#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace dbtest {

// kOrdinaryUid/kOrdinaryGid: the "nobody" account that ordinary-user cases switch to.
constexpr uid_t kOrdinaryUid = 65534;
constexpr gid_t kOrdinaryGid = 65534;

// Sandbox is the shared sandbox (a fresh folder in /tmp, which ordinary-user cases can walk
// into) with ORVEX_ROOT pointed at it and "var/lib" (the local application-support folder)
// made in it unless told not to.
class Sandbox : public testfiles::Sandbox {
public:
    explicit Sandbox(bool withAppSupport = true)
        : testfiles::Sandbox("orvex-dbtest", "/tmp"), root(dir().string()) {
        chmod(root.c_str(), 0755); // ordinary-user cases must be able to walk in
        setenv("ORVEX_ROOT", root.c_str(), 1);
        if (withAppSupport) {
            mkdir((root + "/var").c_str(), 0755);
            mkdir((root + "/var/lib").c_str(), 0755);
        }
    }
    ~Sandbox() override { unsetenv("ORVEX_ROOT"); }

    // root is the sandbox folder, ORVEX_ROOT while the sandbox lives.
    const std::string root;
};

// asOrdinaryUser runs `body` in a forked child whose effective user and group are "nobody"
// and returns what it returned (0..255), or -1 when the child did not exit normally.
inline int asOrdinaryUser(const std::function<int()>& body) {
    pid_t child = fork();
    if (child == 0) {
        if (setegid(kOrdinaryGid) != 0 || seteuid(kOrdinaryUid) != 0)
            _exit(250);
        _exit(body() & 0xff);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

using testfiles::modeOf;
using testfiles::readFile;
using testfiles::writeFile;

// listOf joins a null-terminated list with "," ("" for a null or empty list).
inline std::string listOf(const char** list) {
    std::string text;
    for (; list && *list; ++list)
        text += (text.empty() ? "" : ",") + std::string(*list);
    return text;
}

// execSql runs `sql` on the database file `path` directly through SQLite, bypassing the
// library, to build fixtures and to look at results; returns the SQLite code.
inline int execSql(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open(path.c_str(), &db);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return rc;
}

// selectText returns the rows of `sql` on the file `path`, columns joined by "|" and rows
// by ";" ("NULL" for SQL NULL), or "ERROR".
inline std::string selectText(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    std::string out;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return "ERROR";
    }
    auto collect = [](void* context, int columns, char** values, char**) {
        std::string& text = *static_cast<std::string*>(context);
        if (!text.empty())
            text += ";";
        for (int i = 0; i < columns; ++i)
            text += (i ? "|" : "") + std::string(values[i] ? values[i] : "NULL");
        return 0;
    };
    if (sqlite3_exec(db, sql.c_str(), collect, &out, nullptr) != SQLITE_OK)
        out = "ERROR";
    sqlite3_close(db);
    return out;
}

} // namespace dbtest
