// MediaDbFixture.h: media databases for tests: a medium folder with a full-schema
// "Media_db.db", the local media database, and reading them back.
#pragma once

#include "DbTestSandbox.h"
#include "MediaDb.h"
#include "plat_utils.h"

namespace dbtest {

// makeMediaDb creates "Media_db.db" with both schema versions in `folder` and runs `sql` on it.
inline void makeMediaDb(const std::string& folder, const std::string& sql) {
    ASSERT_EQ(capsiCreatePath(folder), 0) << folder;
    {
        // Applying from version 0 gives the tables of version 1 and the additions of version 2.
        CapsiDataStore store(folder, "Media_db.db", gMdbSchemas, false, true, kSchemaTypeStandard,
                             true);
        ASSERT_EQ(store.status, 0);
        ASSERT_EQ(store.queryNR("VACUUM"), 0);
    }
    ASSERT_EQ(execSql(folder + "/Media_db.db", sql), SQLITE_OK) << sql;
}

// A small medium: two products, three payloads, data, dependencies and licence texts.
inline const char* sampleMediumSql() {
    return "INSERT INTO Suites VALUES ('PROD-A', 'Group A', 'Family A', 'Product A');"
           "INSERT INTO Suites VALUES ('PROD-B', 'Group B', 'Family B', 'Product B');"
           "INSERT INTO Payloads VALUES ('PAY-1', 'fam1', 'Payload One', '1.0', 'core');"
           "INSERT INTO Payloads VALUES ('PAY-2', 'fam2', 'Payload Two', '2.0', 'patch');"
           "INSERT INTO Payloads VALUES ('PAY-3', 'fam3', 'Payload Three', '3.0', 'core');"
           "INSERT INTO SuitePayloads VALUES ('PROD-A', 'PAY-1');"
           "INSERT INTO SuitePayloads VALUES ('PROD-A', 'PAY-2');"
           "INSERT INTO SuitePayloads VALUES ('PROD-B', 'PAY-3');"
           "INSERT INTO PayloadData VALUES ('PAY-1', '0', 'ChannelID', 'chan');"
           "INSERT INTO PayloadData VALUES ('PAY-2', '0', 'ChannelID', 'chan');"
           "INSERT INTO PayloadData VALUES ('PAY-3', '1', 'it''s', 'O''Neil');"
           "INSERT INTO DependencyData VALUES ('PAY-1', 'PAY-3', 'requires', 'f', NULL, '9.1');"
           "INSERT INTO DependencyData VALUES ('PAY-1', NULL, 'conflicts', 'cf', 'cn', NULL);"
           "INSERT INTO Branding VALUES ('PROD-A', 'logo', 'logo-data');"
           "INSERT INTO EULA_Ref VALUES ('PROD-A', 'en_US', 'h1');"
           "INSERT INTO EULA_Ref VALUES ('PROD-A', 'fr_FR', 'h1');"
           "INSERT INTO EULA_Content VALUES ('h1', 'Licence text');"
           "INSERT INTO EULA_Files VALUES ('PROD-B', 'de_DE', 'TGl6ZW56');";
}

// localMediaFolder returns the folder of the local media database inside `box`.
inline std::string localMediaFolder(const Sandbox& box) {
    return box.path("var/lib/Orvex/caps");
}

} // namespace dbtest
