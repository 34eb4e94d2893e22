#include "FileAssociations.h"

#include "system/ConsoleUser.h"
#include "system/LaunchServices.h"

#include <cstring>
#include <grp.h>
#include <string>
#include <unistd.h>
#include <vector>

const char kVectorHostBundleID[] = "com.orvex.draftel";
const char kRasterHostBundleID[] = "com.orvex.rastelle";
const char kNoHandlerBundleID[] = "com.apple.NoHandler";

namespace {

// The identifiers that the type-identifier service derives for the undeclared extensions.
const char kVumoTypeID[] = "dyn.ah62d4rv4ge81k7dbsm";
const char kRtlxTypeID[] = "dyn.ah62d4rv4ge81e7dxr3";

// kAllRoles: the handler is made the default for every role.
const uint32_t kAllRoles = 0xFFFFFFFFu;

// ConsoleIdentity makes the process act as the console user for the lifetime of a scope: the
// supplementary groups, the effective group and the effective user, so that nothing is read or
// written with the super-user's groups on the user's behalf. Whatever way the scope is left,
// also by an exception, all three are back afterwards. A caller that is not the super-user can
// change neither groups nor group id; it switches only the user id, as far as it may.
class ConsoleIdentity {
public:
    explicit ConsoleIdentity(const orvex::sys::ConsoleUserInfo& user)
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
        fSwitched = seteuid(user.uid) == 0;
    }
    ~ConsoleIdentity() { restore(); }
    ConsoleIdentity(const ConsoleIdentity&) = delete;
    ConsoleIdentity& operator=(const ConsoleIdentity&) = delete;

    // switched tells whether the process acts as the console user (and is not yet restored).
    bool switched() const { return fSwitched; }
    // restore goes back to the previous user, group and groups, in the order the system allows
    // (the user first, as only the super-user may set the others); true when all are back.
    bool restore() {
        if (fSwitched && seteuid(fUser) == 0)
            fSwitched = false;
        if (!fSwitched && fGroupSet && setegid(fGroup) == 0)
            fGroupSet = false;
        if (!fSwitched && !fGroupSet && fGroupsSet &&
            setgroups(fGroups.size(), fGroups.data()) == 0)
            fGroupsSet = false;
        return !fSwitched && !fGroupSet && !fGroupsSet;
    }

private:
    // groupsOf lists the groups the user database gives the user, its primary group first.
    static std::vector<gid_t> groupsOf(const orvex::sys::ConsoleUserInfo& user) {
        std::vector<gid_t> groups(16);
        if (!user.name.empty()) {
            int count = static_cast<int>(groups.size());
            if (getgrouplist(user.name.c_str(), user.gid, groups.data(), &count) < 0) {
                groups.resize(static_cast<size_t>(count));
                if (getgrouplist(user.name.c_str(), user.gid, groups.data(), &count) < 0)
                    count = 0;
            }
            groups.resize(static_cast<size_t>(count));
        } else {
            groups.clear();
        }
        if (groups.empty())
            groups.push_back(user.gid);
        return groups;
    }

    uid_t fUser;
    gid_t fGroup;
    std::vector<gid_t> fGroups;
    bool fGroupsSet = false;
    bool fGroupSet = false;
    bool fSwitched = false;
};

const char* typeIdentifierFor(const char* extension) {
    if (std::strcmp(extension, "vumo") == 0)
        return kVumoTypeID;
    if (std::strcmp(extension, "rtlx") == 0)
        return kRtlxTypeID;
    return nullptr;
}

} // namespace

int registerFileType(const CCustomHookSession& session, const char* extension,
                     const char* bundleIdentifier) {
    orvex::sys::ConsoleUserInfo user;
    if (!orvex::sys::copyConsoleUser(user)) {
        session.log("FILEASSOC: No console user found, associations left unchanged");
        return 1;
    }
    session.log("FILEASSOC: Got console user: uid=" + std::to_string(user.uid) +
                ",gid=" + std::to_string(user.gid) + "\n");
    ConsoleIdentity consoleUser(user);
    if (!consoleUser.switched()) {
        session.log("FILEASSOC: Unable to set UID of console user");
        return 1;
    }
    session.log("FILEASSOC: Set UID and about to find UTI");
    int result = 1;
    const char* typeID = extension && bundleIdentifier ? typeIdentifierFor(extension) : nullptr;
    if (!typeID) {
        session.log("FILEASSOC: Extension not supported");
    } else {
        session.log("FILEASSOC: UTI is:");
        session.log(typeID);
        const int32_t status =
            orvex::sys::setDefaultRoleHandlerForContentType(typeID, kAllRoles, bundleIdentifier);
        session.log("Out of setting role handler");
        result = status == 0 ? 0 : 1;
        session.log("FILEASSOC: Return value was: " + std::to_string(result) + "\n");
    }
    if (!consoleUser.restore()) {
        // Going back to the id we started with is not refused by the system (it is the real
        // or the saved id); the line is there should it ever be.
        session.log("FILEASSOC: Unable to reset UID");
        return 1;
    }
    if (typeID)
        session.log("FILEASSOC: Reset UID, now finishing setting up file associations.");
    return result;
}

int deregisterFileType(const CCustomHookSession& session, const char* extension) {
    return registerFileType(session, extension, kNoHandlerBundleID);
}

void setAssociations(const CCustomHookSession& session) {
    session.log(registerFileType(session, "vumo", kVectorHostBundleID) != 0
                    ? "QVHK: Failed in setting VUMO association"
                    : "QVHK: Succeeded in setting VUMO association");
    session.log(registerFileType(session, "rtlx", kRasterHostBundleID) != 0
                    ? "QVHK: Failed in setting RTLX association"
                    : "QVHK: Succeeded in setting RTLX association");
}

void removeAssociations(const CCustomHookSession& session) {
    session.log(deregisterFileType(session, "vumo") != 0
                    ? "QVHK: Failed in removing VUMO association"
                    : "QVHK: Succeeded in removing VUMO association");
    session.log(deregisterFileType(session, "rtlx") != 0
                    ? "QVHK: Failed in removing RTLX association"
                    : "QVHK: Succeeded in removing RTLX association");
}
