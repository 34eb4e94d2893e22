// hello_package makes a package with one entry and reads the entry back.
#include <pkglib/Package.h>

#include <iostream>
#include <iterator>
#include <string>

int main(int argc, char** argv) try {
    const std::string path = argc > 1 ? argv[1] : "hello.pkg";
    pkg::PkgFactory* factory = pkg::PkgFactory::getInstance();
    pkg::PkgPackagePtr package =
        factory->createConformingPackage(path, "text/x-hello", true, nullptr, nullptr, nullptr);
    pkg::PkgStreamPtr out = package->getFile("greeting.txt", false)->open(std::ios::out, false);
    *out << "Hello, package!\n";
    out->close();
    package->endUpdate();
    package->close();

    package = factory->openPackage(path, std::ios::in, nullptr, nullptr, nullptr);
    pkg::PkgStreamPtr in = package->getFile("greeting.txt", true)->open(std::ios::in, false);
    std::cout << package->getMIMEType() << ": "
              << std::string(std::istreambuf_iterator<char>(*in), {});
    in->close();
    package->close();
    return 0;
} catch (const pkg::PkgException& e) {
    std::cerr << "hello_package: " << e.what() << " (code " << e.getErrorCode() << ")\n";
    return 1;
}
