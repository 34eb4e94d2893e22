// package_tour opens a package, lists its entries, prints one, adds one and saves a copy.
#include <pkglib/Package.h>

#include <iostream>

int main(int argc, char** argv) try {
    if (argc != 4) {
        std::cerr << "usage: package_tour PACKAGE ENTRY COPY\n";
        return 2;
    }
    pkg::PkgPackagePtr package = pkg::openPackage(argv[1]);
    for (const pkg::PkgEntryPtr& entry : pkg::entries(*package))
        std::cout << entry->getName() << "\n";
    std::cout << pkg::readEntry(*package, argv[2]);
    pkg::writeEntry(*package, "NOTES.txt", "Checked by package_tour.\n");
    pkg::saveAs(*package, argv[3]);
    package->close();
    return 0;
} catch (const pkg::PkgException& e) {
    std::cerr << "package_tour: " << e.what() << "\n";
    return 1;
}
