// AddProduct: recording an installed product in the product database, as the real installer
// does after laying down a product's payload.
#pragma once

#include <string>

// isProductId tells whether `id` has the form of a product ID as the product database keeps it:
// a GUID in braces, in upper-case hexadecimal digits ("{E05B2F76-1C4A-4D92-A3E8-7B6C5D4E3F54}").
// The hook compares IDs byte for byte, so a lower-case one would never be found.
bool isProductId(const std::string& id);

// addProduct records `payloadID` as installed (install state 2) in folder `installDir`
// ("INSTALLDIR" in domain 0) through the database functions of the hook library at `hookPath`.
// Returns the tool's exit status: 0 on success, 1 with a message on standard error.
int addProduct(const std::string& payloadID, const std::string& installDir,
               const std::string& hookPath);
