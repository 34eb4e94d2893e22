// CapsWrapper: the supported host products and host discovery, which asks the installer's
// product database which of them are installed and where.
#pragma once

#include "CustomHookSession.h"

// ProductInfo is one supported host product. `installDir` is the folder that holds the
// product's own folder `folderName` (so the product lives at installDir + folderName); it is
// null until discovery finds the product, and a private copy once set.
struct ProductInfo {
    const char* family;      // host family; descriptive only
    const char* productName; // used in the log
    const char* payloadID;   // the product's payload identifier in the product database
    const char* folderName;  // the product's own folder, with a leading "/"
    char* installDir;        // found by discovery, else null
};

// kProductCount is the number of rows of productList.
const int kProductCount = 5;

// productList holds the supported host products in a fixed order that the installation and
// removal tasks rely on: rows 1 and 2 (indexes 0 and 1) are the vector host Draftel, rows 3 to 5
// (indexes 2 to 4) the raster host Rastelle. Discovery writes `installDir`; rows keep what an
// earlier run in the same loaded library set.
extern ProductInfo productList[kProductCount];

// kFirstDraftelRow and kFirstRastelleRow are the indexes at which each host family starts.
const int kFirstDraftelRow = 0;
const int kFirstRastelleRow = 2;

// populateInstallDirs fills in `installDir` of every one of the `count` rows at `products`
// whose product the product database reports as installed with a non-empty folder, logging each
// check ("CAPS: " lines). Returns true when at least one row received a folder; false, with one
// log line and no row touched, when the product database cannot be opened.
bool populateInstallDirs(const CCustomHookSession& session, ProductInfo* products, int count);
