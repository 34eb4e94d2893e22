#include "CapsSession.h"

#include "CapsiDataStore.h"
#include "CapsiResult.h"
#include "DbFileLink.h"
#include "plat_utils.h"

#include <new>

namespace installdb {

bool dbFolderPath(const char* folder, std::string& out) {
    std::string base;
    if (!capsiDbPath(base))
        return false;
    return capsiPathAppend(base, folder, out);
}

bool dbFilePath(const DbFileSpec& spec, std::string& out) {
    std::string folder;
    return dbFolderPath(spec.folder, folder) && capsiPathAppend(folder, spec.fileName, out);
}

int openDbSessionInFolder(CapsSession** out, const std::string& dirPath, const DbFileSpec& spec,
                          bool noCreate) {
    if (!out)
        return kCapsiBadArgument;
    *out = nullptr;
    if (noCreate) {
        std::string file;
        if (!capsiPathAppend(dirPath, spec.fileName, file) ||
            !lookAtDbFile(dirPath, spec.fileName).regularFile)
            return kCapsiNotFound;
    }
    CapsSession* session = new (std::nothrow) CapsSession{nullptr};
    if (!session)
        return kCapsiError;
    session->store =
        new (std::nothrow) CapsiDataStore(dirPath, spec.fileName, spec.schemas, spec.sharedAccess,
                                          spec.skipAccess, spec.schemaType, spec.upgradeOnOpen);
    if (!session->store) {
        delete session;
        return kCapsiNoMemory;
    }
    if (int status = session->store->status; status != 0) {
        freeDbSession(session);
        return status;
    }
    *out = session;
    return kCapsiOK;
}

int openDbSession(CapsSession** out, const DbFileSpec& spec, bool noCreate) {
    if (!out)
        return kCapsiBadArgument;
    *out = nullptr;
    std::string folder;
    if (!dbFolderPath(spec.folder, folder))
        return kCapsiError;
    return openDbSessionInFolder(out, folder, spec, noCreate);
}

int closeDbSession(CapsSession* session) {
    if (!session)
        return kCapsiBadArgument;
    int result = kCapsiOK;
    if (session->store) {
        session->store->commit();
        result = session->store->dbClose();
    }
    freeDbSession(session);
    return result;
}

int commitDbSession(CapsSession* session) {
    if (!session)
        return kCapsiBadArgument;
    return session->store ? session->store->commit() : kCapsiOK;
}

int rollbackDbSession(CapsSession* session) {
    if (!session)
        return kCapsiBadArgument;
    return session->store ? session->store->rollback() : kCapsiOK;
}

int sessionStore(CapsSession* session, CapsiDataStore*& store) {
    store = session ? session->store : nullptr;
    if (!session)
        return kCapsiBadArgument;
    return store ? kCapsiOK : kCapsiNoStore;
}

void freeDbSession(CapsSession* session) {
    if (!session)
        return;
    delete session->store;
    delete session;
}

} // namespace installdb
