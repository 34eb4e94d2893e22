// Removing from the local media database what the product database no longer lists.
#include "MediaDb.h"
#include "ProductDb.h"

#include <set>
#include <string>

namespace {

// listsPayload tells whether the product database has `id` as a payload.
bool listsPayload(CapsSession* products, const char* id) {
    // The call needs somewhere to put the state, but only its success counts here, whatever state
    // it reports.
    int state = 0;
    return products && pdbGetInstallState(products, id, &state) == kCapsiOK;
}

// removeUnreferencedLicences deletes EULA_Content rows that no EULA_Ref row uses; the first
// failing query ends the walk.
void removeUnreferencedLicences(CapsiDataStore& store) {
    // An empty EULA_Content also ends the function here, since queryList then gives 8.
    const char** hashes = nullptr;
    if (store.queryList(&hashes, "SELECT eula_hash FROM EULA_Content") != kCapsiOK)
        return;
    for (const char** hash = hashes; *hash; ++hash) {
        const char* count = nullptr;
        if (store.querySingle(&count,
                              "SELECT COUNT(eula_hash) FROM EULA_Ref WHERE eula_hash = '%q'",
                              *hash) != kCapsiOK)
            return;
        // The count arrives as text, so it is compared with "0".
        if (std::string(count) == "0" &&
            store.queryNR("DELETE FROM EULA_Content WHERE eula_hash = '%q'", *hash) != kCapsiOK)
            return;
    }
}

} // namespace

// Sorts the media products into listed and unlisted ones, removes payloads without a listed owner,
// then the unlisted products, and last the unused licence texts. The result is that of closing the
// media session, so a failed deletion does not show in it.
extern "C" int mdbPerformCleanup(void) {
    CapsSession* media = nullptr;
    int opened = mdbOpenSessionNoCreate(&media);
    if (opened != kCapsiOK)
        return opened;
    if (!media->store) {
        mdbCloseSession(media);
        return kCapsiBadArgument;
    }
    CapsiDataStore& store = *media->store;

    const char** products = nullptr;
    // Without any product there is nothing to compare, and the session is closed unchanged.
    if (store.queryList(&products, "SELECT DISTINCT ProductID FROM Suites") != kCapsiOK)
        return mdbCloseSession(media);

    CapsSession* productDb = nullptr;
    if (pdbOpenSessionNoCreate(&productDb) != kCapsiOK)
        productDb = nullptr;
    std::set<std::string> listed, unlisted;
    if (productDb)
        for (const char** product = products; *product; ++product)
            (listsPayload(productDb, *product) ? listed : unlisted).insert(*product);

    const char** payloads = nullptr;
    if (store.queryList(&payloads, "SELECT DISTINCT PayloadID FROM Payloads") == kCapsiOK) {
        // Files made before these triggers existed get them now; elsewhere they fail harmlessly.
        store.queryNR("CREATE TRIGGER ctd_Suites BEFORE DELETE ON Suites BEGIN DELETE FROM "
                      "SuitePayloads  WHERE ProductID = OLD.ProductID; END;");
        store.queryNR("CREATE TRIGGER ctd_Payloads BEFORE DELETE ON Payloads BEGIN DELETE FROM "
                      "DependencyData WHERE PayloadID = OLD.PayloadID; DELETE FROM PayloadData "
                      "WHERE PayloadID = OLD.PayloadID; DELETE FROM Branding WHERE ProductID = "
                      "OLD.PayloadID; DELETE FROM EULA_Files WHERE ProductID = OLD.PayloadID; "
                      "DELETE FROM EULA_Ref WHERE ProductID = OLD.PayloadID; END;");

        for (const char** payload = payloads; *payload; ++payload) {
            // A payload that the product database lists itself is kept without a look at its
            // owners.
            if (listsPayload(productDb, *payload))
                continue;
            const char** owners = nullptr;
            if (store.queryList(&owners,
                                "SELECT ProductID FROM SuitePayloads WHERE PayloadID = '%q'",
                                *payload) != kCapsiOK)
                continue; // it belongs to no product
            // One listed owner is enough: with owners A (unlisted) and B (listed), the payload
            // stays.
            bool kept = false;
            for (const char** owner = owners; *owner && !kept; ++owner)
                kept = listed.count(*owner) != 0;
            if (!kept)
                store.queryNR("DELETE FROM Payloads WHERE PayloadID = '%q'", *payload);
        }

        // Products must go after the payloads. Deleting a Suites row fires ctd_Suites, which
        // removes the SuitePayloads rows that the loop above needs to find owners; payloads would
        // then seem to have none and be skipped.
        for (const std::string& product : unlisted)
            store.queryNR("DELETE FROM Suites WHERE ProductID = '%q'", product.c_str());

        // This runs last because the deletions above can remove EULA_Ref rows and so leave more
        // texts unused.
        removeUnreferencedLicences(store);
    }

    store.commit();
    // SQLite refuses VACUUM inside a transaction, so the commit has to come first.
    store.queryNR("VACUUM");
    if (productDb)
        pdbCloseSession(productDb);
    return mdbCloseSession(media);
}
