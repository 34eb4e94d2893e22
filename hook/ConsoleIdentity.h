// ConsoleIdentity: acting as the console user while the installer runs as the super-user.
#pragma once

#include "system/ConsoleUser.h"

#include <sys/types.h>
#include <vector>

// ConsoleIdentity makes the process act as the console user for the lifetime of a scope: the
// supplementary groups, the effective group and the effective user, so that nothing is read or
// written with the super-user's groups on the user's behalf. Whatever way the scope is left,
// also by an exception, all three are back afterwards. A caller that is not the super-user can
// change neither groups nor group id; it switches only the user id, as far as it may.
class ConsoleIdentity {
public:
    // ConsoleIdentity switches to `user`; switched() tells whether that worked.
    explicit ConsoleIdentity(const orvex::sys::ConsoleUserInfo& user);
    // ~ConsoleIdentity restores what was switched.
    ~ConsoleIdentity() { restore(); }
    ConsoleIdentity(const ConsoleIdentity&) = delete;
    ConsoleIdentity& operator=(const ConsoleIdentity&) = delete;

    // switched tells whether the process acts as the console user (and is not yet restored).
    bool switched() const { return fSwitched; }
    // restore goes back to the previous user, group and groups, in the order the system allows
    // (the user first, as only the super-user may set the others); true when all are back.
    bool restore();

private:
    uid_t fUser;
    gid_t fGroup;
    std::vector<gid_t> fGroups;
    bool fGroupsSet = false;
    bool fGroupSet = false;
    bool fSwitched = false;
};
