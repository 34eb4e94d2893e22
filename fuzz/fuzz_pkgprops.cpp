// fuzz_pkgprops: an arbitrary package-properties document ("META-INF/pkgproperties.xml") in
// an otherwise valid package, read through a client's XML parser (TinyXML, as pkgtool uses,
// then expat, which hands text over in pieces) by asking every entry for its generic
// properties, then written back by a save that changes one property; the saved package must
// open again and hold that property. Every value read must be UTF-8. Failures must be package
// exceptions.
#include "../tools/pkgtool/ExpatXMLParser.h"
#include "../tools/pkgtool/TinyXMLParser.h"
#include "ZipBuilder.h"
#include "support/WellFormedUtf8.h"

#include <pkglib/Package.h>

#include "FuzzScratch.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

char sFolder[512];
char sPackage[600];
char sSaved[600];

void setUp() {
    if (sPackage[0])
        return;
    makeFuzzScratch(sFolder, sizeof sFolder, "pkgprops");
    setenv("XDG_CACHE_HOME", sFolder, 1);
    std::snprintf(sPackage, sizeof sPackage, "%s/props.zip", sFolder);
    std::snprintf(sSaved, sizeof sSaved, "%s/saved.zip", sFolder);
    std::atexit([] {
        std::string command = std::string("rm -rf '") + sFolder + "'";
        if (std::system(command.c_str()) != 0)
            std::fputs("fuzz_pkgprops: could not remove the scratch folder\n", stderr);
    });
}

const char* const kEntries[] = {"a.txt", "dir/b & c.txt", "mimetype"};
const pkg::PkgPropertyName kGeneric[] = {pkg::kPropDateTime, pkg::kPropMacType,
                                         pkg::kPropMacCreator};

// readAll asks every entry for its generic properties, which must be UTF-8 as every string of
// the library is, whatever the document held.
void readAll(const pkg::PkgPackagePtr& package) {
    for (const char* name : kEntries) {
        pkg::SPRefType<pkg::PkgFile> file = package->getFile(name, true);
        for (pkg::PkgPropertyName property : kGeneric)
            if (!orvex::sys::isWellFormedUtf8(file->getProperty(property)))
                std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    setUp();
    ziptest::ZipBuilder zip;
    zip.add(ziptest::stored("mimetype", "application/x-test"));
    zip.add(ziptest::deflated("a.txt", "aaa"));
    zip.add(ziptest::stored("dir/b & c.txt", "bbb"));
    zip.add(ziptest::deflated("META-INF/pkgproperties.xml",
                              std::string(reinterpret_cast<const char*>(data), size)));
    std::string bytes = zip.finish();
    FILE* out = std::fopen(sPackage, "wb");
    if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size())
        std::abort();
    std::fclose(out);

    pkgtool::TinyXMLParser tinyXML;
    pkgtool::ExpatXMLParser expat;
    for (pkg::IXMLParser* parser :
         {static_cast<pkg::IXMLParser*>(&tinyXML), static_cast<pkg::IXMLParser*>(&expat)}) {
        bool saved = false;
        try {
            pkg::PkgPackagePtr package = pkg::PkgFactory::getInstance()->openPackage(
                pkg::PkgString(sPackage), std::ios_base::in | std::ios_base::binary, nullptr,
                nullptr, parser);
            try {
                readAll(package);
                package->beginUpdate(pkg::PkgString(sSaved), std::ios_base::out |
                                                                 std::ios_base::trunc |
                                                                 std::ios_base::binary);
                package->getFile("a.txt", true)->setProperty(pkg::kPropMacType, "TEXT");
                package->endUpdate();
                saved = true;
            } catch (const pkg::PkgException&) {
            }
            package->close();
        } catch (const pkg::PkgException&) {
        }
        if (saved) {
            // What the library wrote (or kept) must read back, with the property this update
            // set.
            pkg::PkgPackagePtr copy = pkg::PkgFactory::getInstance()->openPackage(
                pkg::PkgString(sSaved), std::ios_base::in | std::ios_base::binary, nullptr, nullptr,
                parser);
            readAll(copy);
            if (copy->getFile("a.txt", true)->getProperty(pkg::kPropMacType) != "TEXT")
                std::abort();
            copy->close();
        }
    }
    std::remove(sSaved);
    return 0;
}
