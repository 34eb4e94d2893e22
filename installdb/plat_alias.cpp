// Persistent file aliases as text, and template path matching.
#include "plat_utils.h"

#include "Base64.h"
#include "system/FileAlias.h"

// Converts file references to Base64 text and back, and strips the common tail from a template
// path and a real path. Both conversions build their result in locals first, so a failure leaves
// `out` unchanged.
bool pdbiGetAliasDataForFile(const std::string& path, std::string& out) {
    std::vector<unsigned char> record;
    if (!orvex::sys::makeFileAlias(path, record) || record.empty())
        return false;
    out.clear();
    HVT::Base64Encode(record.data(), record.data() + record.size(), std::back_inserter(out));
    return true;
}

bool pdbiGetAliasDataStringToPath(const std::string& text, std::string& out) {
    std::vector<unsigned char> record;
    bool decoded = false;
    HVT::Base64Decode(text.data(), text.data() + text.size(), std::back_inserter(record), decoded);
    if (!decoded)
        return false;
    std::string path;
    if (!orvex::sys::resolveFileAlias(record, path))
        return false;
    out = path;
    return true;
}

// Drops equal last components from both paths together until they differ or the template is just
// `token`. With token X, "X/Foo/Bar" and "/Vol/Foo/Bar" end as "X" and "/Vol", which is what the
// token stands for. The result is true even when nothing matched, so callers must compare
// `templatePath` with the token.
bool EliminateMatchingPathComponentsFromEnd(std::string& templatePath, std::string& realPath,
                                            const std::string& token) {
    if (templatePath == realPath) {
        templatePath = "/";
        realPath = "/";
        return true;
    }
    if (templatePath == token)
        return true;
    std::string templateLast, realLast, templateParent, realParent;
    while (templatePath != token && realPath != "/" &&
           capsiPathBasename(templatePath, templateLast) && capsiPathBasename(realPath, realLast) &&
           templateLast == realLast && capsiPathParent(templatePath, templateParent) &&
           capsiPathParent(realPath, realParent)) {
        // "." is its own parent: stop once neither path can get any shorter.
        if (templateParent == templatePath && realParent == realPath)
            break;
        templatePath = templateParent;
        realPath = realParent;
    }
    return true;
}
