// Bringing a medium's media database into the local one: a copy when there is none yet, else a
// merge of every table in one transaction that a cancelled progress function discards. A merge
// that fails keeps the rows merged before the failure.
#include "MediaDb.h"

#include "DbFileLink.h"
#include "plat_utils.h"

#include <cstdlib>
#include <sqlite3.h>
#include <vector>

namespace {

constexpr char kMediaDbFile[] = "Media_db.db";

// valueList returns the row's values as SQL text literals joined by ", ", each quoted with
// SQLite's formatter so that no value can end its literal; SQL NULL becomes ''. Empty when
// memory ran out.
std::string valueList(const char* const* row, int columns, bool& ok) {
    std::string list;
    ok = true;
    for (int column = 0; column < columns && ok; ++column) {
        char* literal = sqlite3_mprintf("'%q'", row[column] ? row[column] : "");
        if (!literal) {
            ok = false;
            break;
        }
        if (column)
            list += ", ";
        list += literal;
        sqlite3_free(literal);
    }
    return list;
}

// Merge copies every table of `medium` into `local`, reporting progress.
class Merge {
public:
    Merge(CapsiDataStore& local, CapsiDataStore& medium, CapsiProgressFunction progress)
        : fLocal(local), fMedium(medium), fProgress(progress) {}

    int run() {
        const char** tables = nullptr;
        int listed =
            fMedium.queryList(&tables, "SELECT tbl_name FROM sqlite_master WHERE type = 'table'");
        if (listed == kCapsiNotFound)
            return kCapsiOK; // a medium without tables has nothing to merge
        if (listed != kCapsiOK)
            return listed;

        // The medium's version rows describe the medium's file, not ours, and SQLite's own
        // tables are SQLite's: neither is ever merged.
        std::vector<const char*> merged;
        for (const char** table = tables; *table; ++table) {
            if (sqlite3_stricmp(*table, "pcd_meta") != 0 &&
                sqlite3_strnicmp(*table, "sqlite_", 7) != 0)
                merged.push_back(*table);
        }

        double total = 0;
        for (const char* table : merged) {
            const char* count = nullptr;
            int counted = fMedium.querySingle(&count, "SELECT COUNT(*) FROM \"%w\"", table);
            if (counted != kCapsiOK)
                return counted;
            total += std::atof(count);
            if (fProgress(0.0) != 0)
                return kCapsiCancelled;
        }

        double done = 0, percent = 0;
        for (const char* table : merged) {
            if (fLocal.status != kCapsiOK || fMedium.status != kCapsiOK)
                return kCapsiNotFound;
            const char** cells = nullptr;
            int rows = 0, columns = 0;
            int read = fMedium.queryTable(&cells, &rows, &columns, "SELECT * FROM \"%w\"", table);
            if (read != kCapsiOK)
                return read;
            for (int row = 0; row < rows; ++row) {
                bool ok = false;
                std::string values = valueList(cells + row * columns, columns, ok);
                if (!ok)
                    return kCapsiNoMemory;
                // The value list holds only literals made by valueList above.
                int inserted = fLocal.queryNR("INSERT OR REPLACE INTO \"%w\" VALUES (%s)", table,
                                              values.c_str());
                if (inserted != kCapsiOK)
                    return inserted;
                ++done;
                percent = 100.0 * done / total;
                if (fProgress(percent) != 0)
                    return kCapsiCancelled;
            }
            if (fProgress(percent) != 0)
                return kCapsiCancelled;
        }
        return kCapsiOK;
    }

private:
    CapsiDataStore& fLocal;
    CapsiDataStore& fMedium;
    CapsiProgressFunction fProgress;
};

int mergeMedium(const char* mediaFolder, CapsiProgressFunction progress) {
    CapsSession* local = nullptr;
    int result = mdbOpenSession(&local);
    if (result != kCapsiOK)
        return result;
    CapsSession* medium = nullptr;
    result = mdbOpenSessionWithPath(&medium, mediaFolder, false);
    if (result != kCapsiOK) {
        mdbCloseSession(local);
        return result;
    }
    if (!local->store || !medium->store)
        result = kCapsiBadArgument;
    else
        result = Merge(*local->store, *medium->store, progress).run();

    // Cancelling leaves the local database as it was. A merge that fails on its way keeps what
    // went in: each row is a whole row of the medium, written as a successful merge would write
    // it, and the tables merged before a table this library does not know (a medium of a newer
    // installer lists its new tables last) are what later removals and repairs look products up
    // in. A commit that fails must not be reported as a merge that succeeded.
    if (result == kCapsiCancelled)
        mdbSessionRollback(local);
    int committed = mdbSessionCommit(local);
    if (result == kCapsiOK)
        result = committed;
    mdbCloseSession(local);
    mdbCloseSession(medium);
    return result;
}

int updateLocal(const char* mediaFolder, CapsiProgressFunction progress) {
    std::string mediumFile;
    if (!mediaFolder || !capsiPathExists(mediaFolder) ||
        !capsiPathAppend(mediaFolder, kMediaDbFile, mediumFile) || !capsiFileExists(mediumFile))
        return kCapsiNotFound;

    std::string base, caps, localFile;
    if (!capsiDbPath(base) || !capsiPathAppend(base, "caps", caps) ||
        !capsiPathAppend(caps, kMediaDbFile, localFile))
        return kCapsiError;
    for (const std::string* folder : {&base, &caps}) {
        if (capsiDirectoryExists(*folder))
            continue;
        int made = capsiCreateDirectory(*folder);
        if (made != kCapsiOK)
            return made;
    }

    if (!installdb::lookAtDbFile(caps, kMediaDbFile).regularFile) {
        switch (capsiCopyFileWithProgress(mediumFile, localFile, progress)) {
        case 0:
            return kCapsiOK;
        case 2:
            return kCapsiCancelled;
        default:
            return kCapsiCopyFailed;
        }
    }
    return mergeMedium(mediaFolder, progress);
}

} // namespace

extern "C" int UpdateLocalMediaDB(const char* mediaFolder, CapsiProgressFunction progress) {
    if (!progress)
        progress = DefaultMediaDBProgressHandler;
    if (progress(0.0) != 0)
        return kCapsiCancelled;
    int result = updateLocal(mediaFolder, progress);
    std::string localFile;
    if (installdb::dbFilePath(installdb::mediaDbSpec(true), localFile))
        capsiFlushFileBuffers(localFile);
    progress(100.0);
    return result;
}
