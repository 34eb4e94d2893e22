/*
 * Wraps a product database session in an opaque handle: open it, look up payloads, then close it,
 * which also frees the handle.
 */
#include "ProductDatabase.h"

#include "ProductDb.h"

namespace hookdb {

struct ProductSession {
    CapsSession* session;
};

ProductSession* openProductDatabase() {
    CapsSession* session = nullptr;
    if (pdbOpenSessionNoCreate(&session) != 0 || !session)
        return nullptr;
    return new ProductSession{session};
}

InstalledState installedPayloadState(ProductSession* session, const char* payloadID) {
    InstalledState answer;
    const char* folder = nullptr;
    answer.result =
        pdbGetInstalledPayloadState(session->session, payloadID, &answer.state, &folder);
    // The folder is copied into the answer, so callers need not keep the database's pointer; null
    // leaves hasFolder false.
    if (folder) {
        answer.hasFolder = true;
        answer.folder = folder;
    }
    return answer;
}

void closeProductDatabase(ProductSession* session) {
    if (!session)
        return;
    pdbCloseSession(session->session);
    delete session;
}

} // namespace hookdb
