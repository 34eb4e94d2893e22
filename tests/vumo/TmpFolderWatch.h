#ifndef ORVEX_TESTS_VUMO_TMPFOLDERWATCH_H
#define ORVEX_TESTS_VUMO_TMPFOLDERWATCH_H

#include <set>
#include <string>

namespace vumotest {

// TmpFolderWatch tells which plug-in folders (/tmp/OrvexVumos.*) appeared while it lived. ctest
// runs tests in parallel processes, so every watch holds an exclusive lock on /tmp for its
// lifetime: no other test of this binary, in any build folder, makes plug-in folders meanwhile.
class TmpFolderWatch {
public:
    // TmpFolderWatch takes the lock and notes the plug-in folders that exist now.
    TmpFolderWatch();
    // ~TmpFolderWatch releases the lock.
    ~TmpFolderWatch();
    TmpFolderWatch(const TmpFolderWatch&) = delete;
    TmpFolderWatch& operator=(const TmpFolderWatch&) = delete;

    // NewFolders returns the plug-in folders that exist now and did not at construction.
    std::set<std::string> NewFolders() const;

    // PluginFolders returns every /tmp/OrvexVumos.* folder that exists now.
    static std::set<std::string> PluginFolders();

private:
    int fLock;
    std::set<std::string> fBefore;
};

} // namespace vumotest

#endif
