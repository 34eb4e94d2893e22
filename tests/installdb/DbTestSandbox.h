// DbTestSandbox.h: a private ORVEX_ROOT folder per test, and running code as an ordinary user.
#pragma once

#include <cstdlib>
#include <fcntl.h>
#include <ftw.h>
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

// Sandbox makes a fresh folder, points ORVEX_ROOT at it, creates "var/lib" (the local
// application-support folder) unless told not to, and removes everything at the end.
class Sandbox {
public:
    explicit Sandbox(bool withAppSupport = true) {
        char name[] = "/tmp/orvex-dbtest.XXXXXX";
        if (!mkdtemp(name))
            ADD_FAILURE() << "mkdtemp failed";
        root = name;
        chmod(root.c_str(), 0755); // ordinary-user cases must be able to walk in
        setenv("ORVEX_ROOT", root.c_str(), 1);
        if (withAppSupport) {
            mkdir((root + "/var").c_str(), 0755);
            mkdir((root + "/var/lib").c_str(), 0755);
        }
    }
    ~Sandbox() {
        unsetenv("ORVEX_ROOT");
        nftw(
            root.c_str(),
            [](const char* path, const struct stat*, int, struct FTW*) { return remove(path); }, 16,
            FTW_DEPTH | FTW_PHYS);
    }
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    // path returns `relative` inside the sandbox.
    std::string path(const std::string& relative) const { return root + "/" + relative; }

    std::string root;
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

// writeFile creates `path` with `contents`.
inline void writeFile(const std::string& path, const std::string& contents) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    std::fwrite(contents.data(), 1, contents.size(), file);
    std::fclose(file);
}

// readFile returns the contents of `path` ("" when missing).
inline std::string readFile(const std::string& path) {
    std::string contents;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return contents;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        contents.append(buffer, got);
    std::fclose(file);
    return contents;
}

// modeOf returns the permission bits of `path` (with the sticky bit), or -1.
inline int modeOf(const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0 ? static_cast<int>(status.st_mode & 07777) : -1;
}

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
