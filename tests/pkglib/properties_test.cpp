// Tests of the property store's zip properties.
#include "PkgPropertyMgr.h"

#include <pkglib/PackageException.h>

#include <gtest/gtest.h>

namespace {

using pkg::PkgString;
typedef pkg::PkgPropertyMgr<pkg::PkgAppContext> PropertyMgr;
typedef pkg::PackageException<PkgString> PkgError;

// accepted picks the branch of the test: a true row must store a value and read it back, a false
// row must make both calls throw.
struct NameCase {
    const char* path;
    pkg::PkgPropertyName name;
    bool accepted;
};

// The path "/" takes the comment but none of the other names tried with it, while "dir/" is
// treated like a file path. The casts pass the raw numbers 5 and -1, which have to be refused just
// as kPropDateTime is.
const NameCase kNames[] = {
    {"a.txt", pkg::kPropDOSDate, true},
    {"a.txt", pkg::kPropDOSTime, true},
    {"dir/", pkg::kPropMacTypeCreator, true},
    {"a.txt", pkg::kPropComment, true},
    {"/", pkg::kPropComment, true},
    {"/", pkg::kPropDOSDate, false},
    {"/", pkg::kPropDOSTime, false},
    {"/", pkg::kPropMacTypeCreator, false},
    {"a.txt", pkg::kPropUnixMode, true},
    {"dir/", pkg::kPropUnixTime, true},
    {"/", pkg::kPropUnixMode, false},
    {"/", pkg::kPropUnixTime, false},
    {"a.txt", pkg::kPropDateTime, false},
    {"a.txt", pkg::kPropMacCreator, false},
    {"a.txt", static_cast<pkg::PkgPropertyName>(5), false},
    {"a.txt", static_cast<pkg::PkgPropertyName>(-1), false},
};

TEST(PkgPropertyMgr, ZipPropertyNamesAreCheckedPerPath) {
    // One manager serves all rows, so earlier values stay in it. No accepted path and name pair
    // occurs twice, so a row cannot pass on a value left by another.
    PropertyMgr mgr(nullptr);
    for (const NameCase& c : kNames) {
        SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.name));
        if (c.accepted) {
            mgr.setZipProperty(c.path, c.name, "v", true);
            EXPECT_EQ("v", mgr.getZipProperty(c.path, c.name));
            continue;
        }
        // Each call gets its own try block, because a throw from the setter would otherwise skip
        // the getter. A refused name must throw when read too, not come back as an empty value.
        for (int op = 0; op < 2; ++op) {
            try {
                if (op == 0)
                    mgr.setZipProperty(c.path, c.name, "v", false);
                else
                    mgr.getZipProperty(c.path, c.name);
                ADD_FAILURE() << "name accepted";
            } catch (const PkgError& e) {
                // An exception of another type is not caught here and fails the whole test.
                EXPECT_EQ(pkg::PkgErr_BadArgument, e.getErrorCode());
            }
        }
    }
}

TEST(PkgPropertyMgr, ValuesRememberWhetherTheyCameFromTheArchive) {
    PropertyMgr mgr(nullptr);
    // Starts as true so that a lookup that finds nothing and still writes false would show.
    bool modified = true;
    EXPECT_EQ("", mgr.getZipProperty("a.txt", pkg::kPropDOSDate, &modified));
    EXPECT_TRUE(modified) << "left alone when nothing is stored";

    // The last argument is the opposite of what the getter reports: true here, for a value from
    // the archive, comes back as modified == false.
    mgr.setZipProperty("a.txt", pkg::kPropDOSDate, "2140", true);
    EXPECT_EQ("2140", mgr.getZipProperty("a.txt", pkg::kPropDOSDate, &modified));
    EXPECT_FALSE(modified);

    // Same path and name as before, so the new value and its flag must both replace the old ones.
    mgr.setZipProperty("a.txt", pkg::kPropDOSDate, "2240", false);
    EXPECT_EQ("2240", mgr.getZipProperty("a.txt", pkg::kPropDOSDate, &modified));
    EXPECT_TRUE(modified);

    // Paths and names are kept apart, and compared byte for byte.
    EXPECT_EQ("", mgr.getZipProperty("A.txt", pkg::kPropDOSDate));
    EXPECT_EQ("", mgr.getZipProperty("a.txt", pkg::kPropDOSTime));
    mgr.setZipProperty("/", pkg::kPropComment, "archive comment", false);
    EXPECT_EQ("archive comment", mgr.getZipProperty("/", pkg::kPropComment));
    // The paths "a.txt" and "/". Looking up "A.txt" above must not have added an entry.
    EXPECT_EQ(2u, mgr.properties().size());
    // The slash sorts before the letter "a", so this path comes first although it was stored last.
    EXPECT_EQ("/", mgr.properties().begin()->first);
}

} // namespace
