/*
 * Switches the process's effective identity to a given user and back. The constructor saves the
 * current ids, then sets groups, group and user in turn, raising a flag after each success and
 * stopping at the first failure. restore undoes only the flagged steps, so a half-finished switch
 * is also reversed.
 */
#include "ConsoleIdentity.h"

#include <grp.h>
#include <unistd.h>

namespace {

// groupsOf lists the groups the user database gives the user, its primary group first; just
// that group when the database does not know the user.
std::vector<gid_t> groupsOf(const orvex::sys::ConsoleUserInfo& user) {
    std::vector<gid_t> groups;
    if (!user.name.empty()) {
        int count = 16;
        // The first try has room for 16 groups; if both fail, the emptied list leads to the
        // primary-group fallback below.
        for (int attempt = 0; attempt < 2; ++attempt) {
            groups.resize(static_cast<size_t>(count));
            if (getgrouplist(user.name.c_str(), user.gid, groups.data(), &count) >= 0) {
                groups.resize(static_cast<size_t>(count));
                break;
            }
            groups.clear(); // count now holds the number needed
        }
    }
    if (groups.empty())
        groups.push_back(user.gid);
    return groups;
}

} // namespace

ConsoleIdentity::ConsoleIdentity(const orvex::sys::ConsoleUserInfo& user)
    : fUser(geteuid()), fGroup(getegid()) {
    if (fUser != 0) {
        fSwitched = seteuid(user.uid) == 0;
        return;
    }
    int count = getgroups(0, nullptr);
    if (count < 0)
        return;
    fGroups.resize(static_cast<size_t>(count));
    if (getgroups(count, fGroups.data()) != count)
        return;
    const std::vector<gid_t> groups = groupsOf(user);
    if (setgroups(groups.size(), groups.data()) != 0)
        return;
    fGroupsSet = true;
    if (setegid(user.gid) != 0)
        return;
    fGroupSet = true;
    // The user id changes last, because without super-user rights the two group calls would be
    // refused.
    fSwitched = seteuid(user.uid) == 0;
}

// A step that fails keeps its flag and holds back the later ones, so another call, such as the
// destructor's, tries again from there.
bool ConsoleIdentity::restore() {
    if (fSwitched && seteuid(fUser) == 0)
        fSwitched = false;
    if (!fSwitched && fGroupSet && setegid(fGroup) == 0)
        fGroupSet = false;
    if (!fSwitched && !fGroupSet && fGroupsSet && setgroups(fGroups.size(), fGroups.data()) == 0)
        fGroupsSet = false;
    return !fSwitched && !fGroupSet && !fGroupsSet;
}
