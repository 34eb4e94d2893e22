#include "CapsDb.h"

#include "CapsSchemas.h"
#include "CapsiResult.h"
#include "DbFileLink.h"
#include "plat_utils.h"

namespace installdb {

const DbFileSpec gCapsDbFile = {"caps", "caps.db",           gCapsSchemas, false,
                                false,  kSchemaTypeStandard, true};

namespace {

const char kBackupFolder[] = "backup";

} // namespace

int backupDbFile(const char* fileName) {
    std::string capsFolder, dbFile;
    if (!dbFolderPath(gCapsDbFile.folder, capsFolder) ||
        !capsiPathAppend(capsFolder, fileName, dbFile) ||
        !lookAtDbFile(capsFolder, fileName).regularFile)
        return kCapsiNotFound;
    std::string backupFolder, backupFile;
    if (!dbFolderPath(kBackupFolder, backupFolder) ||
        !capsiPathAppend(backupFolder, fileName, backupFile))
        return kCapsiNotFound;
    int result = kCapsiOK;
    if (!capsiPathExists(backupFolder))
        result = capsiCreateDirectory(backupFolder);
    if (!capsiCopyDatabaseFile(dbFile, backupFile))
        result = kCapsiFileError;
    return result;
}

int dbFileModTime(const DbFileSpec& spec, time_t* time) {
    if (!time)
        return kCapsiBadArgument;
    std::string file;
    if (!dbFilePath(spec, file) || !capsiPathExists(file))
        return kCapsiNotFound;
    *time = capsiGetFileModTime(file);
    return kCapsiOK;
}

} // namespace installdb

using namespace installdb;

extern "C" {

int capsOpenSession(CapsSession** session) {
    return openDbSession(session, gCapsDbFile, false);
}

int capsOpenSessionNoCreate(CapsSession** session) {
    return openDbSession(session, gCapsDbFile, true);
}

int capsCloseSession(CapsSession* session) {
    return closeDbSession(session);
}

int capsSessionCommit(CapsSession* session) {
    return commitDbSession(session);
}

int capsSessionRollback(CapsSession* session) {
    return rollbackDbSession(session);
}

int capsBackup(void) {
    return backupDbFile(gCapsDbFile.fileName);
}

int capsVerifyIntegrity(void) {
    std::string capsFolder, dbFile;
    if (!dbFolderPath(gCapsDbFile.folder, capsFolder) || !dbFilePath(gCapsDbFile, dbFile) ||
        lookAtDbFile(capsFolder, gCapsDbFile.fileName).regularFile)
        return kCapsiOK;
    std::string backupFolder, backupFile;
    if (dbFolderPath(kBackupFolder, backupFolder) &&
        capsiPathAppend(backupFolder, gCapsDbFile.fileName, backupFile) &&
        capsiFileExists(backupFile))
        return kCapsiSchemaMissing;
    return kCapsiOK;
}

int capsGetLastModTime(time_t* time) {
    return dbFileModTime(gCapsDbFile, time);
}

} // extern "C"
