// AddProduct: recording an installed product in the product database, as the real installer
// does after laying down a product's payload.
#pragma once

#include <string>

// addProduct records `payloadID` as installed (install state 2) in folder `installDir`
// ("INSTALLDIR" in domain 0) through the database functions of the hook library at `hookPath`.
// Returns the tool's exit status: 0 on success, 1 with a message on standard error.
int addProduct(const std::string& payloadID, const std::string& installDir,
               const std::string& hookPath);
