// Host discovery called directly on a private copy of the product table.
#include "CapsWrapper.h"
#include "ExpectedLog.h"
#include "HookHarness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using namespace hooktest;

namespace {

// Calls populateInstallDirs directly on a private table and checks both the folders it fills in
// and the lines it logs. The session takes a plain function for its log, so recordLine gathers the
// lines in this shared list. A test that logs must clear it before building its session, or lines
// of an earlier run would be compared too.
Lines gLogged;

void recordLine(const char* line) {
    gLogged.push_back(line);
}

// Table is a copy of the product table whose found folders are freed at the end.
struct Table {
    ProductInfo rows[kProductCount];
    Table() {
        for (int i = 0; i < kProductCount; ++i) {
            rows[i] = productList[i];
            // The row copy also takes over the installDir pointer. Without this reset the
            // destructor would free a folder that still belongs to productList.
            rows[i].installDir = nullptr;
        }
    }
    ~Table() {
        for (ProductInfo& row : rows)
            std::free(row.installDir);
    }
};

} // namespace

TEST(HookDiscovery, TheTableHoldsTheFiveHostsInOrder) {
    for (int i = 0; i < kProductCount; ++i) {
        EXPECT_STREQ(kProductNames[i], productList[i].productName);
        EXPECT_STREQ(kPayloadIDs[i], productList[i].payloadID);
        EXPECT_STREQ(kFolderNames[i], productList[i].folderName);
    }
}

TEST(HookDiscovery, NoProductDatabaseTouchesNoRow) {
    Sandbox sandbox;
    Table table;
    gLogged.clear();
    const CCustomHookSession session(nullptr, 2, 0, 0, recordLine);
    EXPECT_FALSE(populateInstallDirs(session, table.rows, kProductCount));
    EXPECT_EQ(Lines{"CAPS: Error creating PDB session, No action taken"}, gLogged);
    for (const ProductInfo& row : table.rows)
        EXPECT_EQ(nullptr, row.installDir);
}

TEST(HookDiscovery, OnlyTheInstalledRowGetsItsFolderWithOrWithoutALog) {
    SKIP_UNLESS_SUPER_USER();
    Sandbox sandbox;
    recordProduct(sandbox, kPayloadIDs[3], "/Applications");
    // Row 0 is recorded with a folder but as not installed, so its installDir must stay null.
    recordProduct(sandbox, kPayloadIDs[0], "/Elsewhere", false);
    for (bool withLog : {true, false}) {
        SCOPED_TRACE(withLog ? "with a log" : "without a log");
        // A new table for each pass, so a folder found with the log cannot satisfy the check
        // without it.
        Table table;
        gLogged.clear();
        const CCustomHookSession session(nullptr, 2, 0, 0, withLog ? recordLine : nullptr);
        EXPECT_TRUE(populateInstallDirs(session, table.rows, kProductCount));
        EXPECT_EQ(withLog ? discoveryLines({{3, "/Applications"}}, {0}) : Lines(), gLogged);
        for (int i = 0; i < kProductCount; ++i) {
            if (i == 3)
                EXPECT_STREQ("/Applications", table.rows[i].installDir);
            else
                EXPECT_EQ(nullptr, table.rows[i].installDir);
        }
    }
}
