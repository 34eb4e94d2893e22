/*
 * Holds the table of supported host products and records where each one is installed.
 * populateInstallDirs opens the product database, looks up each row by its payload identifier and
 * stores a heap copy of the folder in the row, which a static object frees at unload. A failed
 * lookup is logged and skips only its own row, so the remaining rows are still checked.
 */
#include "CapsWrapper.h"

#include "ProductDatabase.h"

#include <cstdlib>
#include <cstring>

ProductInfo productList[kProductCount] = {
    {"Draftel", "Orvex Draftel KX5", "{C8F3A064-5D29-4E1B-8C47-3A9B6E2D1C43}", "/Orvex Draftel KX5",
     nullptr},
    {"Draftel", "Orvex Draftel KX5.1", "{E05B2F76-1C4A-4D92-A3E8-7B6C5D4E3F54}",
     "/Orvex Draftel KX5.1", nullptr},
    {"Rastelle", "Orvex Rastelle KX5 Core", "{3C0A5E11-2B7D-4F60-9A21-5D8E0B4C7F10}",
     "/Orvex Rastelle KX5", nullptr},
    {"Rastelle", "Orvex Rastelle KX5.1 Core", "{6E2B9D40-7A15-4C83-8F5E-1B0C2D3E4F21}",
     "/Orvex Rastelle KX5.1", nullptr},
    {"Rastelle", "Orvex Rastelle KX6 Core", "{A4D17C52-9E08-4B3A-B6C9-2F7E1D0A8B32}",
     "/Orvex Rastelle KX6", nullptr},
};

namespace {

// The found folders live as long as the library; they are given back when it is unloaded.
struct InstallDirsRelease {
    ~InstallDirsRelease() {
        for (ProductInfo& product : productList) {
            // free pairs with the strdup in populateInstallDirs; rows that were never found hold
            // null, which free accepts.
            std::free(product.installDir);
            product.installDir = nullptr;
        }
    }
} gInstallDirsRelease;

} // namespace

bool populateInstallDirs(const CCustomHookSession& session, ProductInfo* products, int count) {
    hookdb::ProductSession* db = hookdb::openProductDatabase();
    if (!db) {
        session.log("CAPS: Error creating PDB session, No action taken");
        return false;
    }
    // Reflects this run only: a skipped row keeps the folder an earlier run stored, so a false
    // result does not mean every installDir is null.
    bool found = false;
    for (int i = 0; i < count; ++i) {
        ProductInfo& product = products[i];
        session.log("CAPS: Checking...");
        session.log(product.productName);
        const hookdb::InstalledState lookup = hookdb::installedPayloadState(db, product.payloadID);
        if (lookup.result != 0) {
            session.log("CAPS: Error getting installed state. Treating as not installed");
            continue;
        }
        if (lookup.state == 0) {
            session.log("CAPS: Product not installed state");
            continue;
        }
        if (!lookup.hasFolder || lookup.folder.empty()) {
            session.log("CAPS: Error extracting Installdir. Treating as not installed");
            continue;
        }
        // The copy is made before the old folder is released, so when strdup fails the row still
        // holds its earlier value.
        char* copy = strdup(lookup.folder.c_str());
        if (!copy) {
            session.log("CAPS: Error extracting Installdir. Treating as not installed");
            continue;
        }
        // A later run in the same loaded library replaces the folder an earlier run found.
        std::free(product.installDir);
        product.installDir = copy;
        session.log("CAPS: Installed at...");
        session.log(product.installDir);
        found = true;
    }
    session.log("CAPS: Closing PDB Session");
    hookdb::closeProductDatabase(db);
    return found;
}
