/*
 * Makes a uniquely named folder under /tmp and removes it with its contents, either on request
 * with errors thrown or in the destructor with errors dropped; fMade decides whether there is
 * anything to remove.
 */
#include "TempFolderUtility.h"

#include <boost/filesystem/operations.hpp>
#include <cstdlib>
#include <vector>

bool CreateTempDirectory(boost::filesystem::path& out, std::string prefix) {
    const std::string pattern = "/tmp/" + prefix + ".XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr)
        return true;
    out = boost::filesystem::path(name.data());
    return false;
}

void RemoveFolderTree(const boost::filesystem::path& folder) {
    boost::filesystem::remove_all(folder);
}

TempFolder::TempFolder(const std::string& prefix) : fMade(false) {
    fMade = !CreateTempDirectory(fPath, prefix);
}

TempFolder::~TempFolder() {
    if (!fMade)
        return;
    boost::system::error_code ignored;
    boost::filesystem::remove_all(fPath, ignored);
}

void TempFolder::Remove() {
    if (!fMade)
        return;
    RemoveFolderTree(fPath);
    fMade = false;
}
