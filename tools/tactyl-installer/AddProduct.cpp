#include "AddProduct.h"

#include <cstdio>

int addProduct(const std::string& payloadID, const std::string& installDir,
               const std::string& hookPath) {
    (void)payloadID;
    (void)installDir;
    (void)hookPath;
    std::fprintf(stderr, "tactyl-installer: add-product: the product database is not available\n");
    return 1;
}
