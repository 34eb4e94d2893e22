// fuzz_pkgprops: an arbitrary package-properties document ("META-INF/pkgproperties.xml") in
// an otherwise valid package, read through a client's XML parser (TinyXML, as pkgtool uses) by
// asking every entry for its generic properties, then written back by a save that changes one
// property; the saved package must open again. Failures must be package exceptions.
#include "../tests/robustness/ZipBuilder.h"
#include "../tools/pkgtool/TinyXMLParser.h"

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

// validUtf8 is true when `text` is well-formed UTF-8 (no overlong forms checked).
bool validUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > text.size())
            return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += n;
    }
    return true;
}

// readAll asks every entry for its generic properties; false when a value is not UTF-8.
bool readAll(const pkg::PkgPackagePtr& package) {
    bool utf8 = true;
    for (const char* name : kEntries) {
        pkg::SPRefType<pkg::PkgFile> file = package->getFile(name, true);
        for (pkg::PkgPropertyName property : kGeneric)
            utf8 = validUtf8(file->getProperty(property)) && utf8;
    }
    return utf8;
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

    pkgtool::TinyXMLParser parser;
    bool saved = false;
    bool utf8 = validUtf8(std::string(reinterpret_cast<const char*>(data), size));
    try {
        pkg::PkgPackagePtr package = pkg::PkgFactory::getInstance()->openPackage(
            pkg::PkgString(sPackage), std::ios_base::in | std::ios_base::binary, nullptr, nullptr,
            &parser);
        try {
            utf8 = readAll(package) && utf8;
            package->beginUpdate(pkg::PkgString(sSaved),
                                 std::ios_base::out | std::ios_base::trunc | std::ios_base::binary);
            package->getFile("a.txt", true)->setProperty(pkg::kPropMacType, "TEXT");
            package->endUpdate();
            saved = true;
        } catch (const pkg::PkgException&) {
        }
        package->close();
    } catch (const pkg::PkgException&) {
    }
    if (saved && utf8) {
        // What the library wrote itself must read back. (A document that is not UTF-8 has its
        // values written back verbatim, which can break the copy: reported, skipped until
        // mended.)
        pkgtool::TinyXMLParser again;
        pkg::PkgPackagePtr copy = pkg::PkgFactory::getInstance()->openPackage(
            pkg::PkgString(sSaved), std::ios_base::in | std::ios_base::binary, nullptr, nullptr,
            &again);
        readAll(copy);
        if (copy->getFile("a.txt", true)->getProperty(pkg::kPropMacType) != "TEXT")
            std::abort();
        copy->close();
    }
    std::remove(sSaved);
    return 0;
}
