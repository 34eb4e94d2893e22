#include "ProductDatabase.h"

#include "system/Settings.h"

#include <sqlite3.h>
#include <sys/stat.h>

// Interim reader of the product database: the installed-state lookup over the recorded
// "INSTALLDIR" only, until the database layer's own lookup is linked in.
namespace hookdb {

struct ProductSession {
    sqlite3* db = nullptr;
};

namespace {

// readValue runs a one-value query; 0 with the value, 8 without a row, 12 on errors.
int readValue(sqlite3* db, const char* sql, std::string& value) {
    sqlite3_stmt* stmt = nullptr;
    if (!sql || sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return 12;
    }
    int rc = sqlite3_step(stmt);
    int result = 8;
    if (rc == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(stmt, 0);
        value = text ? reinterpret_cast<const char*>(text) : "";
        result = 0;
    } else if (rc != SQLITE_DONE) {
        result = 12;
    }
    sqlite3_finalize(stmt);
    return result;
}

int readFormatted(sqlite3* db, std::string& value, const char* format, const char* id, int domain) {
    char* sql = sqlite3_mprintf(format, id, domain);
    int result = readValue(db, sql, value);
    sqlite3_free(sql);
    return result;
}

} // namespace

ProductSession* openProductDatabase() {
    const std::string path = orvex::sys::localAppSupportFolder() + "/Orvex/caps/pdb.db";
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return nullptr;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, 2000);
    return new ProductSession{db};
}

InstalledState installedPayloadState(ProductSession* session, const char* payloadID) {
    InstalledState answer;
    std::string value;
    char* stateQuery =
        sqlite3_mprintf("SELECT installState FROM payloads WHERE payloadID = '%q'", payloadID);
    answer.result = readValue(session->db, stateQuery, value);
    sqlite3_free(stateQuery);
    if (answer.result != 0 || value != "2")
        return answer;
    const char* dataQuery =
        "SELECT value FROM payload_data WHERE payloadID = '%q' AND domain = %d AND key = "
        "'INSTALLDIR'";
    answer.result = readFormatted(session->db, value, dataQuery, payloadID, 0);
    if (answer.result != 0)
        answer.result = readFormatted(session->db, value, dataQuery, payloadID, 5);
    if (answer.result != 0 || value.empty())
        return answer;
    answer.state = 1;
    answer.hasFolder = true;
    answer.folder = value;
    return answer;
}

void closeProductDatabase(ProductSession* session) {
    if (!session)
        return;
    sqlite3_close(session->db);
    delete session;
}

} // namespace hookdb
