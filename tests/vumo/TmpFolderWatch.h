#ifndef ORVEX_TESTS_VUMO_TMPFOLDERWATCH_H
#define ORVEX_TESTS_VUMO_TMPFOLDERWATCH_H

#include <set>
#include <string>

namespace vumotest {

// TmpFolderWatch tells which plug-in folders (/tmp/OrvexVumos.*) appeared while it lived.
// Other programs on the machine make such folders too (ctest runs tests, and other tests start
// vumo-host, in parallel processes). Where the process may mount (root, as in CI) and neither
// the sources nor the build folder lie in /tmp, the first watch gives the process and its
// children a /tmp of their own: an empty tmpfs in a private mount namespace. Elsewhere every
// watch holds an exclusive lock on /tmp for its lifetime, which keeps out the other tests of
// this binary.
class TmpFolderWatch {
public:
    // TmpFolderWatch isolates /tmp or takes the lock, and notes the plug-in folders that exist.
    TmpFolderWatch();
    // ~TmpFolderWatch releases the lock.
    ~TmpFolderWatch();
    TmpFolderWatch(const TmpFolderWatch&) = delete;
    TmpFolderWatch& operator=(const TmpFolderWatch&) = delete;

    // NewFolders returns the plug-in folders that exist now and did not at construction. With the
    // machine's /tmp it waits up to 10 seconds for folders of other programs to go away.
    std::set<std::string> NewFolders() const;

    // PluginFolders returns every /tmp/OrvexVumos.* folder that exists now.
    static std::set<std::string> PluginFolders();

private:
    int fLock;
    std::set<std::string> fBefore;
};

} // namespace vumotest

#endif
